/*
 * Gives the targets of a post that qualify a picture card made from their words, and takes such
 * cards off again. A pass sorts the post's generated media into old cards and old backgrounds,
 * settles one set of choices for the whole post, then walks the targets: each is put back to its
 * state without cards, checked, and given a card for feed, story or both. The targets share one
 * CardPass, so equal cards become one attachment, and an old card that still fits is kept instead
 * of drawn again. The media list a card displaces waits in the target's extra until the card goes.
 * Old cards are discarded only after the last target, because a later one may still hold them.
 */
#include "media/text_cards.h"

#include "media/card_design_render.h"
#include "media/card_designs.h"
#include "media/custom_fonts.h"
#include "media/fitted_photos.h"
#include "media/render_parameters.h"
#include "media/text_card_choices.h"
#include "media/text_card_render.h"
#include "media/text_card_selection.h"
#include "media/text_card_sizes.h"
#include "model/post_placement.h"
#include "platform/debug_console.h"
#include "platform/media_library.h"
#include "text/emphasis.h"
#include "text/variant_resolver.h"
#include "util/race.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>

namespace pelmora {

namespace {

// Holds a target's own media ids while a card stands in their place. The writer and both places
// that restore the list must use this same key.
constexpr const char* replacedKey = "textCardReplacedMediaIds";

// None when the key is absent or holds no array, which the callers store as no list at all. An
// empty array comes back as an empty list, which is a different answer. Entries that are not text
// are skipped.
std::optional<QStringList> replacedMediaIds(const Json& extra)
{
    const auto it = extra.find(replacedKey);
    if (it == extra.end() || !it->is_array())
        return std::nullopt;
    QStringList ids;
    for (const auto& v : *it) {
        if (v.is_string())
            ids << QString::fromStdString(v.get<std::string>());
    }
    return ids;
}

/// The target without its cards: its own media list back, no story list.
PostTarget baseOf(PostTarget target, const QSet<QString>& oldCards)
{
    std::optional<QStringList> own;
    if (target.overrides->mediaIds) {
        QStringList kept;
        for (const auto& id : *target.overrides->mediaIds) {
            if (!oldCards.contains(id))
                kept << id;
        }
        own = kept;
        // Only a list that held nothing but cards takes the stored one back: [card] with [a, b]
        // stored gives [a, b], while [card, x] gives [x]. A list that was already empty stays
        // empty, since no card was taken out of it.
        if (kept.isEmpty() && !target.overrides->mediaIds->isEmpty())
            own = replacedMediaIds(target.overrides->extra);
    }
    // Must follow the read above. replaceMedia writes the key only for a target that has a list,
    // so a leftover from an earlier card would later come back as the list of a target that has
    // none.
    target.overrides.edit().extra.erase(replacedKey);
    target.overrides.edit().mediaIds = own;
    target.overrides.edit().storyMediaIds.reset();
    return target;
}

// Must be asked before baseOf removes the card ids. It gives the first match in the media list; a
// card named only in the story list is not found.
std::optional<QString> oldCardOf(const PostTarget& target, const QSet<QString>& oldCards)
{
    if (!target.overrides->mediaIds)
        return std::nullopt;
    for (const auto& id : *target.overrides->mediaIds) {
        if (oldCards.contains(id))
            return id;
    }
    return std::nullopt;
}

/// The choices the caller did not give, from the post's first rendered card that has them.
struct CardChoices {
    TextCardTheme theme = TextCardTheme::dark;
    TextCardFont font = TextCardFont::original;
    TextCardAlignment alignment = TextCardAlignment::left;
    TextCardStyle style;
    std::optional<CaptionFont> customFont;
    std::optional<TextCardBackground> background;
    // Here and in the handle map, a network without an entry is decided per target, from its old
    // card or else the settings. Both maps stay empty when the caller gave no choices.
    NetworkFlags branded;
    NetworkFlags handle;
    /// The design the cards are drawn from; none for the classic card.
    std::optional<CardDesign> design;
};

// Each choice is settled by itself: the caller's value, else the one recorded in the post, else
// the setting. With no theme given, a light card in the post and dark in the settings, the result
// is light. The style ends at its plain default instead of a setting.
CardChoices choicesFor(const Post& post, const AppSettings& settings, const std::optional<TextCardRenderChoices>& given)
{
    CardChoices c;
    const auto theme = given && given->theme ? given->theme : textCardThemeOfPost(post);
    c.theme = theme.value_or(settings.textCardTheme);
    const auto font = given && given->font ? given->font : textCardFontOfPost(post);
    c.font = font.value_or(settings.textCardFont);
    const auto alignment = given && given->alignment ? given->alignment : textCardAlignmentOfPost(post);
    c.alignment = alignment.value_or(settings.textCardAlignment);
    const auto style = given && given->cardStyle ? given->cardStyle : textCardStyleOfPost(post);
    c.style = style.value_or(TextCardStyle {});
    // A card without a custom font records an empty map: the post's choice is then the built-in font.
    const auto customFont = given && given->customFont ? given->customFont : textCardCustomFontOfPost(post);
    c.customFont = customFont ? CaptionFont::tryParse(*customFont) : settings.textCardCustomFontChoice();
    // Unlike the choices above, these are taken as a whole: when the caller gave choices without a
    // background, the card has none, and the post's recorded background is not asked for.
    if (given) {
        c.branded = given->branded;
        c.handle = given->handle;
        c.background = TextCardBackground::tryParse(given->background);
    } else if (const auto background = textCardBackgroundOfPost(post)) {
        c.background = TextCardBackground::tryParse(*background);
    }
    const auto design = given && given->design ? given->design : textCardDesignOfPost(post);
    c.design = effectiveCardDesign(design, settings.textCardDesign);
    return c;
}

// An account without stories always counts as feed, whatever placement is stored in the variant's
// extra.
PostPlacement placementFor(const PlatformAdapter& adapter, const ConnectedAccount& account, const PostVariant& variant)
{
    return adapter.supportsStories(account) ? placementOfExtra(variant.extra) : PostPlacement::feed;
}

/// What one pass shares between its cards: the waits, the warnings given, the custom font's answer.
struct CardPass {
    MediaFolder folder;
    Delay delay;
    // Counts for each wait by itself, not for the pass: reading the photo and drawing two cards
    // may together take three times this long.
    std::chrono::milliseconds limit { 20000 };
    std::function<void(const QString&)> renderWarning;
    QSet<QString> warned;
    // Unset until the first classic card with a custom font asks.
    std::optional<bool> fontMissing;
    // The cards in use by id: drawn in this pass, taken over from the old ones, or held by a
    // target left as it is. The final media list is filled from here.
    QHash<QString, MediaAttachment> made;
    // From a card's frame, parameters and words to its id in the map above.
    QHash<QString, QString> madeKeys;
    MediaList oldCards;
    // Becomes true with the first card whose drawing shows emphasis and stays so; the finished
    // post is marked with it.
    bool drawsEmphasis = false;

