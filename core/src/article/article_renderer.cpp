#include "article/article_renderer.h"

#include <stdexcept>

namespace pelmora {

ArticleFormatRenderers ArticleRenderer::builtInRenderers()
{
    return {};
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
