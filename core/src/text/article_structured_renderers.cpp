#include "text/article_structured_renderers.h"

#include "text/article_npf.h"
#include "text/article_portable_text.h"
#include "text/article_x.h"

namespace pelmora {

namespace {

class NpfRenderer final : public ArticleFormatRenderer {
public:
    ArticleRenderReport report(const ArticleDocument& article, const ArticleAssets& assets,
        const std::optional<QString>& /*excerptOverride*/, const QString& network) const override
    {
        return renderNpf(article, assets, network, std::nullopt).report;
    }
};

class XArticleRenderer final : public ArticleFormatRenderer {
public:
    ArticleRenderReport report(const ArticleDocument& article, const ArticleAssets& assets,
        const std::optional<QString>& /*excerptOverride*/, const QString& network) const override
    {
        return renderXArticle(article, assets, network, QString()).report;
    }
};

class PortableTextRenderer final : public ArticleFormatRenderer {
public:
    ArticleRenderReport report(const ArticleDocument& article, const ArticleAssets& assets,
        const std::optional<QString>& /*excerptOverride*/, const QString& network) const override
    {
        return renderPortableText(article, assets, QStringLiteral("k"), network).report;
    }
};

} // namespace

ArticleFormatRenderers withStructuredRenderers(ArticleFormatRenderers renderers)
{
    renderers.insert(ArticleFormat::tumblrNpf, std::make_shared<NpfRenderer>());
    renderers.insert(ArticleFormat::xArticle, std::make_shared<XArticleRenderer>());
    renderers.insert(ArticleFormat::portableText, std::make_shared<PortableTextRenderer>());
    return renderers;
}

} // namespace pelmora
