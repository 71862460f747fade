/*
 * Decides which post variants get a text card and what words it carries, and converts a card's
 * choices to and from the JSON kept on its attachment. textCardPlaceholder records the choices as
 * render parameters and puts some of them in the path and file name as markers. The readers look
 * at the parameters first through textCardParametersOf; theme, font, branding and safe area can
 * also be found from the markers, while the rest answer with a default or none. A key written by
 * textCardRenderParameters has to keep its name in the matching reader.
 */
#include "media/text_card_selection.h"

#include "media/card_design.h"
#include "media/render_parameters.h"
#include "media/text_card_sizes.h"
#include "model/post_placement.h"
#include "settings/caption_font.h"
#include "text/emphasis.h"
#include "util/enum_names.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// Leading spaces stay, so an indented first line keeps its indent at this step; text of spaces
// alone becomes empty.
QString rightTrimmed(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// A missing key and a value that is not a string both give none, so each caller picks its own
// default.
template<typename E> std::optional<E> enumAt(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return enumFromName<E>(it->get<std::string>());
}

// A missing or non-boolean value equals neither true nor false. Readers use this to choose which
// way an absent key falls: testing for false makes it count as true, testing for true makes it
// count as false.
bool isExactly(const Json& map, const char* key, bool value)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>() == value;
}

/// The file name, a space and the path: what the readers search on cards without render parameters.
QString legacyText(const MediaAttachment& a)
{
    return a.fileName.value_or(QString()) + QLatin1Char(' ') + a.path;
}

} // namespace

bool acceptsTextCardImages(const PlatformDescriptor& descriptor)
{
    return !descriptor.isArtPlatform() && descriptor.media.maxImages >= 1
        && descriptor.media.imageTypes.contains(QStringLiteral("image/jpeg"));
}

bool takesTextCards(const PlatformDescriptor& descriptor, bool everyNetwork)
{
    if (!acceptsTextCardImages(descriptor))
        return false;
    return everyNetwork || descriptor.media.requiresMedia;
}

bool qualifiesForTextCard(const PlatformDescriptor& descriptor, const PostVariant& variant,
    const std::optional<QString>& cardId, bool everyNetwork, bool postMakesCard)
{
    // Media rule the variant out unless the only one is the card itself, known by its id. Without
    // this exception a variant would stop qualifying as soon as its card was attached. The card
    // plus one photo does not qualify, nor does any medium when no card id is given.
    if (!variant.media.isEmpty()) {
        if (!cardId || variant.media.size() != 1 || variant.media.first().id != *cardId)
            return false;
    }
    if (blank(variant.text))
        return false;
    // The variant's own choice and `postMakesCard` count on this one network only; elsewhere both
    // are ignored.
    if (descriptor.id != QLatin1String("youtube_posts"))
        return takesTextCards(descriptor, everyNetwork);
    if (!acceptsTextCardImages(descriptor))
        return false;
    // An explicit choice wins in both directions: one other than `card` refuses the card even with
    // `everyNetwork`.
    if (const auto choice = textCardChoiceOf(variant.extra))
        return *choice == TextCardChoice::card;
    return everyNetwork || postMakesCard;
}

bool storyQualifiesForTextCard(
    const PlatformDescriptor& descriptor, const PostVariant& variant, const std::optional<QString>& cardId)
{
    if (descriptor.isArtPlatform() || !includesStory(placementOf(variant)))
        return false;
    if (descriptor.media.maxImages < 1 || !descriptor.media.imageTypes.contains(QStringLiteral("image/jpeg")))
        return false;
    // The same own-card rule as for feed posts, but counted over the story frames instead of all
    // the variant's media. Whether the network requires media plays no part for stories.
    const MediaList frames = storyFrames(variant);
    if (!frames.isEmpty()) {
        if (!cardId || frames.size() != 1 || frames.first().id != *cardId)
            return false;
    }
    return !blank(variant.text);
}

std::optional<TextCardChoice> textCardChoiceOf(const Json& options)
{
    if (!options.is_object())
        return std::nullopt;
    return enumAt<TextCardChoice>(options, "textCardChoice");
}

QString textCardText(const Post& post, const PostTarget& target)
{
    if (target.overrides->text)
        return withoutTrailingTagsAndLinks(*target.overrides->text);
    QStringList parts;
    // Blank parts are dropped before joining, so they leave no extra empty lines: "A", "  " and "B
    // " give "A", one empty line and "B".
    for (const QString& part : QStringList { post.text } + post.additionalParts) {
        if (!blank(part))
            parts << rightTrimmed(part);
    }
    return withoutTrailingTagsAndLinks(parts.join(QStringLiteral("\n\n")));
}

