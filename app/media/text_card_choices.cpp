/*
 * Stores the user's text card choices in the `extra` JSON of each target's overrides and reads
 * them back for the post as a whole. The writers return a changed post and leave the given one
 * alone. `withTextCardChoices` clears all earlier choices first, so the background and emphasis
 * have to be written after it. The readers either look at the stored keys or at the cards already
 * rendered into the post's media; for style, design and background they combine both.
 */
#include "media/text_card_choices.h"

#include "adapters/platform_adapter.h"
#include "media/card_designs.h"
#include "media/renditions.h"
#include "media/text_card_selection.h"
#include "media/text_card_sizes.h"
#include "media/text_cards.h"
#include "util/json.h"

#include <QHash>

#include <initializer_list>

namespace pelmora {

namespace {

// The keys `withoutTextCardChoices` removes. A choice stored under a key missing here would
// survive a reset; card designs are removed separately by `withoutCardDesigns`.
constexpr std::initializer_list<const char*> choiceKeys
    = { "textCardEveryNetwork", "textCardOnly", "textCardStyle", "emphasisMarkup", "textCardBackground" };

// Strict about the type: only a JSON boolean true counts, so 1 or "true" reads as false, as does
// an `extra` that is not an object.
bool holdsTrue(const Json& extra, const char* key)
{
    if (!extra.is_object())
        return false;
    const auto it = extra.find(key);
    return it != extra.end() && it->is_boolean() && it->get<bool>();
}

// Asks whether a key is present, whatever its value, so a stored false counts too.
bool holdsAny(const Json& extra, std::initializer_list<const char*> keys)
{
    if (!extra.is_object())
        return false;
    for (const char* key : keys) {
        if (extra.contains(key))
            return true;
    }
    return false;
}

Post withTargets(const Post& post, QList<PostTarget> targets)
{
    PostChanges changes;
    changes.targets = std::move(targets);
    return post.copyWith(changes);
}

} // namespace

PostOverrides withoutTextCardChoices(const PostOverrides& overrides)
{
    PostOverrides out = withoutCardDesigns(overrides);
    // Also returns early when `extra` is not an object, which keeps the erase by key below from
    // running on a value that has no keys.
    if (!holdsAny(out.extra, choiceKeys))
        return out;
    for (const char* key : choiceKeys)
        out.extra.erase(key);
    return out;
}

Post withTextCardChoices(const Post& post, bool everyNetwork, const NetworkOfAccount& networkOfAccount,
    const TextCardStyle& style, const NetworkFlags& withText)
{
    // The default style is not written, so a target without the key has either the default or no
    // choice.
    const bool styled = !(style == TextCardStyle {});
    QList<PostTarget> targets = post.targets;
    for (auto& target : targets) {
        // Clearing first is what turns a choice off: a flag that is now false is simply not
        // written again. It also removes the emphasis and background keys.
        target.overrides = withoutTextCardChoices(target.overrides);
        Json& extra = target.overrides.edit().extra;
        if (everyNetwork)
            extra["textCardEveryNetwork"] = true;
        const std::optional<QString> network = networkOfAccount ? networkOfAccount(target.accountId) : std::nullopt;
        if (network) {
            // Written only for a network explicitly set to false. With no entry, or with true, the
            // text goes along with the card and nothing is stored.
            const bool* with = withText.find(*network);
            if (with && !*with)
                extra["textCardOnly"] = true;
        }
        if (styled)
            extra["textCardStyle"] = style.toJson();
    }
    return withTargets(post, std::move(targets));
}

Post withTextCardBackgroundChoice(const Post& post, const std::optional<Json>& background)
{
    // When no background is given or it does not parse, the loop only removes the old choice.
    const auto chosen = TextCardBackground::tryParse(background.value_or(Json()));
    QList<PostTarget> targets = post.targets;
    for (auto& target : targets) {
        if (target.overrides->extra.is_object())
            target.overrides.edit().extra.erase("textCardBackground");
        if (!chosen)
            continue;
        Json choices = chosen->toJson();
        // The photo and its id are kept out of the stored choice; `withStoredChoices` later
        // matches it to a photo by its "mediaId".
        choices.erase("photo");
        choices.erase("photoId");
        if (!target.overrides->extra.is_object())
            target.overrides.edit().extra = Json::object();
        target.overrides.edit().extra["textCardBackground"] = choices;
    }
    return withTargets(post, std::move(targets));
}

// Switching off erases the key and does not store false, so the post looks as if the choice had
// never been made.
Post withCardEmphasis(const Post& post, bool on)
{
    // Starts true, so switching on in a post without targets returns it unchanged.
    bool everyTarget = true;
    bool anyTarget = false;
    for (const auto& target : post.targets) {
        const bool flagged = holdsTrue(target.overrides->extra, "emphasisMarkup");
        everyTarget = everyTarget && flagged;
        anyTarget
            = anyTarget || (target.overrides->extra.is_object() && target.overrides->extra.contains("emphasisMarkup"));
    }
    // Switching on is done already when all targets hold true. Switching off is done only when no
    // target has the key at all, so a stored false is still cleaned away.
    if (on ? everyTarget : !anyTarget)
        return post;
    QList<PostTarget> targets = post.targets;
    for (auto& target : targets) {
        if (on) {
            if (!target.overrides->extra.is_object())
                target.overrides.edit().extra = Json::object();
            target.overrides.edit().extra["emphasisMarkup"] = true;
        } else if (target.overrides->extra.is_object()) {
            target.overrides.edit().extra.erase("emphasisMarkup");
        }
    }
    return withTargets(post, std::move(targets));
}

// One flagged target is enough, as `withTextCardChoices` writes the flag to all of them.
bool textCardEveryNetworkOfPost(const Post& post)
{
    for (const auto& target : post.targets) {
        if (holdsTrue(target.overrides->extra, "textCardEveryNetwork"))
            return true;
    }
    return false;
}

// The first target with a style object speaks for the post, since `withTextCardChoices` writes the
// same style to each target.
std::optional<TextCardStyle> textCardStyleChoiceOfPost(const Post& post)
{
    for (const auto& target : post.targets) {
        const Json& extra = target.overrides->extra;
        if (!extra.is_object())
            continue;
        const auto it = extra.find("textCardStyle");
        if (it != extra.end() && it->is_object())
            return TextCardStyle::fromJson(*it);
    }
    return std::nullopt;
}

// The reverse of the "textCardOnly" flag: it holds only false entries, and a network that is
// missing sends its text with the card. Without a lookup function the result is empty.
NetworkFlags textCardWithTextOfPost(const Post& post, const NetworkOfAccount& networkOfAccount)
{
    NetworkFlags out;
    for (const auto& target : post.targets) {
        if (!holdsTrue(target.overrides->extra, "textCardOnly"))
            continue;
        if (const auto network = networkOfAccount ? networkOfAccount(target.accountId) : std::nullopt)
            out.insert(*network, false);
    }
    return out;
}

namespace {

// The pointer leads into the post's own media, so it may be used only while that post lives
// unchanged.
const MediaAttachment* firstCardOf(const Post& post)
{
    for (const auto& m : post.media) {
        if (isRenderedTextCard(m))
            return &m;
    }
    return nullptr;
}

// Reads a flag from the rendered card each target names. Targets without their own media list are
// skipped, because they name no card of their own.
NetworkFlags perNetwork(const Post& post, const NetworkOfAccount& networkOfAccount,
    const std::function<bool(const MediaAttachment&)>& valueOf)
{
    QHash<QString, const MediaAttachment*> cards;
    for (const auto& m : post.media) {
        if (isRenderedTextCard(m))
            cards.insert(m.id, &m);
    }
    NetworkFlags out;
    for (const auto& target : post.targets) {
        if (!target.overrides->mediaIds)
            continue;
        for (const auto& id : *target.overrides->mediaIds) {
            const MediaAttachment* card = cards.value(id);
            if (!card)
                continue;
            if (const auto network = networkOfAccount ? networkOfAccount(target.accountId) : std::nullopt)
                out.insert(*network, valueOf(*card));
            // Only the first card in a target's list is asked, even when its network could not be
            // found.
            break;
        }
    }
    return out;
}

} // namespace

std::optional<TextCardTheme> textCardThemeOfPost(const Post& post)
{
    for (const auto& m : post.media) {
        if (!isRenderedTextCard(m))
            continue;
        // A card without a readable theme is passed over for the next one, whereas font and
        // alignment are read from the first card alone.
        if (const auto theme = textCardThemeOf(m))
            return theme;
    }
    return std::nullopt;
}

std::optional<TextCardFont> textCardFontOfPost(const Post& post)
{
    const MediaAttachment* card = firstCardOf(post);
    return card ? std::optional<TextCardFont>(textCardFontOf(*card)) : std::nullopt;
}

std::optional<TextCardAlignment> textCardAlignmentOfPost(const Post& post)
{
    const MediaAttachment* card = firstCardOf(post);
    return card ? std::optional<TextCardAlignment>(textCardAlignmentOf(*card)) : std::nullopt;
}

std::optional<TextCardStyle> textCardStyleOfPost(const Post& post)
{
    // The stored choice goes before the rendered card, which may have been drawn before the choice
    // was made.
    if (auto stored = textCardStyleChoiceOfPost(post))
        return stored;
    const MediaAttachment* card = firstCardOf(post);
    return card ? std::optional<TextCardStyle>(textCardStyleOf(*card)) : std::nullopt;
}

// Has three outcomes: none when the post has neither a stored design nor a card, an empty object
// when there is a card without a design, and otherwise the design itself.
std::optional<Json> textCardDesignOfPost(const Post& post)
{
    if (auto stored = textCardDesignChoiceOfPost(post))
        return stored;
    const MediaAttachment* card = firstCardOf(post);
    if (!card)
        return std::nullopt;
    const auto design = textCardDesignOf(*card);
    return design ? *design : Json::object();
}

// An empty object means that there is a card but no usable custom font on it; none means that
// there is no card.
std::optional<Json> textCardCustomFontOfPost(const Post& post)
{
    const MediaAttachment* card = firstCardOf(post);
    if (!card)
        return std::nullopt;
    const auto font = CaptionFont::tryParse(textCardCustomFontOf(*card).value_or(Json::object()));
    return font ? font->toJson() : Json::object();
}

namespace {

/// The background as drawn, with the choices that do not show in the picture (a tint or gradient colour at
/// strength 0, the saturation under black and white) taken from the stored choice when that choice is the
/// one drawn: same photo, same picture.
std::optional<Json> withStoredChoices(const Post& post, std::optional<TextCardBackground> drawn)
{
    if (!drawn)
        return std::nullopt;
    const MediaAttachment photo = *drawn->photo;
    // Ignores the id it is asked for and gives the drawn photo, so that the comparison below
    // depends on the choices and not on finding the photo.
    const auto samePhoto = [&photo](const QString&) { return std::optional<MediaAttachment>(photo); };
    for (const auto& target : post.targets) {
        const Json& extra = target.overrides->extra;
        const auto it = extra.is_object() ? extra.find("textCardBackground") : extra.end();
        if (!extra.is_object() || it == extra.end() || !it->is_object())
            continue;
        const auto mediaId = it->find("mediaId");
        // Only the first target with a stored background is considered. If it names another photo,
        // the search ends and the background stays as drawn.
        if (mediaId == it->end() || !mediaId->is_string() || toQString(mediaId->get<std::string>()) != drawn->photoId)
            break;
        const auto stored = TextCardBackground::fromRenderParameters(*it, samePhoto);
        // Equal render parameters mean the same picture, so the stored version can take over and
        // bring along the choices that do not show. If they differ, the card was drawn from other
        // choices and the drawn ones stand.
        if (stored && stored->toRenderParameters() == drawn->toRenderParameters())
            drawn = stored;
        break;
    }
    return drawn->toJson();
}

} // namespace

std::optional<Json> textCardBackgroundOfPost(const Post& post)
{
    const auto lookup = [&post](const QString& id) -> std::optional<MediaAttachment> {
        if (const MediaAttachment* m = mediaById(post, id))
            return *m;
        return std::nullopt;
    };
    for (const auto& m : post.media) {
        if (!isRenderedTextCard(m))
            continue;
        const auto params = textCardParametersOf(m);
        if (!params)
            continue;
        const auto it = params->find("background");
        // The first card with readable parameters decides. If it was drawn without a background
        // the answer is none, and a background photo elsewhere in the media is not considered.
        if (it == params->end() || !it->is_object())
            return std::nullopt;
        return withStoredChoices(post, TextCardBackground::fromRenderParameters(*it, lookup));
    }
    // Reached only when no card has readable parameters; the background attachment then supplies
    // both the choices and the photo.
    for (const auto& m : post.media) {
        if (!isTextCardBackground(m))
            continue;
        const MediaAttachment photo = m;
        return withStoredChoices(post,
            TextCardBackground::fromRenderParameters(m.extras->renderParameters,
                [&photo](const QString&) { return std::optional<MediaAttachment>(photo); }));
    }
    return std::nullopt;
}

NetworkFlags textCardHandleOfPost(const Post& post, const NetworkOfAccount& networkOfAccount)
{
    return perNetwork(post, networkOfAccount, [](const MediaAttachment& card) { return textCardShowsHandleOf(card); });
}

NetworkFlags textCardBrandingOfPost(const Post& post, const NetworkOfAccount& networkOfAccount)
{
    return perNetwork(post, networkOfAccount, [](const MediaAttachment& card) { return textCardBrandedOf(card); });
}

QSize textCardFrameFor(const PlatformAdapter& adapter, const ConnectedAccount& account, const PostVariant& variant,
    const AppSettings& settings, TextCardShape shape, bool story)
{
    const QString& network = account.platformId;
    // Stories, and shapes without a size of their own, take the network's standard size. The
    // adapter's aspect limits are asked for only in the remaining case.
    if (story || !textCardShapeSize(shape))
        return textCardSize(network, story);
    const PhotoFit fit = adapter.photoFit(account, variant);
    return textCardFrameSize(network, settings.fillsFrame(network), fit.maxAspect, fit.minAspect, shape);
}

} // namespace pelmora
