/*
 * Turns one article into the body or the loss report of a chosen format, through two routes.
 * Reports go through a table of renderers: ArticleRenderer::report finds the format's entry, whose
 * built-in function leads to the static renderReport, and that falls back on render when the
 * format has no report function of its own. Hand-offs skip the table and call the HTML and
 * Markdown renderers directly. ArticleReportMemo sits above the reports and keeps them between
 * rounds of previews, so it is the one part here whose state changes from call to call.
 */
#include "article/article_renderer.h"

#include "article/article_ghost.h"
#include "article/article_gutenberg.h"
#include "article/article_html.h"
#include "article/article_markdown.h"
#include "article/article_npf.h"
#include "article/article_portable_text.h"
#include "article/article_x.h"

#include <functional>
#include <stdexcept>

namespace pelmora {

namespace {

using ReportFunction = std::function<ArticleRenderReport(
    const ArticleDocument&, const ArticleAssets&, const std::optional<QString>&, const QString&)>;
using PlaceholderReportFunction = std::function<ArticleRenderReport(
    const ArticleDocument&, const MediaList&, const std::optional<QString>&, const QString&)>;

// A format's renderer as the reports see it: the render, keeping only its report; with placeholder assets,
// the format's own way to find that report from the attachments where it has one.
class FunctionRenderer final : public ArticleFormatRenderer {
public:
    // The second function may be left empty, and placeholderReport then takes the general route.
    // The first is needed, since calling an empty std::function throws std::bad_function_call.
    explicit FunctionRenderer(ReportFunction function, PlaceholderReportFunction placeholderFunction = {})
        : m_function(std::move(function))
        , m_placeholderFunction(std::move(placeholderFunction))
    { }

    ArticleRenderReport report(const ArticleDocument& article, const ArticleAssets& assets,
        const std::optional<QString>& excerptOverride, const QString& network) const override
    {
        return m_function(article, assets, excerptOverride, network);
    }

