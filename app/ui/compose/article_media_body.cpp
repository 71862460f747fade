/*
 * Shows and edits the media side of an article: the files, side fields and address of one block,
 * and the list of all the post's files with their use in the article. The free functions take a
 * block or document and return a new one or a text, without touching the composer.
 * ArticleMediaBodyModel looks its block up by id in the composer's article, lets those functions
 * build the replacement and stores it through put(). ArticleFilesModel rebuilds its list from the
 * composer's state. Both listen to the composer's stateChanged and keep what they last showed, so
 * that they report a change only when something visible differs.
 */
#include "article_media_body.h"

#include "alt_text_dialog.h"
#include "article/article_links.h"
#include "state/composer/composer_notifier.h"

#include <QVariantMap>

namespace pelmora {

namespace {

std::optional<MediaAttachment> bodyAttachmentOf(const MediaList& media, const QString& id)
{
    for (const MediaAttachment& attachment : media)
        if (attachment.id == id)
            return attachment;
    return std::nullopt;
}

// The text is not trimmed: only a truly empty one becomes none, and spaces alone are stored as
// typed.
std::optional<QString> bodyNoneWhenEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The same reference with one of its side fields set.
ArticleMediaRef bodyRefWithField(ArticleMediaRef ref, const QString& field, const QString& text)
{
    // A field name other than these two leaves the reference as it was.
    if (field == u"caption")
        ref.caption = bodyNoneWhenEmpty(text);
    else if (field == u"credit")
        ref.credit = bodyNoneWhenEmpty(text);
    return ref;
}

QString bodyAttachmentJson(const MediaAttachment& attachment)
{
    return QString::fromStdString(attachment.toJson().dump());
}

} // namespace

// None for a block that takes no files from the chooser, such as text or an embed.
std::optional<ArticleMediaKind> articleBodyKind(const ArticleBlock& block)
{
    switch (block.type()) {
    case ArticleBlockType::image:
    case ArticleBlockType::gallery:
        return ArticleMediaKind::photo;
    case ArticleBlockType::video:
        return ArticleMediaKind::video;
    case ArticleBlockType::audio:
        return ArticleMediaKind::sound;
    default:
        return std::nullopt;
    }
}

// There is one tile for each reference, even when its file is missing from the post. For a gallery
// of "a" and "b" where only "a" is still in the media, both get a tile, but only the first has an
// attachment and a close button.
QList<ArticleMediaTile> articleMediaTiles(const ArticleBlock& block, const MediaList& media)
{
    QList<ArticleMediaTile> out;
    const bool gallery = block.type() == ArticleBlockType::gallery;
    for (const ArticleMediaRef& ref : block.mediaRefs()) {
        ArticleMediaTile tile { ref.mediaId, bodyAttachmentOf(media, ref.mediaId) };
        tile.closeButton = gallery && tile.attachment.has_value();
        out.append(std::move(tile));
    }
    return out;
}

// For a gallery, ids is the complete new content in its new order; for a single-file block only
// the first id counts. The result none means that the block is to be removed, which put() carries
// out.
std::optional<ArticleBlock> articleBlockWithMediaIds(const ArticleBlock& block, const QStringList& ids)
{
    if (const auto* gallery = block.as<ArticleGallery>()) {
        // A gallery left without files does not stay behind as an empty block.
        if (ids.isEmpty())
            return std::nullopt;
        ArticleGallery next { gallery->id, {}, gallery->caption };
        for (const QString& id : ids) {
            ArticleMediaRef ref { id };
            // A file that was already in the gallery keeps its whole reference, caption and credit
            // included. From "a", "b" to the ids "b", "c", the entry for "b" is the old one and
            // "c" starts bare.
            for (const ArticleMediaRef& kept : gallery->items)
                if (kept.mediaId == id) {
                    ref = kept;
                    break;
                }
            next.items.append(ref);
        }
        return ArticleBlock(next);
    }
    // For other blocks an empty choice means no change, not removal.
    if (ids.isEmpty())
        return block;
    // Only the caption and credit pass to the new file; the rest of the old reference described
    // the old file and is left behind.
    const auto replaced = [&ids](const ArticleMediaRef& old) {
        return ArticleMediaRef { ids.first(), old.caption, std::nullopt, old.credit };
    };
    if (const auto* image = block.as<ArticleImage>())
        return ArticleBlock(ArticleImage { image->id, replaced(image->media) });
    if (const auto* video = block.as<ArticleVideo>())
        return ArticleBlock(ArticleVideo { video->id, replaced(video->media) });
    if (const auto* audio = block.as<ArticleAudio>())
        return ArticleBlock(ArticleAudio { audio->id, replaced(audio->media) });
    return block;
}

// A field the block does not have returns the block unchanged, so the caller need not know which
// fields belong to which type.
ArticleBlock articleBlockWithSideField(const ArticleBlock& block, const QString& field, const QString& text)
{
    if (const auto* image = block.as<ArticleImage>())
        return ArticleImage { image->id, bodyRefWithField(image->media, field, text) };
    if (const auto* video = block.as<ArticleVideo>())
        return ArticleVideo { video->id, bodyRefWithField(video->media, field, text) };
    if (const auto* audio = block.as<ArticleAudio>())
        return ArticleAudio { audio->id, bodyRefWithField(audio->media, field, text) };
    if (const auto* gallery = block.as<ArticleGallery>()) {
        // The gallery has one caption for the whole of it. A credit set here is ignored, and the
        // items keep their own references.
        if (field != u"caption")
            return block;
        return ArticleGallery { gallery->id, gallery->items, bodyNoneWhenEmpty(text) };
    }
    if (const auto* embed = block.as<ArticleEmbed>()) {
        if (field == u"caption")
            return ArticleEmbed { embed->id, embed->url, bodyNoneWhenEmpty(text) };
        if (field == u"url") {
            const QString url = text.trimmed();
            // Only a web page can be embedded; anything else is not stored (the field keeps it, with why).
            return ArticleEmbed { embed->id, url.isEmpty() || articleWebAddressAllowed(url) ? url : QString(),
                embed->caption };
        }
    }
    return block;
}

QString articleEmbedUrlError(const QString& text)
{
    if (text.trimmed().isEmpty() || articleWebAddressAllowed(text))
        return {};
    return QStringLiteral("Not saved: only a web address starting with http:// or https:// can be embedded");
}

// The button needs exactly one file, present in the post and not sound. A gallery with a single
// file qualifies too; with two or more there is no telling which file is meant. The text comes
// from the post's attachment, not from the block's reference.
ArticleAltButton articleAltButton(const ArticleBlock& block, const MediaList& media)
{
    ArticleAltButton button;
    const QList<ArticleMediaRef> refs = block.mediaRefs();
    if (refs.size() != 1 || block.type() == ArticleBlockType::audio)
        return button;
    const auto attachment = bodyAttachmentOf(media, refs.first().mediaId);
    if (!attachment)
        return button;
    button.shown = true;
    button.mediaId = attachment->id;
    // Trimmed so that an alt text of spaces alone counts as missing.
    const QString alt = attachment->altText.value_or(QString()).trimmed();
    button.hasAlt = !alt.isEmpty();
    button.label = button.hasAlt ? QStringLiteral("Alt text: ") + alt : QStringLiteral("Alt text");
    return button;
}

// Three files with one of them placed give "2 files are not in the article: the blogs leave them
// out, the social networks get them."; with one left over the sentence uses "is" and "it".
QString articleFilesLine(const MediaList& media, const ArticleDocument& article)
{
    if (media.isEmpty())
        return QStringLiteral("Photos, videos and sound files you add here can be placed anywhere in the article.");
    const QStringList used = article.mediaIds();
    qsizetype outside = 0;
    for (const MediaAttachment& attachment : media)
        if (!used.contains(attachment.id))
            ++outside;
    if (outside == 0)
        return QStringLiteral("Every file is in the article. The social networks get them with the short version.");
    const bool one = outside == 1;
    const QString it = one ? QStringLiteral("it") : QStringLiteral("them");
    return QString::number(outside) + (one ? QStringLiteral(" file is") : QStringLiteral(" files are"))
        + QStringLiteral(" not in the article: the blogs leave ") + it
        + QStringLiteral(" out, the social networks get ") + it + u'.';
}

void ArticleMediaBodyModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    QObject::disconnect(m_watch);
    m_composer = composer;
    if (composer)
        m_watch = connect(composer, &ComposerNotifier::stateChanged, this, &ArticleMediaBodyModel::composerChanged);
    // The snapshots are taken before the signal, so the next composerChanged() compares with the
    // new composer's block and not with the old one's.
    m_shownBlock = block();
    m_shownTiles = tiles();
    Q_EMIT changed();
}

