/*
 * Turns an article into WordPress block markup, where each block is HTML between an opening and a
 * closing comment and the opening one can carry JSON attributes. renderGutenberg walks the blocks
 * in order; gutenbergBlock writes the text blocks itself or through helpers and hands the rest to
 * mediaBlock. The helpers build the inner HTML and the attributes side by side and join them in
 * comment(), so a value that appears in both must be changed in both. Files that cannot be used go
 * to the shared report builder, whose result is taken after the last block.
 */
#include "article/article_gutenberg.h"

#include "article/article_html.h"
#include "article/article_links.h"

#include <algorithm>

namespace pelmora {

namespace {

void appendHex(QString& out, char16_t c)
{
    out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
}

// A JSON string as JSON.stringify writes it, then with WordPress's escapes of "--", "<", ">", "&" and '"'.
void appendAttributeString(QString& out, QStringView text)
{
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Inside this switch, continue moves the loop to the next character, while break leads to
        // the checks for controls and surrogates below.
        switch (c) {
        case u'"':
        case u'<':
        case u'>':
        case u'&':
            appendHex(out, c);
            continue;
        case u'\\':
            out += QStringLiteral("\\\\");
            continue;
        case u'\n':
            out += QStringLiteral("\\n");
            continue;
        case u'\r':
            out += QStringLiteral("\\r");
            continue;
        case u'\t':
            out += QStringLiteral("\\t");
            continue;
        case u'\b':
            out += QStringLiteral("\\b");
            continue;
        case u'\f':
            out += QStringLiteral("\\f");
            continue;
        case u'-':
            if (i + 1 < text.size() && text[i + 1] == u'-') {
                appendHex(out, c);
                appendHex(out, c);
                ++i;
                continue;
            }
            break;
        default:
            break;
        }
        if (c < 0x20) {
            appendHex(out, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A whole pair is copied as two units, and ++i steps past the low half, which would
            // otherwise be taken for a lone one on the next turn.
            out += text[i];
            out += text[++i];
        } else if (QChar::isSurrogate(c)) {
            appendHex(out, c); // a lone half of a pair: escaped, as JSON.stringify does
        } else {
            out += text[i];
        }
    }
    out += u'"';
}

// Writes one value by its JSON type. Objects and arrays recurse, so strings at any depth pass
// through appendAttributeString; dump() is left for values such as numbers and booleans, which
// hold no text to escape.
void appendAttributeValue(QString& out, const Json& value)
{
    if (value.is_string()) {
        appendAttributeString(out, toQString(value.get_ref<const std::string&>()));
    } else if (value.is_object()) {
        out += gutenbergAttributes(value);
    } else if (value.is_array()) {
        out += u'[';
        bool first = true;
        for (const Json& item : value) {
            // std::exchange returns the old flag and clears it, so a comma goes before each item
            // but the first.
            if (!std::exchange(first, false))
                out += u',';
            appendAttributeValue(out, item);
        }
        out += u']';
    } else {
        out += QString::fromStdString(value.dump());
    }
}

// Wraps finished HTML in a block's delimiters. name and inner go in unescaped, so callers must
// escape texts first. Empty attributes are left out, so a plain paragraph opens with wp:paragraph
// alone and no empty braces.
QString comment(const QString& name, const Json& attributes, const QString& inner)
{
    QString out = QStringLiteral("<!-- wp:") + name;
    if (attributes.is_object() && !attributes.empty())
        out += u' ' + gutenbergAttributes(attributes);
    return out + QStringLiteral(" -->\n") + inner + QStringLiteral("\n<!-- /wp:") + name + QStringLiteral(" -->");
}

QString caption(const QString& text, const char* cls = "wp-element-caption")
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<figcaption class=\"%1\">").arg(QLatin1String(cls)) + articleEscapeHtml(text)
        + QStringLiteral("</figcaption>");
}

// The media id WordPress gave the upload, when the asset carries one.
std::optional<std::int64_t> wordPressId(const ArticleAsset& asset)
{
    // Only a whole JSON number counts: an id held as the string "12" gives no value, and the block
    // is then written without an id.
    if (asset.remoteId.is_number_integer())
        return asset.remoteId.get<std::int64_t>();
    return std::nullopt;
}

Json idAttributes(const ArticleAsset& asset)
{
    JsonObjectWriter w;
    if (const auto id = wordPressId(asset))
        w.set("id", Json(*id));
    return w.take();
}

QString imageBlock(const ArticleMediaRef& ref, const ArticleAsset& asset)
{
    // The id goes into the attributes and into the image's class, and the size into the attributes
    // and the figure's class. The block editor checks saved HTML against the attributes, so each
    // pair has to match: id 42 needs the class wp-image-42.
    const auto id = wordPressId(asset);
    JsonObjectWriter w;
    if (id)
        w.set("id", Json(*id));
    w.set("sizeSlug", "large").set("linkDestination", "none");
    const QString inner = QStringLiteral("<figure class=\"wp-block-image size-large\"><img src=\"")
        + articleEscapeHtml(asset.url) + QStringLiteral("\" alt=\"") + articleEscapeHtml(ref.altFor(asset.attachment))
        + u'"' + (id ? QStringLiteral(" class=\"wp-image-%1\"").arg(*id) : QString()) + QStringLiteral("/>")
        + caption(ref.captionLine()) + QStringLiteral("</figure>");
    return comment(QStringLiteral("image"), w.take(), inner);
}

