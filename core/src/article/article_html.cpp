/*
 * Writes articles as plain semantic HTML and holds the pieces the Ghost and WordPress renderers
 * share, such as escaping, inline text, asset lookup and gallery selection. renderSemanticHtml
 * offers each block first to semanticHtmlBlock; what gets no HTML there goes to FigureRender,
 * which writes either media tags or markers for files to be added by hand. Inline text runs
 * through articleInlineHtml, which groups spans into links, and appendMarked, which adds the marks
 * and the words. Article texts enter the output through appendEscapedHtml, except the code
 * language, which is filtered instead.
 */
#include "article/article_html.h"

#include "article/article_links.h"
#include "text/url_detector.h"

#include <algorithm>

namespace pelmora {

namespace {

const QString kBreak = QStringLiteral("<br>");

// Escapes line by line with a break in place of each newline. The part after the last newline is
// added after the loop, so a text without newlines is just escaped and one that ends in a newline
// ends in a break.
void appendEscapedLines(QString& out, QStringView text)
{
    qsizetype from = 0;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', from)) {
        appendEscapedHtml(out, text.mid(from, i - from));
        out += kBreak;
        from = i + 1;
    }
    appendEscapedHtml(out, text.mid(from));
}

// Works line by line, so a link never runs across a break, and match positions count from the
// start of the line, not of the text. The last line is the one with no newline after it, where the
// loop returns.
void appendLinkified(QString& out, const QString& text)
{
    qsizetype lineStart = 0;
    while (true) {
        const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        const QStringView line
            = QStringView(text).mid(lineStart, lineEnd < 0 ? text.size() - lineStart : lineEnd - lineStart);
        qsizetype cursor = 0;
        for (const UrlMatch& match : UrlDetector::find(line)) {
            // A name without a scheme stays text, since a browser would read such an href as
            // relative to the page. A match that starts before cursor overlaps a link already
            // written and would repeat characters.
            if (!match.hasScheme || match.start < cursor)
                continue;
            // In a line of 24 characters with a match from 4 to 20, this writes characters 0 to 3,
            // the link takes 4 to 19, and the call after the loop writes 20 to 23.
            appendEscapedHtml(out, line.mid(cursor, match.start - cursor));
            out += QStringLiteral("<a href=\"");
            appendEscapedHtml(out, match.text);
            out += QStringLiteral("\">");
            appendEscapedHtml(out, match.text);
            out += QStringLiteral("</a>");
            cursor = match.end;
        }
        appendEscapedHtml(out, line.mid(cursor));
        if (lineEnd < 0)
            return;
        out += kBreak;
        lineStart = lineEnd + 1;
    }
}

// The span's own HTML with its marks; plain text is linkified only outside an anchor.
void appendMarked(QString& out, const ArticleSpan& span, bool linkify)
{
    const bool bold = span.marks.contains(ArticleMark::bold);
    const bool italic = span.marks.contains(ArticleMark::italic);
    const bool code = span.marks.contains(ArticleMark::code);
    if (bold)
        out += QStringLiteral("<strong>");
    if (italic)
        out += QStringLiteral("<em>");
    if (code)
        out += QStringLiteral("<code>");
    // Any mark turns address detection off, so an address in bold or code text stays text. Both
    // branches turn newlines into breaks.
    if (span.marks.empty() && linkify)
        appendLinkified(out, span.text);
    else
        appendEscapedLines(out, span.text);
    // Closed in the reverse of the opening order, so that the tags nest.
    if (code)
        out += QStringLiteral("</code>");
    if (italic)
        out += QStringLiteral("</em>");
    if (bold)
        out += QStringLiteral("</strong>");
}

QString inlineOf(const ArticleSpans& spans)
{
    return articleInlineHtml(spans);
}

QString listHtml(const ArticleList& list)
{
    QString out = list.ordered ? QStringLiteral("<ol") : QStringLiteral("<ul");
    if (list.ordered && list.start != 1)
        out += QStringLiteral(" start=\"%1\"").arg(list.start);
    out += u'>';
    for (const ArticleSpans& item : list.items)
        out += QStringLiteral("<li>") + inlineOf(item) + QStringLiteral("</li>");
    out += list.ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
    return out;
}

QString codeHtml(const ArticleCode& code)
{
    // The name goes into the class attribute unescaped, which works only because
    // articleCodeLanguage drops quotes, spaces and angle brackets.
    const QString language = articleCodeLanguage(code.language);
    QString out = language.isEmpty()
        ? QStringLiteral("<pre><code>")
        : QStringLiteral("<pre><code class=\"language-") + language + QStringLiteral("\">");
    appendEscapedHtml(out, code.code);
    return out + QStringLiteral("</code></pre>");
}

// This and the two tests below are plain functions so that FigureRender::media can take them as
// function pointers.
bool isPhoto(const MediaAttachment& attachment)
{
    return attachment.isImage();
}

bool isVideo(const MediaAttachment& attachment)
{
    return attachment.isVideo();
}

bool isSound(const MediaAttachment& attachment)
{
    return attachment.isAudio();
}

// Writes the embeds, media and galleries of one rendering. It only refers to the lookup and the
// builder, so it must not outlive them; its methods are const yet still add to the report through
// the reference.
struct FigureRender {
    const ArticleAssetLookup& assets;
    ArticleReportBuilder& builder;
    bool placeholders;

