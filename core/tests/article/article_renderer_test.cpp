#include "article/article_renderer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

TEST(ArticleRenderer, ExcerptOptionByFormat)
{
    const Json options = Json::parse(R"({"description": "  For DEV  ", "excerpt": "For blogs\n"})");
    struct Case {
        ArticleFormat format;
        std::optional<QString> excerpt;
    };
    const Case cases[] = {
        { ArticleFormat::devtoMarkdown, QStringLiteral("For DEV") },
        { ArticleFormat::gutenberg, QStringLiteral("For blogs") },
        { ArticleFormat::ghostHtml, QStringLiteral("For blogs") },
        { ArticleFormat::portableText, QStringLiteral("For blogs") },
        { ArticleFormat::hashnodeMarkdown, std::nullopt },
        { ArticleFormat::writeFreelyMarkdown, std::nullopt },
        { ArticleFormat::micropubHtml, std::nullopt },
        { ArticleFormat::tumblrNpf, std::nullopt },
        { ArticleFormat::handoffHtml, std::nullopt },
        { ArticleFormat::xArticle, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArticleRenderer::excerptOption(options, c.format), c.excerpt) << enumNameView(c.format);
}

TEST(ArticleRenderer, ExcerptOptionIgnoresWhatIsNotAText)
{
    for (const char* options : { R"({"description": 42})", R"({"description": "  \t "})", R"({"description": null})",
             R"({"description": ["a"]})", R"({"excerpt": "only for the blogs"})", R"({})", R"([])", R"(null)" }) {
        EXPECT_EQ(ArticleRenderer::excerptOption(Json::parse(options), ArticleFormat::devtoMarkdown), std::nullopt)
            << options;
    }
}

TEST(ArticleRenderReport, TurnsIntoTheTargetsIssuesInOrder)
{
    ArticleReportBuilder builder(QStringLiteral("Ghost"));
    builder.degraded(
        QStringLiteral("inline_code"), QStringLiteral("Ghost shows inline code as plain text."), QStringLiteral("b1"));
    builder.dropped(QStringLiteral("slug"), QStringLiteral("Ghost has no address ending."), {}, QStringLiteral("slug"));
    // The same problem again in the same block is reported once.
    builder.degraded(
        QStringLiteral("inline_code"), QStringLiteral("Ghost shows inline code as plain text."), QStringLiteral("b1"));
    builder.dropped(
        QStringLiteral("embed_as_link"), QStringLiteral("Ghost gets the embed as a link."), QStringLiteral("b2"));
    const ArticleRenderReport report = builder.build();

    ASSERT_EQ(report.issues().size(), 3);
    EXPECT_EQ(report.forBlock(QStringLiteral("b1")).size(), 1);
    EXPECT_EQ(report.dropped().size(), 2);
    EXPECT_EQ(report.degraded().size(), 1);
    EXPECT_EQ(report.issues()[1].toString(),
        QStringLiteral("ArticleRenderIssue(dropped slug slug: Ghost has no address ending.)"));
    EXPECT_EQ(toString(ArticleRenderOutcome::dropped), QStringLiteral("ArticleRenderOutcome.dropped"));

    const ValidationIssues issues = report.toValidationIssues();
    const ValidationIssues expected = {
        { IssueSeverity::info, QStringLiteral("article.inline_code"),
            QStringLiteral("Ghost shows inline code as plain text."), QStringLiteral("article") },
        { IssueSeverity::warning, QStringLiteral("article.slug"), QStringLiteral("Ghost has no address ending."),
            QStringLiteral("article") },
        { IssueSeverity::warning, QStringLiteral("article.embed_as_link"),
            QStringLiteral("Ghost gets the embed as a link."), QStringLiteral("article") },
    };
    EXPECT_EQ(issues, expected);
    EXPECT_TRUE(ArticleRenderReport().toValidationIssues().isEmpty());
}

// A stand-in renderer that reports the assets and the excerpt it was given.
class EchoRenderer : public ArticleFormatRenderer {
public:
    ArticleRenderReport report(const ArticleDocument&, const ArticleAssets& assets,
        const std::optional<QString>& excerptOverride, const QString& network) const override
    {
        ArticleReportBuilder builder(network);
        for (const ArticleAsset& asset : assets.assets)
            builder.degraded(QStringLiteral("asset"), QString::fromStdString(asset.remoteId.dump()));
        builder.dropped(QStringLiteral("excerpt"), excerptOverride.value_or(QStringLiteral("none")));
        return builder.build();
    }
};

TEST(ArticleRenderer, ReportsThroughTheFormatsRendererWithPlaceholderAssets)
{
    const ArticleRenderer none { ArticleFormatRenderers {} };
    EXPECT_FALSE(none.renders(ArticleFormat::ghostHtml));
    EXPECT_THROW(none.report({}, ArticleFormat::ghostHtml, {}, {}, QStringLiteral("Ghost")), std::logic_error);

    const ArticleRenderer renderer({ { ArticleFormat::ghostHtml, std::make_shared<EchoRenderer>() } });
    MediaAttachment a, b;
    a.id = QStringLiteral("a");
    a.mimeType = QStringLiteral("image/png");
    b.id = QStringLiteral("b");
    b.mimeType = QStringLiteral("image/jpeg");
    const ArticleRenderReport report
        = renderer.report({}, ArticleFormat::ghostHtml, QStringLiteral("Short"), { a, b }, QStringLiteral("Ghost"));
    ASSERT_EQ(report.issues().size(), 3);
    EXPECT_EQ(report.issues()[0].message, QStringLiteral("1"));
    EXPECT_EQ(report.issues()[1].message, QStringLiteral("2"));
    EXPECT_EQ(report.issues()[2].message, QStringLiteral("Short"));
    EXPECT_THROW(renderer.report({}, ArticleFormat::gutenberg, {}, {}, QStringLiteral("Blog")), std::logic_error);
}

} // namespace
} // namespace pelmora