void ArticleMediaBodyModel::composerChanged()
{
    // Every keystroke in the article changes the composer: the body rebuilds its thumbnails only when its
    // own block (its files, caption, credit, address) or the files it shows (their alt texts) changed.
    std::optional<ArticleBlock> now = block();
    QVariantList nowTiles = tiles();
    if (now == m_shownBlock && nowTiles == m_shownTiles)
        return;
    m_shownBlock = std::move(now);
    m_shownTiles = std::move(nowTiles);
    Q_EMIT changed();
}

void ArticleMediaBodyModel::setBlockId(const QString& id)
{
    if (m_blockId == id)
        return;
    m_blockId = id;
    // The refused address belongs to the block that was shown before.
    m_refusedUrl.reset();
    m_shownBlock = block();
    m_shownTiles = tiles();
    Q_EMIT changed();
}

// Returns a copy, so callers can go on using it while put() replaces the article it came from.
// None without a composer, without an article, or when the id is no longer in it.
std::optional<ArticleBlock> ArticleMediaBodyModel::block() const
{
    if (!m_composer || !m_composer->state().article)
        return std::nullopt;
    if (const ArticleBlock* found = m_composer->state().article->blockById(m_blockId))
        return *found;
    return std::nullopt;
}

MediaList ArticleMediaBodyModel::media() const
{
    return m_composer ? m_composer->state().media : MediaList {};
}