    ArticleRenderReport placeholderReport(const ArticleDocument& article, const MediaList& media,
        const std::optional<QString>& excerptOverride, const QString& network) const override
    {
        if (m_placeholderFunction)
            return m_placeholderFunction(article, media, excerptOverride, network);
        // The qualified name calls the base version, which makes placeholder assets and comes back
        // through the virtual report() to m_function. Unqualified, this call would recurse without
        // end.
        return ArticleFormatRenderer::placeholderReport(article, media, excerptOverride, network);
    }

private:
    ReportFunction m_function;
    PlaceholderReportFunction m_placeholderFunction;
};

std::shared_ptr<const ArticleFormatRenderer> renderer(
    ReportFunction function, PlaceholderReportFunction placeholderFunction = {})
{
    return std::make_shared<FunctionRenderer>(std::move(function), std::move(placeholderFunction));
}

// Builds the table from the names of the enum, so a format listed there gets an entry without a
// change here. It must also have a case in render or a branch in renderReport, or its entry throws
// when asked for a report.
ArticleFormatRenderers makeBuiltInRenderers()
{
    ArticleFormatRenderers renderers;
    for (const auto& entry : enumNames<ArticleFormat>) {
        // The lambda outlives the loop, so it captures this copy of the format by value.
        const ArticleFormat served = entry.value;
        renderers.insert(served,
            renderer(
                [served](const ArticleDocument& article, const ArticleAssets& assets,
                    const std::optional<QString>& excerptOverride, const QString& network) {
                    return ArticleRenderer::renderReport(article, served, assets, excerptOverride, network);
                },
                served == ArticleFormat::xArticle ? PlaceholderReportFunction(
                    [](const ArticleDocument& article, const MediaList& media, const std::optional<QString>&,
                        const QString& network) { return reportXArticleWithPlaceholders(article, media, network); })
                                                  : PlaceholderReportFunction()));
    }
    return renderers;
}

template<typename Body> ArticleRender<ArticleBody> asBody(ArticleRender<Body>&& render)
{
    return { ArticleBody(std::move(render.body)), std::move(render.report) };
}

// A body the renderer wrote as JSON text, as the document it is.
ArticleRender<ArticleBody> asJsonBody(ArticleRender<std::string>&& render)
{
    // The parse throws if the text is not valid JSON, so a malformed body never leaves here as a
    // document.
    return { ArticleBody(Json::parse(render.body)), std::move(render.report) };
}

// The name a medium goes by in the text copy's markers.
QString handoffName(const ArticleMediaRef& ref, const ArticleAssets& assets)
{
    // The file name wins over the caption, and a medium with neither is called "file": a photo
    // gives "[Photo: beach.jpg]", else "[Photo: At the beach]", else "[Photo: file]".
    if (const ArticleAsset* asset = assets.find(ref.mediaId))
        if (const auto name = articleText(asset->attachment.fileName))
            return *name;
    if (const auto caption = articleText(ref.caption))
        return *caption;
    return QStringLiteral("file");
}

ArticleBlock handoffMarker(
    const QString& id, const QString& kind, const ArticleMediaRef& ref, const ArticleAssets& assets)
{
    // The two-argument arg() fills both places in one pass, so a file name that itself holds "%1"
    // is left as it is. Two chained calls would replace it.
    return ArticleParagraph::plain(id, QStringLiteral("[%1: %2]").arg(kind, handoffName(ref, assets)));
}

// The article's blocks with every medium (and the cover) as a "[Photo: name]" style marker; a medium whose
// file is not in the post gets none, as nobody could add it.
ArticleBlocks handoffTextBlocks(const ArticleDocument& article, const ArticleAssets& assets)
{
    ArticleBlocks blocks;
    const auto marker = [&](const QString& id, const QString& kind, const ArticleMediaRef& ref) {
        if (assets.find(ref.mediaId))
            blocks.append(handoffMarker(id, kind, ref, assets));
    };
    // The cover becomes the first block, as the caller clears the cover field of the copy these
    // blocks go into.
    if (article.cover)
        marker(ArticleDocument::coverId(), QStringLiteral("Photo"), *article.cover);
    for (const ArticleBlock& block : article.blocks) {
        if (const auto* photo = block.as<ArticleImage>()) {
            marker(photo->id, QStringLiteral("Photo"), photo->media);
        } else if (const auto* video = block.as<ArticleVideo>()) {
            marker(video->id, QStringLiteral("Video"), video->media);
        } else if (const auto* sound = block.as<ArticleAudio>()) {
            marker(sound->id, QStringLiteral("Sound"), sound->media);
        } else if (const auto* gallery = block.as<ArticleGallery>()) {
            // A gallery stays one block under its own id, with one marker a line. With three
            // photos of which two are in the post, it is one paragraph of two lines; with none in
            // the post it disappears.
            QStringList markers;
            for (const ArticleMediaRef& item : gallery->items)
                if (assets.find(item.mediaId))
                    markers.append(QStringLiteral("[Photo: %1]").arg(handoffName(item, assets)));
            if (!markers.isEmpty())
                blocks.append(ArticleParagraph::plain(gallery->id, markers.join(QLatin1Char('\n'))));
        } else {
            blocks.append(block);
        }
    }
    return blocks;
}

} // namespace

ArticleFormatRenderers ArticleRenderer::builtInRenderers()
{
    // Validation makes a renderer for every change: the table is made once and shared.
    static const ArticleFormatRenderers renderers = makeBuiltInRenderers();
    return renderers;
}

ArticleRenderReport ArticleRenderer::report(const ArticleDocument& article, ArticleFormat format,
    const std::optional<QString>& excerptOverride, const MediaList& media, const QString& network) const
{
    const auto it = m_renderers.constFind(format);
    // An entry holding a null pointer counts as missing, since a caller may pass its own table to
    // the constructor.
    if (it == m_renderers.constEnd() || !*it)
        throw std::logic_error("No article renderer is registered for the format " + std::string(enumNameView(format)));
    return (*it)->placeholderReport(article, media, excerptOverride, network);
}

ArticleRender<ArticleBody> ArticleRenderer::render(const ArticleDocument& article, ArticleFormat format,
    const ArticleAssets& assets, const std::optional<QString>& excerptOverride, const QString& network)
{
    // Reports and previews play no part in the real title, so the formats that need one get a fixed one.
    const QString title = QStringLiteral("Title");
    // The switch has no default, so a compiler with that warning on can point out a new format.
    // The throw after it catches a value outside the enum.
    switch (format) {
    case ArticleFormat::gutenberg:
        return asBody(renderGutenberg(article, assets, network));
    case ArticleFormat::ghostHtml:
        return asBody(renderGhostHtml(article, assets, excerptOverride, network));
    case ArticleFormat::portableText:
        return asJsonBody(renderPortableText(article, assets, QStringLiteral("k"), network));
    case ArticleFormat::devtoMarkdown:
        return asBody(renderMarkdown(article, assets, ArticleMarkdownDialect::devto, network, excerptOverride));
    case ArticleFormat::hashnodeMarkdown:
        return asBody(renderMarkdown(article, assets, ArticleMarkdownDialect::hashnode, network));
    case ArticleFormat::writeFreelyMarkdown:
        return asBody(renderMarkdown(article, assets, ArticleMarkdownDialect::writeFreely, network, std::nullopt, {}));
    case ArticleFormat::micropubHtml:
        return asBody(renderSemanticHtml(article, assets, articleFields::micropub, network));
    case ArticleFormat::tumblrNpf:
        return asBody(renderNpf(article, assets, network, title));
    case ArticleFormat::handoffHtml:
        // These are the arguments handoff() uses for its HTML, so a hand-off report describes the
        // same render as the text the person gets.
        return asBody(renderSemanticHtml(article, assets, articleFields::handoff, network, true));
    case ArticleFormat::xArticle:
        return asJsonBody(renderXArticle(article, assets, network, title));
    }
    throw std::logic_error("No article renderer serves the format " + std::to_string(static_cast<int>(format)));
}

ArticleRenderReport ArticleRenderer::renderReport(const ArticleDocument& article, ArticleFormat format,
    const ArticleAssets& assets, const std::optional<QString>& excerptOverride, const QString& network)
{
    // The title matches the fixed one in render, so both work from the same input.
    if (format == ArticleFormat::tumblrNpf)
        return reportNpf(article, assets, network, QStringLiteral("Title"));
    if (format == ArticleFormat::xArticle)
        return reportXArticle(article, assets, network);
    if (format == ArticleFormat::portableText)
        return reportPortableText(article, assets, network);
    return render(article, format, assets, excerptOverride, network).report;
}

ArticleRenderReport ArticleRenderer::reportFor(
    const PostVariant& variant, const PlatformDescriptor& descriptor, PlatformTier tier) const
{
    std::optional<ArticleFormat> format = descriptor.articleFormat;
    // Only a network that has an article format is switched to hand-off HTML. One without a format
    // stays without, and gets the empty report below.
    if (tier == PlatformTier::handoff && format)
        format = ArticleFormat::handoffHtml;
    if (!variant.article || !format)
        return {};
    // The excerpt is looked up for the final format. A DEV hand-off account therefore passes none,
    // even when its options hold a "description".
    return report(*variant.article, *format, excerptOption(variant.extra, *format), variant.media, descriptor.name);
}

namespace {

// Order counts: the same two attachments swapped are different media. Look-ups take the first
// match and placeholders go by position, so a report may depend on the order.
bool sameMedia(const MediaList& a, const MediaList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a[i].hasSameFields(b[i]))
            return false;
    }
    return true;
}

} // namespace

