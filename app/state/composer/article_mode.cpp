/*
 * Carries an article between its block form and the plain composer's text and media, and makes
 * slugs from titles. articleFromPlain builds blocks from plain text and then puts back what plain
 * text cannot hold, taken from the previous article; articlePlainFields goes the other way and
 * keeps each attachment. The functions hold no state of their own; the one cache is the memo a
 * caller may pass in.
 */
#include "state/composer/article_mode.h"

#include "text/article_text.h"

#include <QHash>

namespace pelmora {

namespace {

bool hasMediaId(const MediaList& media, const QString& id)
{
    return std::any_of(media.begin(), media.end(), [&id](const MediaAttachment& m) { return m.id == id; });
}

// The block with its one media reference replaced.
template<typename B> ArticleBlock withRefOf(const B& block, const ArticleMediaRef& earlier)
{
    // Only the caption, alt text and credit come from the earlier reference; the id and the
    // block's other fields stay those of the new block.
    B copy = block;
    copy.media.caption = earlier.caption;
    copy.media.altText = earlier.altText;
    copy.media.credit = earlier.credit;
    return copy;
}

// Knows lower-case letters only, so the title must be lowered first. An empty answer means there
// is no replacement, not that the character is dropped.
QString slugTransliteration(char16_t c)
{
    switch (c) {
    case u'à':
    case u'á':
    case u'â':
    case u'ã':
    case u'ä':
    case u'å':
        return QStringLiteral("a");
    case u'æ':
        return QStringLiteral("ae");
    case u'ç':
        return QStringLiteral("c");
    case u'è':
    case u'é':
    case u'ê':
    case u'ë':
        return QStringLiteral("e");
    case u'ì':
    case u'í':
    case u'î':
    case u'ï':
        return QStringLiteral("i");
    case u'ñ':
        return QStringLiteral("n");
    case u'ò':
    case u'ó':
    case u'ô':
    case u'õ':
    case u'ö':
    case u'ø':
        return QStringLiteral("o");
    case u'œ':
        return QStringLiteral("oe");
    case u'ù':
    case u'ú':
    case u'û':
    case u'ü':
        return QStringLiteral("u");
    case u'ý':
    case u'ÿ':
        return QStringLiteral("y");
    case u'ß':
        return QStringLiteral("ss");
    default:
        return {};
    }
}

bool isSlugCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

} // namespace

// Without a previous article the fresh one is returned as built. Otherwise blocks come from the
// text, while media details, cover and the article's other fields come from the previous article.
ArticleDocument articleFromPlain(const QString& text, const std::optional<ArticleDocument>& previous,
    const MediaList& media, const ParagraphMediaMap& links)
{
    // The old cover is kept only while its file is still attached.
    std::optional<ArticleMediaRef> carried;
    if (previous && previous->cover && hasMediaId(media, previous->cover->mediaId))
        carried = previous->cover;
    // A new cover may be made only when the previous article had none. If its cover file was
    // removed, the flag stays false, so another picture is not promoted in its place.
    const bool mayMakeCover = !carried && !(previous && previous->cover);
    ArticleDocument fresh = fromPlainText(text, mayMakeCover, links, media);
    if (!previous)
        return fresh;

    // The first reference to a media id wins when the previous article used the same file more
    // than once.
    QHash<QString, ArticleMediaRef> earlier;
    for (const auto& ref : previous->mediaRefs()) {
        if (!earlier.contains(ref.mediaId))
            earlier.insert(ref.mediaId, ref);
    }
    ArticleBlocks blocks;
    for (const auto& block : fresh.blocks) {
        if (const auto* image = block.as<ArticleImage>()) {
            // The carried cover's picture is left out of the body; otherwise it would show both as
            // cover and as a block.
            if (carried && image->media.mediaId == carried->mediaId)
                continue;
            if (earlier.contains(image->media.mediaId)) {
                blocks.append(withRefOf(*image, earlier.value(image->media.mediaId)));
                continue;
            }
        } else if (const auto* video = block.as<ArticleVideo>()) {
            if (earlier.contains(video->media.mediaId)) {
                blocks.append(withRefOf(*video, earlier.value(video->media.mediaId)));
                continue;
            }
        } else if (const auto* sound = block.as<ArticleAudio>()) {
            if (earlier.contains(sound->media.mediaId)) {
                blocks.append(withRefOf(*sound, earlier.value(sound->media.mediaId)));
                continue;
            }
        }
        // Reached by text blocks, by media new to the article and by kinds not tested above; they
        // stay as built.
        blocks.append(block);
    }
    ArticleDocument out;
    out.blocks = std::move(blocks);
    out.cover = carried ? carried : fresh.cover;
    out.subtitle = previous->subtitle;
    out.excerpt = previous->excerpt;
    out.slug = previous->slug;
    out.canonicalUrl = previous->canonicalUrl;
    out.status = previous->status;
    return out;
}

// The article's media come first in the order it uses them, then the other attachments in their
// own order. Used ids b, a, b with attachments a, b, c give b, a, c.
ArticlePlainFields articlePlainFields(const ArticleDocument& article, const MediaList& media, ArticleComposerMemo* memo)
{
    const auto plain = memo ? memo->plainPost(article) : toPlainPost(article);
    ArticlePlainFields out;
    QSet<QString> taken;
    for (const auto& id : plain.mediaIds) {
        for (const auto& m : media) {
            // An id used twice is added once, and an id without an attachment is passed over.
            if (m.id == id && !taken.contains(id)) {
                out.media.append(m);
                taken.insert(id);
                break;
            }
        }
    }
    // Attachments the article does not use are kept at the end, so switching to plain text loses
    // no file.
    for (const auto& m : media) {
        if (!taken.contains(m.id))
            out.media.append(m);
    }
    out.paragraphMedia = plain.paragraphMedia;
    out.text = plain.text;
    return out;
}

QStringList presentBlockIds(const QStringList& ids, const ArticleDocument& article)
{
    QStringList out;
    for (const auto& id : ids) {
        // The cover has no block, so its id is checked against the article's cover and any other
        // id against the blocks.
        if (id == ArticleDocument::coverId() ? article.cover.has_value() : article.blockById(id) != nullptr)
            out.append(id);
    }
    return out;
}

QString slugFromTitle(const QString& title)
{
    const QString lower = title.toLower();
    QString slug;
    // A dash is only noted here and written before the next kept character, so a run of other
    // characters gives one dash and none stands at either end: "Straße, 9!" becomes "strasse-9".
    bool dashDue = false;
    for (const QChar qc : lower) {
        const char16_t c = qc.unicode();
        QString piece = slugTransliteration(c);
        if (piece.isEmpty() && isSlugCharacter(c))
            piece = QString(qc);
        if (piece.isEmpty()) {
            dashDue = true;
            continue;
        }
        if (dashDue && !slug.isEmpty())
            slug.append(u'-');
        dashDue = false;
        slug.append(piece);
    }
    constexpr qsizetype longest = 80;
    if (slug.size() <= longest)
        return slug;
    const QString cut = slug.left(longest);
    const qsizetype dash = cut.lastIndexOf(u'-');
    // Cuts at the last dash within the first 80 characters so that no word is split: a dash at 74
    // leaves 74 characters. With the last dash at 40 or earlier too much would go, so the word is
    // cut at 80.
    return dash > 40 ? cut.left(dash) : cut;
}

} // namespace pelmora