QString withoutTrailingTagsAndLinks(const QString& text)
{
    // Matches a line only when all of it is hashtags and links: "#grün #art" matches, "see #art"
    // does not. The Unicode option widens \s to spaces beyond ASCII.
    static const QRegularExpression tagsAndLinks(
        QStringLiteral(R"(^(\s*(#[\p{L}\p{N}_]+|https?://\S+)\s*)+$)"), QRegularExpression::UseUnicodePropertiesOption);
    // The lines are taken off from the end, so that a long text is read only in its last lines.
    const QString trimmed = text.trimmed();
    qsizetype end = trimmed.size();
    // `end` is where the kept text stops, and each round tests the line just before it. With no
    // line feed left the loop ends untested, which is why the first line stays. For "Hello", an
    // empty line and "#a #b", `end` goes from 12 to 6 to 5, leaving "Hello". As the trimmed text
    // cannot start with a line feed, `end` stays above 0 whenever a feed was found, so `end - 1`
    // does not turn into a count from the back.
    while (true) {
        const qsizetype feed = trimmed.lastIndexOf(QLatin1Char('\n'), end - 1);
        if (feed < 0)
            break;
        const QStringView last = QStringView(trimmed).sliced(feed + 1, end - feed - 1);
        if (!last.trimmed().isEmpty() && !tagsAndLinks.match(last).hasMatch())
            break;
        end = feed;
    }
    return end == trimmed.size() ? trimmed : trimmed.left(end).trimmed();
}

QString textCardAltText(const QString& words, const std::optional<QString>& extraLine)
{
    // Markers go before the length is measured, so they use up none of the 1000 units.
    QString out = stripEmphasis(words);
    if (extraLine)
        out += QLatin1Char('\n') + *extraLine;
    if (out.size() <= 1000)
        return out;
    // 999 units and the one-unit ellipsis make exactly 1000; a text of 1000 units is returned
    // whole above.
    return out.left(999) + QStringLiteral("…");
}

QSize textCardSizeOf(const MediaAttachment& attachment, const QString& networkId)
{
    // Both sides must be set and positive; a lone width is ignored. The fallback is the feed size,
    // also when the attachment belongs to a story.
    if (attachment.width && attachment.height && *attachment.width > 0 && *attachment.height > 0)
        return QSize(static_cast<int>(*attachment.width), static_cast<int>(*attachment.height));
    return textCardSize(networkId);
}

Json textCardRenderParameters(const TextCardParameterInputs& in)
{
    Json out = Json::object();
    out["kind"] = "textCard";
    out["platform"] = in.networkId.toStdString();
    out["theme"] = enumName(in.theme).toStdString();
    out["font"] = enumName(in.font).toStdString();
    out["branded"] = in.branded;
    out["alignment"] = enumName(in.alignment).toStdString();
    out["handle"] = in.showsHandle;
    // The byline is recorded only while the handle is shown, so hidden handle text does not alter
    // the map.
    if (in.showsHandle && in.handleText)
        out["byline"] = in.handleText->toStdString();
    out["safe"] = in.safe;
    if (in.textHash)
        out["textHash"] = in.textHash->toStdString();
    if (in.background)
        out["background"] = in.background->toRenderParameters();
    if (in.customFont) {
        out["customFont"] = *in.customFont;
        // The fallback flag appears only when true and only beside its font; an absent key means
        // no fallback. The design's flag below follows the same rule.
        if (in.customFontFallback)
            out["customFontFallback"] = true;
    }
    if (in.design) {
        out["design"] = *in.design;
        if (in.designFontFallback)
            out["designFontFallback"] = true;
    }
    // With a design, all style choices but the handle text are dropped before the comparison, so a
    // changed margin on a designed card leaves its parameters as they were.
    const TextCardStyle style = in.design ? in.style.handleOnly() : in.style;
    if (!style.isClassic())
        out["style"] = style.toJson();
    return out;
}

MediaAttachment textCardPlaceholder(const TextCardParameterInputs& inputs, QSize size, bool story)
{
    MediaAttachment a;
    // The id depends only on the network and on story or feed, so a second placeholder for the
    // same place has the same id, for example "textcard-instagram-story".
    a.id = QStringLiteral("textcard-") + inputs.networkId + (story ? QStringLiteral("-story") : QString());
    // isTextCardPlaceholder recognises a placeholder by this prefix, and the theme, font and
    // branding readers search this path when parameters are absent.
    a.path = QStringLiteral("textcard:") + enumName(inputs.theme);
    if (!inputs.branded)
        a.path += QStringLiteral(":plain");
    const QString marker = textCardFontMarker(inputs.font);
    if (!marker.isEmpty())
        a.path += QLatin1Char(':') + marker;
    a.mimeType = QStringLiteral("image/jpeg");
    a.sizeBytes = 0;
    a.width = size.width();
    a.height = size.height();
    a.fileName = textCardFileName(inputs.theme, inputs.branded, inputs.font);
    a.extras.edit().generated = true;
    TextCardParameterInputs recorded = inputs;
    // The flag is worked out from the actual size, and the caller's value is ignored. For
    // instagram, 1080 × 1350 records false and 1080 × 1920 records true.
    recorded.safe = !textCardSafeArea(inputs.networkId, size, story).isZero();
    // The text hash and the font fallback flags are cleared whatever the caller passed, so a
    // placeholder never carries them.
    recorded.textHash.reset();
    recorded.customFontFallback = false;
    recorded.designFontFallback = false;
    a.extras.edit().renderParameters = textCardRenderParameters(recorded);
    return a;
}