ArticleRenderReport ArticleReportMemo::reportFor(
    const PostVariant& variant, const PlatformDescriptor& descriptor, PlatformTier tier)
{
    // The format is chosen by the same steps as in ArticleRenderer::reportFor and must stay in
    // step with them, or the memo's answers would differ from the renderer's.
    std::optional<ArticleFormat> format = descriptor.articleFormat;
    if (tier == PlatformTier::handoff && format)
        format = ArticleFormat::handoffHtml;
    if (!variant.article || !format)
        return {};
    // A name no network has and no message holds otherwise (a noncharacter, never exchanged as text).
    static const QString stand = QStringLiteral("\uFDD0network\uFDD0");
    const std::optional<QString> excerpt = ArticleRenderer::excerptOption(variant.extra, *format);
    for (Entry& entry : m_entries) {
        // The article is compared last, so an entry that differs in format, excerpt or media is
        // passed over without walking its text.
        if (entry.format == *format && entry.excerpt == excerpt && sameMedia(entry.media, variant.media)
            && entry.article == *variant.article) {
            entry.used = true;
            return entry.report.naming(stand, descriptor.name);
        }
    }
    // A new entry starts as used, so it survives the next call of nextRound. The render uses the
    // built-in table, whatever table other renderers were given.
    Entry entry { *variant.article, *format, excerpt, variant.media,
        ArticleRenderer().report(*variant.article, *format, excerpt, variant.media, stand) };
    m_entries.append(entry);
    return entry.report.naming(stand, descriptor.name);
}