// inline_ must be HTML already, from articleInlineHtml or articleEscapeHtml; raw text passed here
// would be read as markup.
QString paragraphBlock(const QString& inline_)
{
    return comment(
        QStringLiteral("paragraph"), Json::object(), QStringLiteral("<p>") + inline_ + QStringLiteral("</p>"));
}

QString listBlock(const ArticleList& list)
{
    JsonObjectWriter w;
    // The start number matters only for an ordered list that does not begin at 1. One from 3 gets
    // ordered and start in the attributes and start="3" on the tag; one from 1 gets ordered alone;
    // a bulleted list ignores its start.
    const bool numbered = list.ordered && list.start != 1;
    if (list.ordered)
        w.set("ordered", Json(true));
    if (numbered)
        w.set("start", Json(list.start));
    QStringList items;
    for (const ArticleSpans& item : list.items)
        items.append(comment(QStringLiteral("list-item"), Json::object(),
            QStringLiteral("<li>") + articleInlineHtml(item) + QStringLiteral("</li>")));
    QString inner = list.ordered ? QStringLiteral("<ol") : QStringLiteral("<ul");
    if (numbered)
        inner += QStringLiteral(" start=\"%1\"").arg(list.start);
    inner += QStringLiteral(" class=\"wp-block-list\">") + items.join(QStringLiteral("\n\n"))
        + (list.ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>"));
    return comment(QStringLiteral("list"), w.take(), inner);
}

QString codeBlock(const ArticleCode& code)
{
    // articleCodeLanguage keeps only letters, digits and a few signs, so the name can go into the
    // class unescaped. It is written twice, as className in the attributes and in the class of the
    // pre tag; an empty result leaves both out.
    const QString language = articleCodeLanguage(code.language);
    JsonObjectWriter w;
    if (!language.isEmpty())
        w.set("className", QStringLiteral("language-") + language);
    QString inner = QStringLiteral("<pre class=\"wp-block-code")
        + (language.isEmpty() ? QString() : QStringLiteral(" language-") + language) + QStringLiteral("\"><code>");
    appendEscapedHtml(inner, code.code);
    return comment(QStringLiteral("code"), w.take(), inner + QStringLiteral("</code></pre>"));
}

QString embedBlock(const ArticleEmbed& embed)
{
    const QString url = embed.url.trimmed();
    const QString text = articleText(embed.caption).value_or(QString());
    // An address WordPress must not turn into an embed stays words in a paragraph: only web pages embed.
    if (!articleWebAddressAllowed(url))
        return paragraphBlock(articleEscapeHtml(text.isEmpty() ? url : text));
    JsonObjectWriter w;
    w.set("url", url);
    return comment(QStringLiteral("embed"), w.take(),
        QStringLiteral("<figure class=\"wp-block-embed\"><div class=\"wp-block-embed__wrapper\">\n")
            + articleEscapeHtml(url) + QStringLiteral("\n</div>") + caption(text) + QStringLiteral("</figure>"));
}

QString galleryBlock(const ArticleGallery& gallery, const ArticleAssetLookup& assets, ArticleReportBuilder& builder)
{
    // Unusable photos are already dropped and reported by this call; with none left, no gallery
    // block is written.
    const QList<ArticleGalleryItem> items = articleGalleryItems(gallery, assets, builder);
    if (items.isEmpty())
        return {};
    QStringList images;
    // Each photo becomes a full image block with its own caption, so the gallery caption below
    // holds only the gallery's own words, unlike the merged one from articleGalleryCaption.
    for (const ArticleGalleryItem& item : items)
        images.append(imageBlock(*item.ref, *item.asset));
    JsonObjectWriter w;
    w.set("linkTo", "none");
    return comment(QStringLiteral("gallery"), w.take(),
        QStringLiteral("<figure class=\"wp-block-gallery has-nested-images columns-default is-cropped\">")
            + images.join(QStringLiteral("\n\n"))
            + caption(articleText(gallery.caption).value_or(QString()), "blocks-gallery-caption wp-element-caption")
            + QStringLiteral("</figure>"));
}

QString playerBlock(const ArticleBlock& block, const ArticleMediaRef& ref, const ArticleAssetLookup& assets,
    ArticleReportBuilder& builder, bool video)
{
    const ArticleAsset* asset = articleUsableAsset(assets, ref.mediaId,
        [video](const MediaAttachment& attachment) { return video ? attachment.isVideo() : attachment.isAudio(); });
    if (!asset) {
        builder.mediaUnavailable(block);
        return {};
    }
    const QString element = video ? QStringLiteral("video") : QStringLiteral("audio");
    // arg() fills only the fixed template and the address is joined on afterwards; a sequence such
    // as %20 in an address could otherwise be taken for a place marker by a later arg().
    return comment(element, idAttributes(*asset),
        QStringLiteral("<figure class=\"wp-block-%1\"><%1 controls src=\"").arg(element) + articleEscapeHtml(asset->url)
            + QStringLiteral("\"></%1>").arg(element) + caption(ref.captionLine()) + QStringLiteral("</figure>"));
}

QString mediaBlock(const ArticleBlock& block, const ArticleAssetLookup& assets, ArticleReportBuilder& builder)
{
    if (const auto* image = block.as<ArticleImage>()) {
        const ArticleAsset* asset = articleUsableAsset(
            assets, image->media.mediaId, [](const MediaAttachment& attachment) { return attachment.isImage(); });
        if (!asset) {
            builder.mediaUnavailable(block);
            return {};
        }
        return imageBlock(image->media, *asset);
    }
    if (const auto* video = block.as<ArticleVideo>())
        return playerBlock(block, video->media, assets, builder, true);
    if (const auto* audio = block.as<ArticleAudio>())
        return playerBlock(block, audio->media, assets, builder, false);
    if (const auto* gallery = block.as<ArticleGallery>())
        return galleryBlock(*gallery, assets, builder);
    if (const auto* embed = block.as<ArticleEmbed>())
        return embedBlock(*embed);
    // Reached only by a block that none of the casts here or in gutenbergBlock matched.
    builder.unknown(block);
    return {};
}

QString gutenbergBlock(const ArticleBlock& block, const ArticleAssetLookup& assets, ArticleReportBuilder& builder)
{
    if (const auto* p = block.as<ArticleParagraph>()) {
        const QString inner = articleInlineHtml(p->spans);
        // An empty paragraph is dropped without a report, as renderGutenberg skips empty strings.
        return inner.isEmpty() ? QString() : paragraphBlock(inner);
    }
    if (const auto* h = block.as<ArticleHeading>()) {
        // HTML has headings 1 to 6 only, so 0 becomes 1 and 9 becomes 6. Level 2 is the heading
        // block's default and is left out of the attributes.
        const auto level = std::clamp<std::int64_t>(h->level, 1, 6);
        JsonObjectWriter w;
        if (level != 2)
            w.set("level", Json(level));
        return comment(QStringLiteral("heading"), w.take(),
            QStringLiteral("<h%1 class=\"wp-block-heading\">").arg(level) + articleInlineHtml(h->spans)
                + QStringLiteral("</h%1>").arg(level));
    }
    if (const auto* q = block.as<ArticleQuote>()) {
        // The quote's text is a paragraph block nested in the quote block; the citation follows it
        // as plain HTML inside the same blockquote.
        QString inner
            = QStringLiteral("<blockquote class=\"wp-block-quote\">") + paragraphBlock(articleInlineHtml(q->spans));
        if (const auto citation = articleText(q->citation))
            inner += QStringLiteral("<cite>") + articleEscapeHtml(*citation) + QStringLiteral("</cite>");
        return comment(QStringLiteral("quote"), Json::object(), inner + QStringLiteral("</blockquote>"));
    }
    if (const auto* list = block.as<ArticleList>())
        return listBlock(*list);
    if (const auto* code = block.as<ArticleCode>())
        return codeBlock(*code);
    if (block.as<ArticleDivider>())
        return comment(QStringLiteral("separator"), Json::object(),
            QStringLiteral("<hr class=\"wp-block-separator has-alpha-channel-opacity\"/>"));
    return mediaBlock(block, assets, builder);
}

} // namespace

// Keys are escaped like text values. This function and appendAttributeValue call each other, so a
// nested object such as {"a":{"b":1}} comes out in the same compact form at each depth.
QString gutenbergAttributes(const Json& attributes)
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [key, value] : attributes.items()) {
        if (!std::exchange(first, false))
            out += u',';
        appendAttributeString(out, toQString(key));
        out += u':';
        appendAttributeValue(out, value);
    }
    return out + u'}';
}

ArticleRender<QString> renderGutenberg(
    const ArticleDocument& article, const ArticleAssets& assetList, const QString& network)
{
    // The lookup keeps pointers into assetList, which therefore has to stay unchanged until the
    // loop is done.
    const ArticleAssetLookup assets(assetList);
    ArticleReportBuilder builder(network);
    articleFields::wordPress.reportFields(article, builder);
    articleCover(article, assets, builder);
    QStringList pieces;
    for (const ArticleBlock& block : article.blocks) {
        QString markup = gutenbergBlock(block, assets, builder);
        if (!markup.isEmpty())
            pieces.append(std::move(markup));
    }
    return { pieces.join(QStringLiteral("\n\n")), builder.build() };
}

} // namespace pelmora
