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

// A format's renderer as the reports see it: the render, keeping only its report.
class FunctionRenderer final : public ArticleFormatRenderer {
public:
    explicit FunctionRenderer(ReportFunction function)
        : m_function(std::move(function))
    { }

    ArticleRenderReport report(const ArticleDocument& article, const ArticleAssets& assets,
        const std::optional<QString>& excerptOverride, const QString& network) const override
    {
        return m_function(article, assets, excerptOverride, network);
    }

private:
    ReportFunction m_function;
};

std::shared_ptr<const ArticleFormatRenderer> renderer(ReportFunction function)
{
    return std::make_shared<FunctionRenderer>(std::move(function));
}

} // namespace

ArticleFormatRenderers ArticleRenderer::builtInRenderers()
{
    ArticleFormatRenderers renderers;
    renderers.insert(ArticleFormat::gutenberg,
        renderer([](const ArticleDocument& article, const ArticleAssets& assets, const std::optional<QString>&,
                     const QString& network) { return renderGutenberg(article, assets, network).report; }));
    renderers.insert(ArticleFormat::ghostHtml,
        renderer([](const ArticleDocument& article, const ArticleAssets& assets,
                     const std::optional<QString>& excerptOverride, const QString& network) {
            return renderGhostHtml(article, assets, excerptOverride, network).report;
        }));
    renderers.insert(ArticleFormat::micropubHtml,
        renderer([](const ArticleDocument& article, const ArticleAssets& assets, const std::optional<QString>&,
                     const QString& network) {
            return renderSemanticHtml(article, assets, articleFields::micropub, network).report;
        }));
    renderers.insert(ArticleFormat::handoffHtml,
        renderer([](const ArticleDocument& article, const ArticleAssets& assets, const std::optional<QString>&,
                     const QString& network) {
            return renderSemanticHtml(article, assets, articleFields::handoff, network, true).report;
        }));
    renderers.insert(ArticleFormat::tumblrNpf,
        renderer([](const ArticleDocument& article, const ArticleAssets& assets, const std::optional<QString>&,
                     const QString& network) { return renderNpf(article, assets, network, std::nullopt).report; }));
    renderers.insert(ArticleFormat::xArticle,
        renderer([](const ArticleDocument& article, const ArticleAssets& assets, const std::optional<QString>&,
                     const QString& network) { return renderXArticle(article, assets, network, QString()).report; }));
    renderers.insert(ArticleFormat::portableText,
        renderer([](const ArticleDocument& article, const ArticleAssets& assets, const std::optional<QString>&,
                     const QString& network) {
            return renderPortableText(article, assets, QStringLiteral("k"), network).report;
        }));
    for (const auto& [format, dialect] : { std::pair { ArticleFormat::devtoMarkdown, ArticleMarkdownDialect::devto },
             std::pair { ArticleFormat::hashnodeMarkdown, ArticleMarkdownDialect::hashnode },
             std::pair { ArticleFormat::writeFreelyMarkdown, ArticleMarkdownDialect::writeFreely } }) {
        renderers.insert(format,
            // Clang before 16 cannot capture a structured binding: the dialect is captured by a copy.
            renderer([dialect = dialect](const ArticleDocument& article, const ArticleAssets& assets,
                         const std::optional<QString>& excerptOverride, const QString& network) {
                return renderMarkdown(article, assets, dialect, network, excerptOverride).report;
            }));
    }
    return renderers;
}

ArticleRenderReport ArticleRenderer::report(const ArticleDocument& article, ArticleFormat format,
    const std::optional<QString>& excerptOverride, const MediaList& media, const QString& network) const
{
    const auto it = m_renderers.constFind(format);
    if (it == m_renderers.constEnd() || !*it)
        throw std::logic_error("No article renderer is registered for the format " + std::string(enumNameView(format)));
    return (*it)->report(article, ArticleAssets::placeholders(media), excerptOverride, network);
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
    if (it == options.end() || !it->is_string())
        return std::nullopt;
    return trimmedOrNone(toQString(it->get_ref<const std::string&>()));
}

} // namespace pelmora
