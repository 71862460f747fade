/*
 * Changes the parts of the composer state that concern text cards, audio details and article mode.
 * The methods work on a copy of the current state and hand it to assign; those that return a
 * ComposerState give back the copy they assigned. The colour and position of a card's words can be
 * set both in the style and in the photo background, so the setters for them adjust the two
 * together. Entering and leaving article mode pass snapshots to each other through articleMemory,
 * so that an unchanged round trip loses nothing.
 */
#include "state/composer/composer_notifier.h"

#include "audio/audio_text_template.h"
#include "state/composer/article_mode.h"

namespace pelmora {

namespace {

// The lowest contrast with the card at which a chosen colour is kept; the comparison is strict, so
// exactly 3.0 stays and 2.9 is dropped.
constexpr double minimumCardContrast = 3.0;

} // namespace

// Measures against the style's own background colour if it has one, else the theme's. The words
// and the handle are judged separately, so one may lose its colour while the other keeps it; a
// colour that was not set stays unset.
TextCardStyle ComposerNotifier::readableOn(const TextCardStyle& style, TextCardTheme theme)
{
    const auto card = style.backgroundColorOr(textCardThemeColour(theme));
    auto out = style;
    if (out.textColor && textCardContrast(*out.textColor, card) < minimumCardContrast)
        out.textColor.reset();
    if (out.handleColor && textCardContrast(*out.handleColor, card) < minimumCardContrast)
        out.handleColor.reset();
    return out;
}

void ComposerNotifier::setTextCardTheme(TextCardTheme theme)
{
    auto style = m_state->textCardStyle;
    if (m_state->textCardBackground) {
        style = style.withoutColours();
    } else {
        // The card takes the theme's colour; words that still read on it keep their colour.
        style.backgroundColor.reset();
        // Must follow the reset above: with the old background colour still set, readableOn would
        // measure against that and not the theme's colour.
        style = readableOn(style, theme);
    }
    assign(m_state->copyWith({ .textCardTheme = theme, .textCardStyle = style }));
}

// The custom font becomes an empty object, which is a set value and not an absent one, so
// composerDraftToJson still writes it out.
ComposerState ComposerNotifier::setTextCardFont(TextCardFont font)
{
    auto s = m_state->copyWith({ .textCardFont = font, .textCardCustomFont = Json::object() });
    assign(s);
    return s;
}

ComposerState ComposerNotifier::setTextCardCustomFont(const Json& font)
{
    auto s = m_state->copyWith({ .textCardCustomFont = font });
    assign(s);
    return s;
}

ComposerState ComposerNotifier::setTextCardStyle(const TextCardStyle& style)
{
    auto s = m_state->copyWith({ .textCardStyle = style });
    assign(s);
    return s;
}

ComposerState ComposerNotifier::setTextCardEveryNetwork(bool on)
{
    auto s = m_state->copyWith({ .textCardEveryNetwork = on });
    assign(s);
    return s;
}

void ComposerNotifier::setTextCardAlignment(TextCardAlignment alignment)
{
    assign(m_state->copyWith({ .textCardAlignment = alignment }));
}

namespace {

NetworkFlags withFlag(const NetworkFlags& flags, const QString& networkId, bool on)
{
    NetworkFlags out = flags;
    out.insert(networkId, on);
    return out;
}

} // namespace

void ComposerNotifier::setTextCardBranded(const QString& networkId, bool on)
{
    assign(m_state->copyWith({ .textCardBranded = withFlag(m_state->textCardBranded, networkId, on) }));
}

void ComposerNotifier::setTextCardHandle(const QString& networkId, bool on)
{
    assign(m_state->copyWith({ .textCardHandle = withFlag(m_state->textCardHandle, networkId, on) }));
}

void ComposerNotifier::setTextCardWithText(const QString& networkId, bool on)
{
    assign(m_state->copyWith({ .textCardWithText = withFlag(m_state->textCardWithText, networkId, on) }));
}

void ComposerNotifier::setTextCardBackground(const std::optional<Json>& background)
{
    if (background) {
        assign(m_state->copyWith({ .textCardBackground = *background }));
        return;
    }
    // Without the background the words stand on the plain card, so colours chosen over a photo are
    // checked again. The post's own theme counts first, then the one in the settings.
    const auto theme = m_state->textCardTheme.value_or(settings().textCardTheme);
    assign(m_state->copyWith(
        { .textCardStyle = readableOn(m_state->textCardStyle, theme), .clearTextCardBackground = true }));
}

// The style's colour and the background's own words colour would otherwise compete, so a
// background that sets one goes back to automatic. A background that does not parse is left as it
// is.
void ComposerNotifier::setTextCardWordsColour(std::optional<std::uint32_t> colour)
{
    auto s = *m_state;
    s.textCardStyle.textColor = colour;
    if (s.textCardBackground) {
        const auto parsed = TextCardBackground::tryParse(*s.textCardBackground);
        if (parsed && parsed->textColor != TextCardTextColor::automatic)
            s.textCardBackground
                = TextCardBackground::withWords(*s.textCardBackground, TextCardTextColor::automatic, std::nullopt);
    }
    assign(std::move(s));
}

// Works like setTextCardWordsColour for the position: the style holds the choice and the
// background returns to centre.
void ComposerNotifier::setTextCardWordsPosition(TextCardTextPosition position)
{
    auto s = *m_state;
    s.textCardStyle.textPosition = position;
    if (s.textCardBackground) {
        const auto parsed = TextCardBackground::tryParse(*s.textCardBackground);
        if (parsed && parsed->textPosition != TextCardTextPosition::center)
            s.textCardBackground
                = TextCardBackground::withWords(*s.textCardBackground, std::nullopt, TextCardTextPosition::center);
    }
    assign(std::move(s));
}

// The opposite direction to setTextCardWordsColour: the background takes the choice and the
// style's text colour is cleared. Without a background that parses there is nowhere to put it, and
// the state stays as it was.
void ComposerNotifier::setTextCardPhotoWordsColour(TextCardTextColor colour)
{
    if (!m_state->textCardBackground || !TextCardBackground::tryParse(*m_state->textCardBackground))
        return;
    auto s = *m_state;
    s.textCardBackground = TextCardBackground::withWords(*s.textCardBackground, colour, std::nullopt);
    s.textCardStyle.textColor.reset();
    assign(std::move(s));
}

// No design is stored as an empty object, not as an absent value. The design kept from before
// edits is dropped too, since going back to it would undo this choice.
ComposerState ComposerNotifier::setTextCardDesign(const std::optional<Json>& design)
{
    auto s = m_state->copyWith(
        { .textCardDesign = design.value_or(Json::object()), .clearTextCardDesignBeforeEdits = true });
    assign(s);
    return s;
}

ComposerState ComposerNotifier::setAudioCardDesign(const std::optional<Json>& design)
{
    auto s = m_state->copyWith({ .audioCardDesign = design.value_or(Json::object()) });
    assign(s);
    return s;
}

ComposerState ComposerNotifier::setTextCardDesignEdited(const Json& design)
{
    auto s = *m_state;
    // Just the first edit keeps the earlier design. Starting from A, edits to B and then C still
    // leave A kept, so resetTextCardDesignEdits returns to A. The wrapper object with a null
    // "design" tells "there was no design before" from "nothing was edited".
    if (!s.textCardDesignBeforeEdits) {
        Json kept = Json::object();
        kept["design"] = s.textCardDesign ? *s.textCardDesign : Json(nullptr);
        s.textCardDesignBeforeEdits = kept;
    }
    s.textCardDesign = design;
    assign(s);
    return s;
}

void ComposerNotifier::resetTextCardDesignEdits()
{
    if (!m_state->textCardDesignBeforeEdits)
        return;
    const Json& kept = *m_state->textCardDesignBeforeEdits;
    const auto design = kept.is_object() ? kept.find("design") : kept.end();
    // "kept" and "design" still refer into the current state, so the changes go to a copy and the
    // kept value is not cleared before it has been read.
    auto s = *m_state;
    // Null, or anything else that is not an object, means there was no design before the edits.
    if (kept.is_object() && design != kept.end() && design->is_object())
        s.textCardDesign = *design;
    else
        s.textCardDesign.reset();
    s.textCardDesignBeforeEdits.reset();
    assign(std::move(s));
}

// The edited design stays; what goes is the way back to the earlier one.
void ComposerNotifier::forgetTextCardDesignEdits()
{
    if (m_state->textCardDesignBeforeEdits)
        assign(m_state->copyWith({ .clearTextCardDesignBeforeEdits = true }));
}

ComposerState ComposerNotifier::setAudioDetails(const QString& mediaId, const std::optional<AudioTags>& tags)
{
    // Starts from the map without this entry, so missing or empty tags remove the details and
    // leave no blank record behind.
    auto details = withoutKey(m_state->audioDetails, mediaId);
    if (tags && !tags->isEmpty()) {
        details = m_state->audioDetails;
        details.insert(mediaId, *tags);
    }
    auto s = m_state->copyWith({ .audioDetails = details });
    assign(s);
    return s;
}

void ComposerNotifier::setAudioQuality(AudioQuality quality)
{
    if (m_state->audioQuality != quality)
        assign(m_state->copyWith({ .audioQuality = quality }));
}

// Returns whether text was filled in. It refuses when the medium has no tags, when the composer
// already holds words, which are thus not overwritten, and when the template renders to nothing.
bool ComposerNotifier::useTrackDetailsAsText(const QString& templateText, const QString& mediaId)
{
    const auto tags = m_state->effectiveAudioTagsOf(mediaId);
    if (!tags || !isBlank(m_state->text))
        return false;
    const QString words = renderAudioText(templateText, *tags);
    if (words.isEmpty())
        return false;
    prefill(words);
    return true;
}

// Article mode.

ComposerState ComposerNotifier::withArticle(
    const ComposerState& state, const ArticleDocument& article, ArticleComposerMemo* memo)
{
    // The article is the source here: text, paragraph links and media order are derived from it
    // and replace the state's own, so code reading the plain fields sees the same content.
    const auto plain = articlePlainFields(article, state.media, memo);
    OverridesMap overrides;
    for (const auto& [id, o] : state.overrides) {
        auto copy = o;
        // Excluded blocks that have since left the article are dropped. The override itself stays
        // even if that empties it; leaveArticleMode does the removing of empty ones.
        if (!copy.excludedBlockIds.isEmpty())
            copy.excludedBlockIds = presentBlockIds(copy.excludedBlockIds, article);
        overrides.insert(id, copy);
    }
    auto s = state;
    s.article = article;
    s.text = plain.text;
    s.paragraphMedia = plain.paragraphMedia;
    s.media = plain.media;
    s.overrides = overrides;
    return s;
}

void ComposerNotifier::enterArticleMode()
{
    const auto& c = *m_state;
    if (c.article)
        return;
    QSet<QString> ids;
    QStringList orderedIds;
    for (const auto& m : c.media) {
        ids.insert(m.id);
        orderedIds.append(m.id);
    }
    const auto& memory = c.articleMemory;
    std::optional<ArticleDocument> article;
    // The article left earlier returns whole if the plain text is exactly as it was on leaving, no
    // thread parts were added and all its media are still attached. Media added since do not
    // prevent this. In any other case the article is rebuilt from the text, so that plain edits
    // are not lost.
    if (memory.articleAtLeave && memory.plainTextAtLeave && c.text == *memory.plainTextAtLeave
        && c.additionalParts.isEmpty()) {
        const auto used = memory.articleAtLeave->mediaIds();
        if (std::all_of(used.begin(), used.end(), [&ids](const QString& id) { return ids.contains(id); }))
            article = memory.articleAtLeave;
    }
    if (!article) {
        const bool threaded = !c.additionalParts.isEmpty();
        std::optional<ArticleDocument> previous = memory.articleAtLeave;
        // Media no longer attached are taken out first, so the rebuilt article cannot carry them
        // over from the previous one.
        if (previous) {
            for (const auto& id : previous->mediaIds()) {
                if (!ids.contains(id))
                    previous = previous->withoutMedia(id);
            }
        }
        article = articleFromPlain(
            threaded ? c.joinedParts() : c.text, previous, c.media, threaded ? ParagraphMediaMap {} : c.paragraphMedia);
    }
    // The snapshot holds the post as it was before conversion, and articleAtEntry is what
    // leaveArticleMode compares with to see whether anything was edited.
    ArticleModeMemory next;
    next.plain = PlainComposerSnapshot { c.text, c.additionalParts, c.mediaParts, c.paragraphMedia, orderedIds };
    next.articleAtEntry = article;
    auto s = c;
    // The parts are now inside the article as joined text; left here they would follow it a second
    // time.
    s.additionalParts.clear();
    s.mediaParts = {};
    s.articleMemory = next;
    assign(withArticle(s, *article, &m_articleText));
}

void ComposerNotifier::leaveArticleMode()
{
    const auto& c = *m_state;
    if (!c.article)
        return;
    auto s = c;
    s.article.reset();
    s.revision = c.revision + 1;
    const auto& memory = c.articleMemory;
    // An article equal to the one at entry gives back the plain post from the snapshot, including
    // thread parts that the article had joined. After an edit the text derived from the article
    // stays instead.
    if (memory.plain && memory.articleAtEntry && *memory.articleAtEntry == *c.article) {
        const auto& snapshot = *memory.plain;
        QSet<QString> now;
        for (const auto& m : c.media)
            now.insert(m.id);
        const QSet<QString> then(snapshot.mediaIds.begin(), snapshot.mediaIds.end());
        // Compared as sets, so order does not matter: [a, b] and [b, a] match. If a medium was
        // added or removed, the snapshot is not used at all.
        if (now == then) {
            s.text = snapshot.text;
            s.additionalParts = snapshot.additionalParts;
            s.mediaParts = snapshot.mediaParts;
            s.paragraphMedia = snapshot.paragraphMedia;
            // The snapshot gives the order, but the attachments come from the current list, so
            // changes made to them in article mode survive.
            MediaList ordered;
            for (const auto& id : snapshot.mediaIds) {
                for (const auto& m : c.media) {
                    if (m.id == id) {
                        ordered.append(m);
                        break;
                    }
                }
            }
            s.media = ordered;
        }
    }
    // Must come after the restoring above: enterArticleMode compares the composer text with the
    // text remembered here, which has to be the final one.
    ArticleModeMemory next;
    next.articleAtLeave = c.article;
    next.plainTextAtLeave = s.text;
    s.articleMemory = next;
    // Block ids mean nothing without an article. An override that held nothing else is removed
    // altogether.
    OverridesMap overrides;
    for (const auto& [id, o] : s.overrides) {
        auto copy = o;
        copy.excludedBlockIds.clear();
        if (!copy.isEmpty())
            overrides.insert(id, copy);
    }
    s.overrides = overrides;
    assign(std::move(s));
}

// Has no effect outside article mode. articleMemory is left alone, so leaving still compares with
// the article at entry.
void ComposerNotifier::setArticle(const ArticleDocument& article)
{
    if (!m_state->article)
        return;
    assign(withArticle(*m_state, article, &m_articleText));
}

} // namespace pelmora