void ArticleReportMemo::nextRound()
{
    // Removal comes before the reset; the other way round every entry would go. A report made in
    // round one survives the first call with its flag cleared, and if round two does not ask for
    // it, the second call removes it.
    m_entries.removeIf([](const Entry& entry) { return !entry.used; });
    for (Entry& entry : m_entries)
        entry.used = false;
}

ArticleHandoff ArticleRenderer::handoff(const ArticleDocument& article, const MediaList& media, const QString& network)
{
    const ArticleAssets assets = ArticleAssets::placeholders(media);
    ArticleRender<QString> html = renderSemanticHtml(article, assets, articleFields::handoff, network, true);
    // The HTML is rendered from the article itself, but the Markdown from a copy whose media
    // blocks are already marker paragraphs. That is why the Markdown render can do with empty
    // assets.
    const ArticleDocument textCopy
        = article.copyWith(ArticleDocumentChanges { .blocks = handoffTextBlocks(article, assets), .clearCover = true });
    QString markdown = renderMarkdown(textCopy, ArticleAssets {}, ArticleMarkdownDialect::commonMark, network).body;
    // Only the HTML's report is handed on; the Markdown render's was dropped above, where just its
    // body is kept.
    return { std::move(html.body), std::move(markdown), std::move(html.report) };
}

std::optional<QString> ArticleRenderer::excerptOption(const Json& options, ArticleFormat format)
{
    std::string_view key;
    switch (format) {
    case ArticleFormat::devtoMarkdown:
        key = "description";
        break;
    case ArticleFormat::gutenberg:
    case ArticleFormat::ghostHtml:
    case ArticleFormat::portableText:
        key = "excerpt";
        break;
    case ArticleFormat::hashnodeMarkdown:
    case ArticleFormat::writeFreelyMarkdown:
    case ArticleFormat::micropubHtml:
    case ArticleFormat::tumblrNpf:
    case ArticleFormat::handoffHtml:
    case ArticleFormat::xArticle:
        return std::nullopt;
    }
    if (!options.is_object())
        return std::nullopt;
    const auto it = options.find(key);
    // The type is checked before get_ref, which throws on a value that is not a string. An excerpt
    // of 5 or null therefore counts as not set.
    if (it == options.end() || !it->is_string())
        return std::nullopt;
    return trimmedOrNone(toQString(it->get_ref<const std::string&>()));
}

} // namespace pelmora