// Empty for a missing block and for a block whose body is not handled here, such as a paragraph.
QString ArticleMediaBodyModel::kind() const
{
    const auto b = block();
    if (!b)
        return {};
    switch (b->type()) {
    case ArticleBlockType::image:
        return QStringLiteral("image");
    case ArticleBlockType::gallery:
        return QStringLiteral("gallery");
    case ArticleBlockType::video:
        return QStringLiteral("video");
    case ArticleBlockType::audio:
        return QStringLiteral("audio");
    case ArticleBlockType::embed:
        return QStringLiteral("embed");
    default:
        return {};
    }
}

// The attachment's JSON is part of each entry, so comparing two lists in composerChanged() also
// notices a changed alt text, not just added or removed files.
QVariantList ArticleMediaBodyModel::tiles() const
{
    QVariantList out;
    const auto b = block();
    if (!b)
        return out;
    for (const ArticleMediaTile& tile : articleMediaTiles(*b, media()))
        out.append(QVariantMap {
            { QStringLiteral("id"), tile.mediaId },
            { QStringLiteral("present"), tile.attachment.has_value() },
            { QStringLiteral("closeButton"), tile.closeButton },
            { QStringLiteral("json"), tile.attachment ? bodyAttachmentJson(*tile.attachment) : QString() },
        });
    return out;
}

QString ArticleMediaBodyModel::caption() const
{
    const auto b = block();
    if (!b)
        return {};
    // Galleries and embeds hold the caption themselves; the other media blocks hold it in their
    // one reference.
    if (const auto* gallery = b->as<ArticleGallery>())
        return gallery->caption.value_or(QString());
    if (const auto* embed = b->as<ArticleEmbed>())
        return embed->caption.value_or(QString());
    const auto refs = b->mediaRefs();
    return refs.isEmpty() ? QString() : refs.first().caption.value_or(QString());
}

QString ArticleMediaBodyModel::credit() const
{
    const auto b = block();
    // A gallery shows no credit, which matches articleBlockWithSideField() ignoring one.
    if (!b || b->type() == ArticleBlockType::gallery)
        return {};
    const auto refs = b->mediaRefs();
    return refs.isEmpty() ? QString() : refs.first().credit.value_or(QString());
}

QString ArticleMediaBodyModel::captionLabel() const
{
    return kind() == u"gallery" ? QStringLiteral("Caption of the gallery (optional)")
                                : QStringLiteral("Caption (optional)");
}

QString ArticleMediaBodyModel::url() const
{
    const auto b = block();
    const auto* embed = b ? b->as<ArticleEmbed>() : nullptr;
    if (!embed)
        return {};
    // The refused text is shown only while nothing is stored, so an address that arrives by other
    // means takes its place.
    if (m_refusedUrl && embed->url.isEmpty())
        return *m_refusedUrl;
    return embed->url;
}

int ArticleMediaBodyModel::chooserKind() const
{
    const auto b = block();
    const auto k = b ? articleBodyKind(*b) : std::nullopt;
    // Without a block or a media kind the chooser falls back to photos.
    return static_cast<int>(k.value_or(ArticleMediaKind::photo));
}

// Only a gallery hands over its current files. mediaChosen() replaces the whole list, so a file
// absent from the answer leaves the gallery. takeOut() starts from this list as well.
QStringList ArticleMediaBodyModel::chooserSelected() const
{
    const auto b = block();
    QStringList out;
    if (b && b->type() == ArticleBlockType::gallery)
        for (const ArticleMediaRef& ref : b->mediaRefs())
            out.append(ref.mediaId);
    return out;
}

ArticleAltButton ArticleMediaBodyModel::alt() const
{
    const auto b = block();
    return b ? articleAltButton(*b, media()) : ArticleAltButton {};
}