    // The name in the marker is the file name, else the caption, else the media id, as in [Photo:
    // beach.jpg]. Both values go into one arg() call, so a "%2" inside a file name is not filled
    // in.
    QString placeholder(const char* kind, const ArticleMediaRef& ref) const
    {
        const ArticleAsset* asset = assets.find(ref.mediaId);
        std::optional<QString> name = asset ? articleText(asset->attachment.fileName) : std::nullopt;
        if (!name)
            name = articleText(ref.caption);
        const QString text = QStringLiteral("[%1: %2]").arg(QLatin1String(kind), name.value_or(ref.mediaId));
        return QStringLiteral("<p>") + articleEscapeHtml(text) + QStringLiteral("</p>");
    }

    QString withCaption(QString out, const ArticleMediaRef& ref) const
    {
        const QString caption = ref.captionLine();
        if (!caption.isEmpty())
            out += QStringLiteral("<p><em>") + articleEscapeHtml(caption) + QStringLiteral("</em></p>");
        return out;
    }

    // The cover can come through media() as an image block with the reserved cover id, so its loss
    // is told apart here and reported as the cover's.
    void unavailable(const ArticleBlock& block) const
    {
        if (block.id() == ArticleDocument::coverId())
            builder.coverUnavailable();
        else
            builder.mediaUnavailable(block);
    }

    QString media(const ArticleBlock& block, const ArticleMediaRef& ref, const char* kind,
        bool (*fits)(const MediaAttachment&), const char* element) const
    {
        // A marker needs only an entry for the file. Its address and kind are not checked, unlike
        // in the branch below, which has to link to it.
        if (placeholders) {
            // A marker asks the person to add a file by hand: never for one that is not in the post.
            if (!assets.find(ref.mediaId)) {
                unavailable(block);
                return {};
            }
            return withCaption(placeholder(kind, ref), ref);
        }
        const ArticleAsset* asset = articleUsableAsset(assets, ref.mediaId, fits);
        if (!asset) {
            unavailable(block);
            return {};
        }
        QString out = QStringLiteral("<figure>");
        // element is a char pointer, so == would compare addresses instead of words. An img tag
        // takes an alt text and no closing tag, while video and audio need controls and a closing
        // tag.
        if (qstrcmp(element, "img") == 0)
            out += QStringLiteral("<img src=\"") + articleEscapeHtml(asset->url) + QStringLiteral("\" alt=\"")
                + articleEscapeHtml(ref.altFor(asset->attachment)) + QStringLiteral("\">");
        else
            out += QStringLiteral("<%1 controls src=\"").arg(QLatin1String(element)) + articleEscapeHtml(asset->url)
                + QStringLiteral("\"></%1>").arg(QLatin1String(element));
        return out + articleFigcaption(ref.captionLine()) + QStringLiteral("</figure>");
    }

