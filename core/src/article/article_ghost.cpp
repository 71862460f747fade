/*
 * Turns an article into one HTML string for Ghost, plus a report of what was lost on the way.
 * renderGhostHtml builds the asset lookup and the report builder, then passes the blocks in order
 * to ghostBlock, which sends media to the card writers and text to semanticHtmlBlock. A block that
 * yields an empty string is left out of the body. The helpers share the one report builder, so its
 * result is taken after the loop.
 */
#include "article/article_ghost.h"

#include "article/article_html.h"

#include <algorithm>

namespace pelmora {

namespace {

// Ghost keeps the markup between these two comments as an HTML card instead of converting it;
// mediaCard wraps its own video and audio players in them.
const QString kCardBegin = QStringLiteral("<!--kg-card-begin: html-->\n");
const QString kCardEnd = QStringLiteral("\n<!--kg-card-end: html-->");

// Each size is written only when known, with a leading space so the result can directly follow a
// closing quote. An attachment with neither size gives an empty string.
QString sizeAttributes(const MediaAttachment& attachment)
{
    QString out;
    if (attachment.width)
        out += QStringLiteral(" width=\"%1\"").arg(*attachment.width);
    if (attachment.height)
        out += QStringLiteral(" height=\"%1\"").arg(*attachment.height);
    return out;
}

QString imageCard(const ArticleMediaRef& ref, const ArticleAsset& asset)
{
    // The same caption decides both the hascaption class and the figcaption, so the two agree.
    const QString caption = ref.captionLine();
    return QStringLiteral("<figure class=\"kg-card kg-image-card")
        + (caption.isEmpty() ? QString() : QStringLiteral(" kg-card-hascaption")) + QStringLiteral("\"><img src=\"")
        + articleEscapeHtml(asset.url) + QStringLiteral("\" class=\"kg-image\" alt=\"")
        + articleEscapeHtml(ref.altFor(asset.attachment)) + QStringLiteral("\" loading=\"lazy\"")
        + sizeAttributes(asset.attachment) + u'>' + articleFigcaption(caption) + QStringLiteral("</figure>");
}

QString galleryCard(const ArticleGallery& gallery, const ArticleAssetLookup& assets, ArticleReportBuilder& builder)
{
    const QList<ArticleGalleryItem> items = articleGalleryItems(gallery, assets, builder);
    if (items.isEmpty())
        return {};
    QString rows;
    // Rows hold three photos. With five, rows open at i = 0 and 3 and close at i = 2 and 4. With
    // three, the row closes once at i = 2, though both halves of the closing test hold.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i % 3 == 0)
            rows += QStringLiteral("<div class=\"kg-gallery-row\">");
        const ArticleGalleryItem& item = items[i];
        rows += QStringLiteral("<div class=\"kg-gallery-image\"><img src=\"") + articleEscapeHtml(item.asset->url)
            + u'"' + sizeAttributes(item.asset->attachment) + QStringLiteral(" loading=\"lazy\" alt=\"")
            + articleEscapeHtml(item.ref->altFor(item.asset->attachment)) + QStringLiteral("\"></div>");
        if (i % 3 == 2 || i + 1 == items.size())
            rows += QStringLiteral("</div>");
    }
    // Reported only when a photo has a caption of its own; articleGalleryCaption below merges
    // those into the single figcaption.
    if (std::any_of(items.begin(), items.end(),
            [](const ArticleGalleryItem& item) { return !item.ref->captionLine().isEmpty(); }))
        builder.degraded(QStringLiteral("gallery_captions"),
            builder.network() + QStringLiteral(" galleries have one caption; the photos' own captions are added to it"),
            gallery.id);
    return QStringLiteral(
               "<figure class=\"kg-card kg-gallery-card kg-width-wide\"><div class=\"kg-gallery-container\">")
        + rows + QStringLiteral("</div>") + articleFigcaption(articleGalleryCaption(gallery, items))
        + QStringLiteral("</figure>");
}

QString mediaCard(const ArticleBlock& block, const ArticleMediaRef& ref, const ArticleAssetLookup& assets,
    ArticleReportBuilder& builder, const ArticleAudioHtml& audioHtml)
{
    const bool video = block.type() == ArticleBlockType::video;
    const bool image = block.type() == ArticleBlockType::image;
    // The kind of block sets which kind of file fits, so a video block that points at a photo is
    // reported as unavailable.
    const ArticleAsset* asset = articleUsableAsset(assets, ref.mediaId, [&](const MediaAttachment& attachment) {
        return image ? attachment.isImage() : video ? attachment.isVideo() : attachment.isAudio();
    });
    if (!asset) {
        builder.mediaUnavailable(block);
        return {};
    }
    if (image)
        return imageCard(ref, *asset);
    // The callback's HTML is returned as it stands, without the card comments, so it must escape
    // its own texts. An empty function falls through to the built-in player.
    if (!video && audioHtml)
        return audioHtml(ref, *asset);
    const QString media = video
        ? QStringLiteral("<figure class=\"kg-card kg-video-card\"><video controls src=\"")
        : QStringLiteral("<figure class=\"kg-card kg-audio-card\"><audio controls preload=\"metadata\" src=\"");
    return kCardBegin + media + articleEscapeHtml(asset->url)
        + (video ? QStringLiteral("\"></video>") : QStringLiteral("\"></audio>")) + articleFigcaption(ref.captionLine())
        + QStringLiteral("</figure>") + kCardEnd;
}

QString ghostBlock(const ArticleBlock& block, const ArticleAssetLookup& assets, ArticleReportBuilder& builder,
    const ArticleAudioHtml& audioHtml)
{
    // Embeds and media must be taken out before the last line, because semanticHtmlBlock has no
    // branch for them.
    if (const auto* embed = block.as<ArticleEmbed>()) {
        builder.degraded(QStringLiteral("embed_as_link"),
            builder.network() + QStringLiteral(" makes embeds only in its own editor; the embed is sent as a link"),
            block.id());
        return articleEmbedParagraph(*embed);
    }
    if (const auto* image = block.as<ArticleImage>())
        return mediaCard(block, image->media, assets, builder, audioHtml);
    if (const auto* video = block.as<ArticleVideo>())
        return mediaCard(block, video->media, assets, builder, audioHtml);
    if (const auto* audio = block.as<ArticleAudio>())
        return mediaCard(block, audio->media, assets, builder, audioHtml);
    if (const auto* gallery = block.as<ArticleGallery>())
        return galleryCard(*gallery, assets, builder);
    return semanticHtmlBlock(block, builder).value_or(QString());
}

} // namespace

ArticleRender<QString> renderGhostHtml(const ArticleDocument& article, const ArticleAssets& assetList,
    const std::optional<QString>& excerptOverride, const QString& network, const ArticleAudioHtml& audioHtml)
{
    const ArticleAssetLookup assets(assetList);
    ArticleReportBuilder builder(network);
    articleFields::ghost.reportFields(article, builder, excerptOverride);
    // Called for its report of a missing cover; the returned asset is not used in the body.
    articleCover(article, assets, builder);
    QStringList pieces;
    for (const ArticleBlock& block : article.blocks) {
        QString html = ghostBlock(block, assets, builder, audioHtml);
        if (!html.isEmpty())
            pieces.append(std::move(html));
    }
    return { pieces.join(u'\n'), builder.build() };
}

} // namespace pelmora