// Replaces the block with the model's id in a copy of the article and stores the copy; none
// removes the block. If the block has gone in the meantime, nothing is written.
void ArticleMediaBodyModel::put(const std::optional<ArticleBlock>& next)
{
    if (!m_composer || !m_composer->state().article)
        return;
    ArticleDocument article = *m_composer->state().article;
    for (qsizetype i = 0; i < article.blocks.size(); ++i) {
        if (article.blocks[i].id() != m_blockId)
            continue;
        if (next)
            article.blocks[i] = *next;
        else
            article.blocks.removeAt(i);
        m_composer->setArticle(article);
        // Leaving at once matters after a removal too, since the index no longer points at the
        // same block.
        return;
    }
}

void ArticleMediaBodyModel::setSide(const QString& field, const QString& text)
{
    if (const auto b = block())
        put(articleBlockWithSideField(*b, field, text));
}

void ArticleMediaBodyModel::setUrl(const QString& text)
{
    if (articleEmbedUrlError(text).isEmpty())
        m_refusedUrl.reset();
    else
        m_refusedUrl = text;
    // The refused text is settled first, so that readers woken by the write see the right address.
    setSide(QStringLiteral("url"), text);
    // Going from "foo" to "bar" stores an empty address both times, so composerChanged() finds the
    // block unchanged and stays silent. This signal is what makes the field and its error follow.
    Q_EMIT changed();
}

// Meant for gallery tiles. Taking "a" out of "a", "b" leaves "b"; taking out the last file removes
// the block. For a single-file block the list is empty and the block stays as it is.
void ArticleMediaBodyModel::takeOut(const QString& mediaId)
{
    QStringList ids = chooserSelected();
    ids.removeAll(mediaId);
    if (const auto b = block())
        put(articleBlockWithMediaIds(*b, ids));
}

void ArticleMediaBodyModel::mediaChosen(const QStringList& mediaIds)
{
    // An empty answer must stop here, because articleBlockWithMediaIds() would take it as the
    // order to remove a gallery.
    if (mediaIds.isEmpty())
        return;
    if (const auto b = block())
        put(articleBlockWithMediaIds(*b, mediaIds));
}

// Answers whether the dialog was filled; on false it was not opened and there is nothing to edit.
bool ArticleMediaBodyModel::prepareAltText(AltTextDialogModel* dialog) const
{
    const ArticleAltButton button = alt();
    const auto attachment = button.shown ? bodyAttachmentOf(media(), button.mediaId) : std::nullopt;
    if (!dialog || !attachment)
        return false;
    dialog->open(*attachment);
    return true;
}

// Goes by the file's id and not by the block, in line with the button reading its text from the
// attachment.
void ArticleMediaBodyModel::saveAltText(const QString& mediaId, const QString& text)
{
    if (m_composer)
        m_composer->setAltText(mediaId, text);
}

void ArticleFilesModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    QObject::disconnect(m_watch);
    m_composer = composer;
    if (composer)
        m_watch = connect(composer, &ComposerNotifier::stateChanged, this, &ArticleFilesModel::refresh);
    // Also runs for a null composer, which empties the list and brings back the line for a post
    // without files.
    refresh();
}

void ArticleFilesModel::refresh()
{
    QString line = articleFilesLine({}, {});
    QVariantList files;
    if (m_composer) {
        // Without an article no file counts as placed, so each is listed as "Social only".
        const ArticleDocument article = m_composer->state().article.value_or(ArticleDocument {});
        line = articleFilesLine(m_composer->state().media, article);
        const QStringList used = article.mediaIds();
        for (const MediaAttachment& attachment : m_composer->state().media) {
            const bool inArticle = used.contains(attachment.id);
            files.append(QVariantMap {
                { QStringLiteral("id"), attachment.id },
                { QStringLiteral("inArticle"), inArticle },
                { QStringLiteral("caption"),
                    inArticle ? QStringLiteral("In the article") : QStringLiteral("Social only") },
                { QStringLiteral("removeTooltip"),
                    QString(QStringLiteral("Remove ") + attachment.fileName.value_or(QStringLiteral("this file"))
                        + QStringLiteral(" from the post")) },
                { QStringLiteral("json"), bodyAttachmentJson(attachment) },
            });
        }
    }
    // The composer also changes with each keystroke in the article, and the file list should not
    // be rebuilt for that. The entries hold the attachment's JSON, so a changed alt text still
    // gets through.
    if (line == m_line && files == m_files)
        return;
    m_line = line;
    m_files = files;
    Q_EMIT changed();
}

// The list is not edited here; it follows when the composer reports its new state.
void ArticleFilesModel::remove(const QString& mediaId)
{
    if (m_composer)
        m_composer->removeMedia(mediaId);
}

} // namespace pelmora

#include "moc_article_media_body.cpp"