    QString gallery(const ArticleGallery& gallery) const
    {
        if (placeholders) {
            QString out;
            // Counts photos with no entry: 2 of 5 is reported as a partial gallery, 5 of 5 as an
            // unavailable block. A gallery without items has 0 of 0 missing and is reported as
            // unavailable too.
            qsizetype missing = 0;
            for (const ArticleMediaRef& ref : gallery.items) {
                if (assets.find(ref.mediaId))
                    out += placeholder("Photo", ref);
                else
                    ++missing;
            }
            if (missing == gallery.items.size())
                builder.mediaUnavailable(ArticleBlock(gallery));
            else if (missing > 0)
                builder.galleryPartial(gallery.id, missing);
            return out;
        }
        // Here a photo also needs a usable address and the right kind, and articleGalleryItems
        // does the reporting.
        const QList<ArticleGalleryItem> items = articleGalleryItems(gallery, assets, builder);
        if (items.isEmpty())
            return {};
        QString out = QStringLiteral("<figure>");
        for (const ArticleGalleryItem& item : items)
            out += QStringLiteral("<img src=\"") + articleEscapeHtml(item.asset->url) + QStringLiteral("\" alt=\"")
                + articleEscapeHtml(item.ref->altFor(item.asset->attachment)) + QStringLiteral("\">");
        return out + articleFigcaption(articleGalleryCaption(gallery, items)) + QStringLiteral("</figure>");
    }

    QString figure(const ArticleBlock& block) const
    {
        if (const auto* embed = block.as<ArticleEmbed>()) {
            builder.degraded(QStringLiteral("embed_as_link"),
                builder.network() + QStringLiteral(" gets the embed as a link"), block.id());
            return articleEmbedParagraph(*embed);
        }
        if (const auto* image = block.as<ArticleImage>())
            return media(block, image->media, "Photo", isPhoto, "img");
        if (const auto* video = block.as<ArticleVideo>())
            return media(block, video->media, "Video", isVideo, "video");
        if (const auto* audio = block.as<ArticleAudio>())
            return media(block, audio->media, "Sound", isSound, "audio");
        if (const auto* g = block.as<ArticleGallery>())
            return gallery(*g);
        // An empty result makes renderSemanticHtml leave the block out. Empty paragraphs end here
        // as well, since semanticHtmlBlock returns nothing for them.
        return {};
    }
};

} // namespace

// The embed as a paragraph: a link where its address is a web page, else its words as text.
QString articleEmbedParagraph(const ArticleEmbed& embed)
{
    const QString url = embed.url.trimmed();
    // Escaped once here for both outcomes below; the address stands in when there is no caption.
    const QString text = articleEscapeHtml(articleText(embed.caption).value_or(url));
    if (!articleWebAddressAllowed(url))
        return QStringLiteral("<p>") + text + QStringLiteral("</p>");
    return QStringLiteral("<p><a href=\"") + articleEscapeHtml(url) + QStringLiteral("\">") + text
        + QStringLiteral("</a></p>");
}

QString articleFigcaption(const QString& caption)
{
    // No caption means no element, so callers can append the result without a check.
    if (caption.isEmpty())
        return {};
    return QStringLiteral("<figcaption>") + articleEscapeHtml(caption) + QStringLiteral("</figcaption>");
}

// Copies the stretches between special characters whole: for a<b it adds a, then the entity, and b
// after the loop. Both quote signs are replaced too, so the result fits inside a quoted attribute
// as well as between tags. text must not be a view into out, whose buffer may move as it grows.
void appendEscapedHtml(QString& out, QStringView text)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* entity = nullptr;
        switch (c) {
        case u'&':
            entity = "&amp;";
            break;
        case u'<':
            entity = "&lt;";
            break;
        case u'>':
            entity = "&gt;";
            break;
        case u'"':
            entity = "&quot;";
            break;
        case u'\'':
            entity = "&#39;";
            break;
        default:
            // Continues the for loop, so the lines after the switch run only when an entity was
            // set.
            continue;
        }
        out += text.mid(from, i - from);
        out += QLatin1String(entity);
        from = i + 1;
    }
    out += text.mid(from);
}

QString articleEscapeHtml(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendEscapedHtml(out, text);
    return out;
}

