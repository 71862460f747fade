#pragma once

#include "article/article_render.h"
#include "model/article_document.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace pelmora {

/// Finds assets as `ArticleAssets::find` does (by media id, else by what an attachment derives from) in
/// constant time: a render looks up every medium of the article, and an article may hold thousands.
class ArticleAssetLookup {
public:
    explicit ArticleAssetLookup(const ArticleAssets& assets);

    const ArticleAsset* find(const QString& mediaId) const;

private:
    // Keyed by views of the assets' own ids, which outlive the lookup as the assets do: a look-up made for
    // every report copies and releases no id.
    QHash<QStringView, const ArticleAsset*> m_byId;
    QHash<QStringView, const ArticleAsset*> m_byOrigin;
};

/// "&", "<", ">", the double quote and the apostrophe as "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;".
QString articleEscapeHtml(QStringView text);
/// Appends the escaped text, the same as `out += articleEscapeHtml(text)` without a copy.
void appendEscapedHtml(QString& out, QStringView text);

/// The inline HTML of spans: marks as <code>, <em> and <strong> (bold outermost), runs of one link as one
/// anchor, URLs written with their scheme in plain text as anchors, line breaks as <br>. A link to an address
/// of another scheme than http, https or mailto (see `articleLinkAllowed`) is written as its text.
QString articleInlineHtml(const ArticleSpans& spans);

/// The code language as a class name may carry it: trimmed, and every character but A-Z, a-z, 0-9 and
/// "_+#.-" removed; empty when nothing is left.
QString articleCodeLanguage(const std::optional<QString>& language);

/// The HTML of a text block (paragraph, heading, quote, list, code, divider); none for an empty paragraph
/// and for any other block. A block of a newer version is recorded as left out.
std::optional<QString> semanticHtmlBlock(const ArticleBlock& block, ArticleReportBuilder& builder);

/// `<figcaption>caption</figcaption>` with the caption escaped; nothing for an empty caption.
QString articleFigcaption(const QString& caption);

/// The embed as a link paragraph `<p><a href="URL">caption, else URL</a></p>`; an address of another scheme
/// than http, https or mailto is written as text.
QString articleEmbedParagraph(const ArticleEmbed& embed);

/// The cover's asset, or none (recorded as the cover's file not reaching the network).
const ArticleAsset* articleCover(
    const ArticleDocument& article, const ArticleAssetLookup& assets, ArticleReportBuilder& builder);

/// The asset of the media id when its attachment passes `fits` and it has an address that may be written in
/// a page (`articleLinkAllowed`); none otherwise.
const ArticleAsset* articleUsableAsset(
    const ArticleAssetLookup& assets, const QString& mediaId, const std::function<bool(const MediaAttachment&)>& fits);

/// One photo of a gallery that can be shown.
struct ArticleGalleryItem {
    const ArticleMediaRef* ref = nullptr;
    const ArticleAsset* asset = nullptr;
};

/// The gallery's photos that have an image or GIF file, in order; records "media_unavailable" when none has,
/// "gallery_partial" when some have not.
QList<ArticleGalleryItem> articleGalleryItems(
    const ArticleGallery& gallery, const ArticleAssetLookup& assets, ArticleReportBuilder& builder);

/// The gallery's caption followed by the shown photos' caption lines that are not empty, joined by " · ".
QString articleGalleryCaption(const ArticleGallery& gallery, const QList<ArticleGalleryItem>& items);

/// Plain semantic HTML of the article. With `placeholders` (hand-off) every medium is a "[Photo: name]"
/// paragraph the person replaces by hand, and the cover goes first.
ArticleRender<QString> renderSemanticHtml(const ArticleDocument& article, const ArticleAssets& assets,
    const ArticleFieldSupport& support, const QString& network, bool placeholders = false);

} // namespace pelmora