bool isTextCardPlaceholder(const MediaAttachment& attachment)
{
    return attachment.path.startsWith(QLatin1String("textcard:"));
}

std::optional<Json> textCardParametersOf(const MediaAttachment& attachment)
{
    // The gate for every reader below: parameters of another kind count as absent. The caller gets
    // a copy, so changing it does not touch the attachment.
    const auto& p = attachment.extras->renderParameters;
    if (!p || !p->is_object())
        return std::nullopt;
    const auto kind = p->find("kind");
    if (kind == p->end() || !kind->is_string() || kind->get<std::string>() != "textCard")
        return std::nullopt;
    return *p;
}

std::optional<TextCardTheme> textCardThemeOf(const MediaAttachment& attachment)
{
    // Once parameters exist the markers are not consulted, so an unknown theme there gives none
    // even when the file name holds one.
    if (const auto p = textCardParametersOf(attachment))
        return enumAt<TextCardTheme>(*p, "theme");
    const QString text = legacyText(attachment);
    for (const auto theme : { TextCardTheme::dark, TextCardTheme::light }) {
        const QString name = enumName(theme);
        if (text.contains(QStringLiteral("text-card-") + name) || text.contains(QStringLiteral("textcard:") + name))
            return theme;
    }
    return std::nullopt;
}

TextCardFont textCardFontOf(const MediaAttachment& attachment)
{
    if (const auto p = textCardParametersOf(attachment))
        return enumAt<TextCardFont>(*p, "font").value_or(TextCardFont::original);
    const QString text = legacyText(attachment);
    for (const auto& entry : enumNames<TextCardFont>) {
        // `original` is the answer when no other marker is found, so it is not searched for. Any
        // other font needs a marker that is not empty, since every text contains the empty string.
        if (entry.value == TextCardFont::original)
            continue;
        if (text.contains(textCardFontMarker(entry.value)))
            return entry.value;
    }
    return TextCardFont::original;
}

TextCardAlignment textCardAlignmentOf(const MediaAttachment& attachment)
{
    // Alignment has no marker in path or file name, so a card without parameters reads as left.
    const auto p = textCardParametersOf(attachment);
    return p ? enumAt<TextCardAlignment>(*p, "alignment").value_or(TextCardAlignment::left) : TextCardAlignment::left;
}

bool textCardBrandedOf(const MediaAttachment& attachment)
{
    // Only an exact false makes a card plain; a missing or malformed value reads as branded.
    if (const auto p = textCardParametersOf(attachment))
        return !isExactly(*p, "branded", false);
    return !attachment.path.contains(QLatin1String(":plain"))
        && !attachment.fileName.value_or(QString()).contains(QLatin1String("-plain"));
}

bool textCardShowsHandleOf(const MediaAttachment& attachment)
{
    const auto p = textCardParametersOf(attachment);
    return !(p && isExactly(*p, "handle", false));
}

bool textCardSafeOf(const MediaAttachment& attachment)
{
    // The opposite default to branding: only an exact true counts.
    if (const auto p = textCardParametersOf(attachment))
        return isExactly(*p, "safe", true);
    return attachment.fileName.value_or(QString()).contains(QLatin1String("-safe"));
}

TextCardStyle textCardStyleOf(const MediaAttachment& attachment)
{
    const auto p = textCardParametersOf(attachment);
    if (!p)
        return {};
    const auto it = p->find("style");
    // The writer leaves out a default style, so a missing key stands for the default and not for
    // damage.
    return it == p->end() ? TextCardStyle {} : TextCardStyle::fromJson(*it);
}

std::optional<Json> textCardDesignOf(const MediaAttachment& attachment)
{
    const auto p = textCardParametersOf(attachment);
    if (!p)
        return std::nullopt;
    const auto it = p->find("design");
    if (it == p->end())
        return std::nullopt;
    const auto design = CardDesign::tryParse(*it);
    return design ? std::optional<Json>(design->toJson()) : std::nullopt;
}

std::optional<Json> textCardCustomFontOf(const MediaAttachment& attachment)
{
    const auto p = textCardParametersOf(attachment);
    if (!p)
        return std::nullopt;
    const auto it = p->find("customFont");
    if (it == p->end())
        return std::nullopt;
    const auto font = CaptionFont::tryParse(*it);
    return font ? std::optional<Json>(font->toJson()) : std::nullopt;
}

} // namespace pelmora