    // The debug output gets every call, the caller's function each text once per pass. Texts that
    // name the network therefore still reach the caller once for each network.
    void warn(const QString& text)
    {
        debugPrint(text);
        if (warned.contains(text))
            return;
        warned.insert(text);
        if (renderWarning)
            renderWarning(text);
    }

    std::optional<RaceTimeout> timeout() const { return RaceTimeout { delay, limit }; }

    /// Whether the chosen custom font cannot be had; asked once per pass.
    QCoro::Task<bool> customFontMissing(std::optional<CaptionFont> font)
    {
        if (!font)
            co_return false;
        // The kept answer does not say which font it was for, so one pass may ask about one font
        // only. cardIn keeps to that by passing the font of the choices shared by all targets.
        if (!fontMissing) {
            CaptionFontRenderWait wait;
            wait.delay = delay;
            wait.limit = limit;
            wait.renderWarning = renderWarning;
            const QString usage = QStringLiteral("the text card");
            auto preparing = prepareCaptionFontForRender(folder.storage->root(), *font, usage, wait);
            const bool ready = co_await std::move(preparing);
            fontMissing = !ready;
        }
        co_return *fontMissing;
    }
};

/// The background photo read and decoded; owns what it reads, so that it may finish after its wait ended.
QCoro::Task<std::optional<TextCardBackdrop>> readBackdrop(
    std::shared_ptr<MediaLibrary> library, MediaAttachment photo, TextCardBackground background)
{
    const QByteArray bytes = co_await library->read(photo);
    auto decoding = decodeTextCardBackdrop(bytes, std::move(background));
    co_return co_await std::move(decoding);
}

/// What one target's cards are drawn from; the pointers stay valid for the call that made them.
struct CardJob {
    QString networkId;
    QString networkName;
    QString words;
    QString altText;
    // Points at the choices of the running attachTextCards call. Copies of the job share it, so no
    // job may outlive that call.
    const CardChoices* choices = nullptr;
    bool branded = true;
    bool showsHandle = true;
    QString handleText;
    // Null when the post has no background photo or it could not be read in time; the card is then
    // drawn plain.
    const TextCardBackdrop* backdrop = nullptr;
    QSize feedFrame;
    QSize storyFrame;
    /// A designed card has no shape of its own: it is drawn at the network's card size.
    QSize designedFeedFrame;
    QSize designedStoryFrame;
};

// Expects a target that baseOf has already cleaned, otherwise the id of an old card would be
// stored as the target's own media. An empty list is stored too, so that it comes back empty; a
// target without a list stores nothing and gets none back.
void replaceMedia(PostTarget& target, const QString& cardId)
{
    if (target.overrides->mediaIds) {
        Json list = Json::array();
        for (const auto& id : *target.overrides->mediaIds)
            list.push_back(id.toStdString());
        target.overrides.edit().extra[replacedKey] = list;
    }
    target.overrides.edit().mediaIds = QStringList { cardId };
}

/// The card of one target and placement: one made earlier in this call with the same frame, parameters
/// and words, else an old card with the same frame, parameters and alt text, else a new one drawn within
/// the pass's limit. A designed card that cannot be drawn in time, or at all, gives way to the classic card,
/// so the post keeps a whole card; the designed one that finishes late is dropped.
QCoro::Task<std::optional<MediaAttachment>> cardIn(CardJob job, bool story, CardPass& pass, bool designed = true)
{
    const CardChoices& choices = *job.choices;
    // False also in the second round, when cardIn calls itself with designed off to draw the
    // classic card from the same job.
    const bool drawsDesign = designed && choices.design.has_value();
    const QSize frame = drawsDesign ? (story ? job.designedStoryFrame : job.designedFeedFrame)
                                    : (story ? job.storyFrame : job.feedFrame);
    const CardInsets insets = textCardSafeArea(job.networkId, frame, story);
    // The test order matters: a designed card does not wait for the custom font.
    const bool fontMissing = !drawsDesign && co_await pass.customFontMissing(choices.customFont);
    TextCardParameterInputs p;
    p.networkId = job.networkId;
    p.theme = choices.theme;
    p.font = choices.font;
    p.branded = job.branded;
    p.alignment = choices.alignment;
    p.showsHandle = job.showsHandle;
    p.handleText = job.handleText;
    p.safe = !insets.isZero();
    p.textHash = stableHash(job.words);
    // Taken from the backdrop that was really read, not from the choices, so a card drawn plain
    // after a failed read is not recorded as one with the photo.
    if (job.backdrop)
        p.background = job.backdrop->background;
    if (choices.customFont && !drawsDesign)
        p.customFont = choices.customFont->toJson();
    if (drawsDesign)
        p.design = choices.design->toJson();
    p.style = choices.style;
    // The parameters are built twice: with the mark off, to recognise a card drawn while the font
    // was there, and then with the real answer, which is what a new card records.
    p.customFontFallback = false;
    // While the font is missing, a card drawn earlier with it is still the card the person chose.
    const Json drawnWithFont = textCardRenderParameters(p);
    p.customFontFallback = fontMissing;
    const Json params = textCardRenderParameters(p);
    const bool emphasis = drawsDesign ? designedCardDrawsEmphasis(*choices.design, job.words) : hasEmphasis(job.words);
    // For a frame of 1080 by 1350 and the words Hello this gives 1080x1350|, the hash of the
    // parameters, | and Hello. The alt text is left out because within one pass it follows from
    // the words and the shared attribution.
    const QString key = QStringLiteral("%1x%2|").arg(frame.width()).arg(frame.height())
        + stableHash(QString::fromStdString(params.dump())) + u'|' + job.words;
    if (const auto id = pass.madeKeys.constFind(key); id != pass.madeKeys.constEnd()) {
        pass.drawsEmphasis = pass.drawsEmphasis || emphasis;
        co_return pass.made.value(*id);
    }
    // The alt text is compared as well, because it travels on the attachment: a card with the same
    // picture but another description is made anew.
    for (const auto& old : std::as_const(pass.oldCards)) {
        if (old.width == frame.width() && old.height == frame.height()
            && (renderParametersEqual(old.extras->renderParameters, params)
                || (fontMissing && renderParametersEqual(old.extras->renderParameters, drawnWithFont)))
            && old.altText == job.altText) {
            pass.madeKeys.insert(key, old.id);
            // An old card taken again is entered like a new one. Later targets then find it by its
            // key, and the end of the pass finds it by id; without the entry an empty attachment
            // would land in the post's media.
            pass.made.insert(old.id, old);
            pass.drawsEmphasis = pass.drawsEmphasis || emphasis;
            co_return old;
        }
    }
    if (drawsDesign) {
        // Stays unset after a timeout or an exception and is empty when the drawing ended without
        // a value. All three lead to the classic card.
        std::optional<QByteArray> jpeg;
        try {
            std::optional<TextCardBackdrop> backdrop;
            // A copy, since the drawing takes its backdrop over and the next card still needs the
            // shared one.
            if (job.backdrop)
                backdrop = *job.backdrop;
            std::optional<QString> handle;
            if (job.showsHandle)
                handle = job.handleText;
            auto drawing = renderDesignedTextCard(pass.folder.storage, std::move(backdrop), std::move(handle),
                *choices.design, job.networkId, insets, job.branded, QSizeF(frame), job.words);
            const std::optional<RaceTimeout> limit = pass.timeout();
            auto racing = race(std::move(drawing), nullptr, limit);
            RaceOutcome<QByteArray> outcome = co_await std::move(racing);
            if (outcome.end == RaceEnd::timedOut)
                pass.warn(QStringLiteral("The designed text card for %1 took too long to make, so %1 gets the "
                                         "classic card.")
                              .arg(job.networkName));
            else
                jpeg = outcome.value.value_or(QByteArray());
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("Could not render the designed text card for %1, so it gets the classic card: %2")
                           .arg(job.networkName, QString::fromUtf8(e.what())));
        }
        // Stands after the try block because C++ allows no co_await inside a catch handler. The
        // classic card is recorded with parameters built without the design, so a later pass does
        // not take it for the designed one and tries the design again.
        if (!jpeg || jpeg->isEmpty())
            co_return co_await cardIn(std::move(job), story, pass, false);
        const QString name = textCardFileName(choices.theme, job.branded, choices.font, p.safe);
        MediaAttachment card = co_await pass.folder.library->importBytes(*jpeg, name, QStringLiteral("image/jpeg"));
        card.mimeType = QStringLiteral("image/jpeg");
        // The next pass compares these sizes with the frame it wants before it takes the card
        // again, so they are set to the frame itself.
        card.width = frame.width();
        card.height = frame.height();
        card.altText = job.altText;
        MediaExtras& extras = card.extras.edit();
        // Generated and derived from nothing is how isRenderedTextCard knows a card. With
        // derivedFrom still set, a later pass would take it for another kind of picture and leave
        // it in the post.
        extras.generated = true;
        extras.derivedFrom.reset();
        extras.fitKey.reset();
        extras.renderParameters = params;
        pass.madeKeys.insert(key, card.id);
        pass.made.insert(card.id, card);
        pass.drawsEmphasis = pass.drawsEmphasis || emphasis;
        co_return card;
    }
    TextCardInputs inputs;
    inputs.text = job.words;
    inputs.theme = choices.theme;
    // The parameters hold the font as chosen, while the drawing gets the one resolved for this
    // network.
    inputs.font = resolvedTextCardFont(choices.font, job.networkId);
    // Left unset while the font is missing, so the card is still drawn, with the built-in font.
    if (!fontMissing)
        inputs.customFont = choices.customFont;
    inputs.branded = job.branded;
    if (job.showsHandle)
        inputs.handle = job.handleText;
    inputs.style = choices.style;
    inputs.insets = insets;
    inputs.alignment = choices.alignment;
    std::optional<TextCardBackdrop> backdrop;
    if (job.backdrop)
        backdrop = *job.backdrop;
    try {
        auto drawing = renderTextCardJpeg(std::move(inputs), QSizeF(frame), std::move(backdrop));
        const std::optional<RaceTimeout> limit = pass.timeout();
        auto racing = race(std::move(drawing), nullptr, limit);
        RaceOutcome<QByteArray> outcome = co_await std::move(racing);
        // There is no simpler card to fall back on here. Without a result the caller leaves the
        // target's media as baseOf restored it.
        if (outcome.end == RaceEnd::timedOut) {
            pass.warn(
                QStringLiteral("The text card for %1 took too long to make, so %1 gets no card.").arg(job.networkName));
            co_return std::nullopt;
        }
        const QByteArray jpeg = outcome.value.value_or(QByteArray());
        const QString name = textCardFileName(choices.theme, job.branded, choices.font, p.safe);
        const std::optional<QString> hint = QStringLiteral("image/jpeg");
        MediaAttachment card = co_await pass.folder.library->importBytes(jpeg, name, hint);
        card.mimeType = QStringLiteral("image/jpeg");
        card.width = frame.width();
        card.height = frame.height();
        card.altText = job.altText;
        MediaExtras& extras = card.extras.edit();
        // The same marks as on a designed card, so both kinds are found, compared and removed
        // alike.
        extras.generated = true;
        extras.derivedFrom.reset();
        extras.fitKey.reset();
        extras.renderParameters = params;
        pass.madeKeys.insert(key, card.id);
        pass.made.insert(card.id, card);
        pass.drawsEmphasis = pass.drawsEmphasis || emphasis;
        co_return card;
    } catch (const std::exception& e) {
        // A failed drawing or import costs only this one card: it goes to the debug output, not to
        // the caller's warnings, and the pass goes on with the next target.
        debugPrint(QStringLiteral("Could not render a text card for %1: %2")
                       .arg(job.networkName, QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

// On cancel the cards a pass drew are deleted again; the old ones stay for the stored post.
QCoro::Task<void> stopIfCancelled(CancellationSignalPtr signal, MediaFolder folder, MediaList drawn)
{
    // Without a signal the pass cannot be cancelled.
    if (!signal || !signal->isCancelled())
        co_return;
    UnusedRenditions now;
    for (const auto& card : std::as_const(drawn))
        now.add(card);
    co_await now.discard(folder.storage);
    // Throws only after the files are deleted, because the exception ends the pass and with it the
    // list of what was drawn.
    signal->throwIfCancelled();
}

// Without a set of accounts every target not yet published, handed off or skipped may get a card;
// an empty set allows none.
bool mayMakeCardFor(const PostTarget& target, const std::optional<QSet<QString>>& onlyAccountIds)
{
    if (target.status == TargetStatus::published || target.status == TargetStatus::handedOff
        || target.status == TargetStatus::skipped)
        return false;
    return !onlyAccountIds || onlyAccountIds->contains(target.accountId);
}

} // namespace

// The kind is what attachTextCards writes into the render parameters of a photo it keeps with the
// post.
bool isTextCardBackground(const MediaAttachment& media)
{
    return media.extras->generated && renderKindOf(media) == QStringLiteral("textCardBackground");
}

// A kept background is also generated and derived from nothing. Without the last test it would
// count as an old card, and its file would be discarded once no target used it.
bool isRenderedTextCard(const MediaAttachment& media)
{
    return media.extras->generated && !media.extras->derivedFrom && !isTextCardBackground(media);
}

QCoro::Task<Post> attachTextCards(MediaFolder folder, TargetNetworks networks, Post post, AppSettings settings,
    std::optional<TextCardRenderChoices> given)
{
    const TextCardPassOptions everyTarget;
    co_return co_await attachTextCards(
        std::move(folder), std::move(networks), std::move(post), std::move(settings), std::move(given), everyTarget);
}

QCoro::Task<Post> attachTextCards(MediaFolder folder, TargetNetworks networks, Post post, AppSettings settings,
    std::optional<TextCardRenderChoices> given, TextCardPassOptions options)
{
    MediaList oldCardList;
    QSet<QString> oldCards;
    MediaList oldBackgrounds;
    for (const auto& m : post.media) {
        if (isTextCardBackground(m)) {
            oldBackgrounds.append(m);
        } else if (isRenderedTextCard(m)) {
            oldCardList.append(m);
            oldCards.insert(m.id);
        }
    }
    // With cards switched off the pass still runs as long as old cards or backgrounds are left,
    // because the targets must get their own media lists back.
    if (!settings.textCards && oldCardList.isEmpty() && oldBackgrounds.isEmpty())
        co_return withCardEmphasis(post, false);

    const CardChoices choices = choicesFor(post, settings, given);
    // The background photo: one of the post's own media, else an attachment kept with the post for it.
    std::optional<MediaAttachment> backgroundPhoto;
    // Set only when the photo is one of the post's own media. The qualifying checks get it, and at
    // the end it tells that no separate attachment has to be kept.
    std::optional<QString> backgroundOwnId;
    if (choices.background) {
        const MediaAttachment* own = mediaById(post, choices.background->photoId);
        // Tried in this order: the post's own picture, the attachment stored inside the background
        // choice, and last a generated attachment with that id, such as a background kept by an
        // earlier pass.
        if (own && !own->extras->generated) {
            backgroundPhoto = *own;
            backgroundOwnId = own->id;
        } else if (choices.background->photo) {
            MediaAttachment kept = *choices.background->photo;
            // This mark and the kind below let the next pass sort the photo as a background.
            // Without them it would look like a picture the person attached to the post.
            kept.extras.edit().generated = true;
            Json params = choices.background->toRenderParameters();
            params["kind"] = "textCardBackground";
            kept.extras.edit().renderParameters = params;
            backgroundPhoto = kept;
        } else if (own) {
            backgroundPhoto = *own;
        }
    }

    // The post's own choice, written on every save from the composer's choice or the setting: a post that
    // holds none was saved with it off.
    const bool everyNetwork = textCardEveryNetworkOfPost(post);
    const VariantResolver resolver(settings.resolverOptions());

    // A first walk that draws nothing: it finds out whether any target qualifies by its own
    // content, and the feed check of the main loop gets the answer. It has to be complete before
    // the first card is made, so that the order of the targets does not matter.
    bool postMakesCard = false;
    if (settings.textCards) {
        for (const auto& target : post.targets) {
            const auto network = networks.constFind(target.accountId);
            // A YouTube posts account cannot turn the answer to yes, though the main loop may
            // still make a card for it.
            if (network == networks.constEnd() || !network->adapter
                || network->account.platformId == QLatin1String("youtube_posts"))
                continue;
            const auto descriptor = network->adapter->descriptorForAccount(network->account);
            // Resolved as if this target held no card; otherwise it would be judged by its old
            // card instead of its own media.
            const auto variant = resolver.resolve(
                post.withTarget(baseOf(target, oldCards)), baseOf(target, oldCards), descriptor, network->account);
            const auto placement = placementFor(*network->adapter, network->account, variant);
            if ((placement != PostPlacement::feed && storyQualifiesForTextCard(descriptor, variant, backgroundOwnId))
                || (placement != PostPlacement::story
                    && qualifiesForTextCard(descriptor, variant, backgroundOwnId, everyNetwork))) {
                postMakesCard = true;
                break;
            }
        }
    }

    std::optional<TextCardBackdrop> backdrop;
    // Kept apart from the backdrop, which stays empty after a failed read. Without it every
    // further target would try the photo again and might wait out the whole limit each time.
    bool backdropTried = false;
    CardPass pass;
    pass.folder = folder;
    pass.delay = options.delay;
    pass.limit = options.limit;
    pass.renderWarning = options.renderWarning;
    pass.oldCards = oldCardList;
    QHash<QString, MediaAttachment>& made = pass.made;
    // Keeps the order in which the targets took their cards, which becomes the order in the post's
    // media; the set beside it has no fixed order and only answers whether an id is already there.
    QStringList usedOrder;
    QSet<QString> used;

    const auto use = [&used, &usedOrder](const MediaAttachment& card) {
        if (!used.contains(card.id)) {
            used.insert(card.id);
            usedOrder << card.id;
        }
    };

    // The cards this pass drew, not those the post held before.
    const auto drawn = [&made, &oldCards]() {
        MediaList out;
        for (const auto& card : std::as_const(made)) {
            // Old cards taken again are in the map as well. They must not be handed to the cancel
            // step, which deletes files that the stored post still names.
            if (!oldCards.contains(card.id))
                out.append(card);
        }
        return out;
    };

    // A copy of the list, because the post is replaced while the loop runs.
    const QList<PostTarget> targets = post.targets;
    for (const auto& original : targets) {
        const PostTarget current = post.targetFor(original.accountId).value_or(original);
        if (!mayMakeCardFor(current, options.onlyAccountIds)) {
            // Left as it is: what it already holds (or went out with) keeps its card.
            QStringList held = current.overrides->mediaIds.value_or(QStringList {});
            held += current.overrides->storyMediaIds.value_or(QStringList {});
            for (const auto& id : std::as_const(held)) {
                // The old cards can still be looked up here, since the post's media list is not
                // replaced until the end.
                if (const MediaAttachment* card = oldCards.contains(id) ? mediaById(post, id) : nullptr) {
                    made.insert(card->id, *card);
                    use(*card);
                }
            }
            continue;
        }
        const std::optional<QString> oldCardId = oldCardOf(current, oldCards);
        PostTarget target = baseOf(current, oldCards);
        // Written back before the checks below, so that a target which gets no card, for whatever
        // reason, still has its own media again.
        post = post.withTarget(target);
        if (!settings.textCards)
            continue;
        const auto network = networks.constFind(target.accountId);
        if (network == networks.constEnd() || !network->adapter)
            continue;
        const ConnectedAccount account = network->account;
        const auto adapter = network->adapter;
        const QString networkId = account.platformId;
        const PlatformDescriptor descriptor = adapter->descriptorForAccount(account);
        const PostVariant variant = resolver.resolve(post, target, descriptor, account);
        const PostPlacement placement = placementFor(*adapter, account, variant);
        const bool storyWanted
            = placement != PostPlacement::feed && storyQualifiesForTextCard(descriptor, variant, backgroundOwnId);
        const bool feedWanted = placement != PostPlacement::story
            && qualifiesForTextCard(descriptor, variant, backgroundOwnId, everyNetwork, postMakesCard);
        if (!storyWanted && !feedWanted)
            continue;

        // Read for the first target that wants a card, so a pass that draws nothing never opens
        // the photo.
        if (backgroundPhoto && !backdropTried) {
            backdropTried = true;
            try {
                auto reading = readBackdrop(folder.library, *backgroundPhoto, *choices.background);
                const std::optional<RaceTimeout> limit = pass.timeout();
                auto racing = race(std::move(reading), nullptr, limit);
                RaceOutcome<std::optional<TextCardBackdrop>> outcome = co_await std::move(racing);
                if (outcome.end == RaceEnd::timedOut) {
                    pass.warn(QStringLiteral(
                        "Reading the background photo of the text cards took too long, so the cards are plain."));
                } else {
                    if (outcome.value)
                        backdrop = std::move(*outcome.value);
                    if (!backdrop)
                        debugPrint(
                            QStringLiteral("Could not read the background photo of the text cards: it is no picture"));
                }
            } catch (const std::exception& e) {
                debugPrint(QStringLiteral("Could not read the background photo of the text cards: ")
                    + QString::fromUtf8(e.what()));
            }
        }

        const QString words = textCardText(post, target);
        // The handle typed into the style comes first, then the account's handle, then its display
        // name. Only a missing value moves on to the next.
        const QString handleText = choices.style.handle.value_or(account.handle.value_or(account.displayName));
        const MediaAttachment* oldCard = oldCardId ? mediaById(post, *oldCardId) : nullptr;
        // The caller's choice for the network, else what the target's old card shows, else the
        // setting. A stored no is a choice too, so the entry is looked for before its value is
        // read: no in the map wins over a branded old card.
        const bool branded = choices.branded.contains(networkId) ? *choices.branded.find(networkId)
            : oldCard                                            ? textCardBrandedOf(*oldCard)
                                                                 : settings.textCardBranded(networkId);
        const bool showsHandle = choices.handle.contains(networkId) ? *choices.handle.find(networkId)
            : oldCard                                               ? textCardShowsHandleOf(*oldCard)
                                                                    : settings.textCardShowsHandle(networkId);
        const QString altText = textCardAltText(words, choices.style.attribution);

        CardJob job;
        job.networkId = networkId;
        job.networkName = descriptor.name;
        job.words = words;
        job.altText = altText;
        job.choices = &choices;
        job.branded = branded;
        job.showsHandle = showsHandle;
        job.handleText = handleText;
        // The backdrop is not changed again after its single read, so the pointer holds for every
        // job of this pass.
        job.backdrop = backdrop ? &*backdrop : nullptr;
        // Both classic and designed frames are worked out ahead, because a designed card that
        // fails gives way to the classic one, which has a frame of its own.
        job.feedFrame = textCardFrameFor(*adapter, account, variant, settings, choices.style.shape, false);
        job.storyFrame = textCardFrameFor(*adapter, account, variant, settings, choices.style.shape, true);
        job.designedFeedFrame = textCardFrameFor(*adapter, account, variant, settings, TextCardShape::automatic, false);
        job.designedStoryFrame = textCardFrameFor(*adapter, account, variant, settings, TextCardShape::automatic, true);

        if (placement == PostPlacement::story) {
            if (storyWanted) {
                // Cancelling is checked before each card, not during a drawing, so a card already
                // begun first ends or runs into its limit.
                co_await stopIfCancelled(options.cancellation, folder, drawn());
                const auto card = co_await cardIn(job, true, pass);
                if (card) {
                    use(*card);
                    // With story as the only placement the card takes the place of the normal
                    // media list, and the separate story list stays unset.
                    replaceMedia(target, card->id);
                }
            }
        } else {
            if (feedWanted) {
                co_await stopIfCancelled(options.cancellation, folder, drawn());
                const auto card = co_await cardIn(job, false, pass);
                if (card) {
                    use(*card);
                    replaceMedia(target, card->id);
                }
            }
            if (placement == PostPlacement::feedAndStory && storyWanted) {
                co_await stopIfCancelled(options.cancellation, folder, drawn());
                const auto card = co_await cardIn(job, true, pass);
                if (card) {
                    use(*card);
                    // With both placements the story card needs its own list, since the media list
                    // belongs to the feed. It is set even if no feed card was made.
                    target.overrides.edit().storyMediaIds = QStringList { card->id };
                }
            }
        }
        post = post.withTarget(target);
    }

    MediaList unused;
    for (const auto& old : std::as_const(oldCardList)) {
        // Only here is it known which old cards are free: targets left as they are have marked
        // theirs as used in the loop.
        if (!used.contains(old.id))
            unused.append(old);
    }
    // A photo that is not the post's own has to stay as an extra attachment. With cards switched
    // off and no such photo chosen, the first old background is kept.
    std::optional<MediaAttachment> keptBackground;
    if (backgroundPhoto && !backgroundOwnId)
        keptBackground = backgroundPhoto;
    else if (!settings.textCards && !oldBackgrounds.isEmpty())
        keptBackground = oldBackgrounds.first();
    // Old backgrounds leave the post but keep their files: another saved post may name the same file, and
    // the media sweep removes files no post names.
    co_await discardUnused(folder, std::move(unused));

    MediaList media;
    for (const auto& m : post.media) {
        // Drops old cards and backgrounds alike, while generated media derived from another
        // attachment stay. The cards in use are then added again, each once, with the background
        // last.
        if (!(m.extras->generated && !m.extras->derivedFrom))
            media.append(m);
    }
    for (const auto& id : std::as_const(usedOrder))
        media.append(made.value(id));
    if (keptBackground)
        media.append(*keptBackground);
    co_return withCardEmphasis(post.copyWith({ .media = media }), pass.drawsEmphasis);
}

// Changes only the post it returns and deletes no files. The card marks are read from the media
// that are left once the fitted photos are gone.
Post withoutTextCards(const Post& post)
{
    Post out = withoutFittedPhotos(post);
    // Story lists are cleared first and apart from the rest, because the return below for a post
    // without cards would otherwise leave them in place.
    const bool anyStory = std::any_of(out.targets.cbegin(), out.targets.cend(),
        [](const PostTarget& t) { return t.overrides->storyMediaIds.has_value(); });
    if (anyStory) {
        QList<PostTarget> targets = out.targets;
        for (auto& target : targets)
            target.overrides.edit().storyMediaIds.reset();
        PostChanges changes;
        changes.targets = targets;
        out = out.copyWith(changes);
    }
    QSet<QString> cardIds;
    for (const auto& m : std::as_const(out.media)) {
        // The ids of kept backgrounds land here too, since they carry the same two marks as a
        // card.
        if (m.extras->generated && !m.extras->derivedFrom)
            cardIds.insert(m.id);
    }
    if (cardIds.isEmpty())
        return out;
    MediaList own;
    for (const auto& m : std::as_const(out.media)) {
        // Stricter than the test above: of the media still there, generated ones that are derived
        // from others go as well.
        if (!m.extras->generated)
            own.append(m);
    }
    QList<PostTarget> targets = out.targets;
    for (auto& target : targets) {
        // A target without a list holds no card and no stored list, as replaceMedia always sets
        // one.
        if (!target.overrides->mediaIds)
            continue;
        QStringList kept;
        for (const auto& id : std::as_const(*target.overrides->mediaIds)) {
            if (!cardIds.contains(id))
                kept << id;
        }
        std::optional<QStringList> list = kept;
        // The same rule as in baseOf: the stored list comes back only when nothing but cards was
        // in the current one. It is read before the key is erased below.
        if (kept.isEmpty() && !target.overrides->mediaIds->isEmpty())
            list = replacedMediaIds(target.overrides->extra);
        if (target.overrides->extra.is_object())
            target.overrides.edit().extra.erase(replacedKey);
        target.overrides.edit().mediaIds = list;
    }
    PostChanges changes;
    changes.media = own;
    changes.targets = targets;
    return out.copyWith(changes);
}

} // namespace pelmora