// Neighbouring spans with the same link share one anchor, so a link with one bold word in it stays
// a single link.
QString articleInlineHtml(const ArticleSpans& spans)
{
    QString out;
    for (qsizetype i = 0; i < spans.size();) {
        const ArticleSpan& span = spans[i];
        if (!span.link || !articleLinkAllowed(*span.link)) {
            // A refused link leaves only its words. linkify is false in that case, so an address
            // in those words is not turned into a link either; only spans that never had a link
            // are searched.
            appendMarked(out, span, !span.link);
            ++i;
            continue;
        }
        out += QStringLiteral("<a href=\"");
        appendEscapedHtml(out, *span.link);
        out += QStringLiteral("\">");
        qsizetype j = i;
        // j starts at i, whose link equals itself, so at least one span is taken and the outer
        // loop moves on. With links A, A, B the first two go into one anchor and i becomes 2.
        for (; j < spans.size() && spans[j].link == span.link; ++j)
            appendMarked(out, spans[j], false);
        out += QStringLiteral("</a>");
        i = j;
    }
    return out;
}

QString articleCodeLanguage(const std::optional<QString>& language)
{
    const std::optional<QString> trimmed = articleText(language);
    if (!trimmed)
        return {};
    QString out;
    // Drops characters instead of escaping them, as the result goes straight into class names:
    // "c++" stays, "objective c" becomes "objectivec", and a name made only of other characters
    // becomes empty, which the callers treat as no language.
    for (const QChar c : *trimmed) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'+'
            || u == u'#' || u == u'.' || u == u'-')
            out += c;
    }
    return out;
}

// Returns nullopt both for an empty paragraph and for a block with no branch here; only the second
// is passed to builder.unknown.
std::optional<QString> semanticHtmlBlock(const ArticleBlock& block, ArticleReportBuilder& builder)
{
    if (const auto* p = block.as<ArticleParagraph>()) {
        const QString inner = inlineOf(p->spans);
        if (inner.isEmpty())
            return std::nullopt;
        return QStringLiteral("<p>") + inner + QStringLiteral("</p>");
    }
    if (const auto* h = block.as<ArticleHeading>()) {
        // Keeps the number within the tags HTML has: 0 becomes 1 and 9 becomes 6.
        const auto level = std::clamp<std::int64_t>(h->level, 1, 6);
        return QStringLiteral("<h%1>").arg(level) + inlineOf(h->spans) + QStringLiteral("</h%1>").arg(level);
    }
    if (const auto* q = block.as<ArticleQuote>()) {
        QString out = QStringLiteral("<blockquote><p>") + inlineOf(q->spans);
        if (const auto citation = articleText(q->citation))
            out += QStringLiteral("<br><cite>") + articleEscapeHtml(*citation) + QStringLiteral("</cite>");
        return out + QStringLiteral("</p></blockquote>");
    }
    if (const auto* list = block.as<ArticleList>())
        return listHtml(*list);
    if (const auto* code = block.as<ArticleCode>())
        return codeHtml(*code);
    if (block.as<ArticleDivider>())
        return QStringLiteral("<hr>");
    builder.unknown(block);
    return std::nullopt;
}

// The keys are views of the assets' own strings and the values point at the assets, so the
// ArticleAssets must outlive the lookup and stay unchanged meanwhile.
ArticleAssetLookup::ArticleAssetLookup(const ArticleAssets& assets)
{
    m_byId.reserve(assets.assets.size());
    for (const ArticleAsset& asset : assets.assets) {
        // The first asset of an id wins, as in ArticleAssets::find.
        if (const QStringView id = asset.attachment.id; !m_byId.contains(id))
            m_byId.insert(id, &asset);
        // A file derived from another is also listed under its origin's id, so that a reference to
        // the original finds it.
        if (asset.attachment.extras->derivedFrom)
            if (const QStringView origin = *asset.attachment.extras->derivedFrom; !m_byOrigin.contains(origin))
                m_byOrigin.insert(origin, &asset);
    }
}

const ArticleAsset* ArticleAssetLookup::find(const QString& mediaId) const
{
    // An exact id comes before an origin. With asset b derived from a, a search for a gives b,
    // unless an asset with the id a is in the list itself.
    if (const auto it = m_byId.constFind(QStringView(mediaId)); it != m_byId.constEnd())
        return *it;
    if (const auto it = m_byOrigin.constFind(QStringView(mediaId)); it != m_byOrigin.constEnd())
        return *it;
    return nullptr;
}

const ArticleAsset* articleCover(
    const ArticleDocument& article, const ArticleAssetLookup& assets, ArticleReportBuilder& builder)
{
    // Null means either that the article has no cover or that its file is missing; only the second
    // is reported.
    if (!article.cover)
        return nullptr;
    const ArticleAsset* asset = assets.find(article.cover->mediaId);
    if (!asset)
        builder.coverUnavailable();
    return asset;
}

const ArticleAsset* articleUsableAsset(
    const ArticleAssetLookup& assets, const QString& mediaId, const std::function<bool(const MediaAttachment&)>& fits)
{
    const ArticleAsset* asset = assets.find(mediaId);
    // The null test must come first, as the others read the asset. A blank address, a file of the
    // wrong kind and a refused address all count as a missing file; reporting is left to the
    // caller.
    if (!asset || asset->url.trimmed().isEmpty() || !fits(asset->attachment) || !articleLinkAllowed(asset->url))
        return nullptr;
    return asset;
}

// Keeps the gallery's order. The items point into gallery and at the lookup's assets, so both must
// outlive the returned list.
QList<ArticleGalleryItem> articleGalleryItems(
    const ArticleGallery& gallery, const ArticleAssetLookup& assets, ArticleReportBuilder& builder)
{
    QList<ArticleGalleryItem> items;
    for (const ArticleMediaRef& ref : gallery.items) {
        if (const ArticleAsset* asset = articleUsableAsset(assets, ref.mediaId, isPhoto))
            items.append({ &ref, asset });
    }
    // With 5 photos of which 3 are usable, 2 are reported as left out. A gallery that had no
    // photos to begin with is reported as unavailable.
    if (items.isEmpty())
        builder.mediaUnavailable(ArticleBlock(gallery));
    else if (items.size() < gallery.items.size())
        builder.galleryPartial(gallery.id, gallery.items.size() - items.size());
    return items;
}

QString articleGalleryCaption(const ArticleGallery& gallery, const QList<ArticleGalleryItem>& items)
{
    QStringList parts;
    if (const auto caption = articleText(gallery.caption))
        parts.append(*caption);
    // Photos without a caption add nothing, so the separator never doubles: gallery "Trip" with
    // photos "Sea", none and "Hill" gives the three words with a dot between them.
    for (const ArticleGalleryItem& item : items) {
        const QString line = item.ref->captionLine();
        if (!line.isEmpty())
            parts.append(line);
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

ArticleRender<QString> renderSemanticHtml(const ArticleDocument& article, const ArticleAssets& assetList,
    const ArticleFieldSupport& support, const QString& network, bool placeholders)
{
    const ArticleAssetLookup assets(assetList);
    ArticleReportBuilder builder(network);
    support.reportFields(article, builder);
    if (placeholders)
        builder.degraded(QStringLiteral("media_by_hand"),
            QStringLiteral("Files cannot be handed over with the text; each shows as [Photo: ...] where you add it in ")
                + network);
    const FigureRender figures { assets, builder, placeholders };
    QStringList pieces;
    // With markers, the cover leads the body as an image block under the reserved id. Otherwise
    // articleCover only reports a missing one and adds no HTML.
    if (placeholders && article.cover)
        pieces.append(figures.figure(ArticleImage { ArticleDocument::coverId(), *article.cover }));
    else if (!placeholders)
        articleCover(article, assets, builder);
    for (const ArticleBlock& block : article.blocks) {
        // Embeds and media come back as nullopt and go on to figures. From then on html holds a
        // value in either case, so it can be read without a further check.
        std::optional<QString> html = semanticHtmlBlock(block, builder);
        if (!html)
            html = figures.figure(block);
        if (!html->isEmpty())
            pieces.append(std::move(*html));
    }
    return { pieces.join(u'\n'), builder.build() };
}

} // namespace pelmora
