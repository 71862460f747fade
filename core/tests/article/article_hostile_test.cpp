#include "article/article_ghost.h"
#include "article/article_gutenberg.h"
#include "article/article_html.h"
#include "article/article_markdown.h"
#include "article/article_renderer.h"

#include "article_fixture.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::q;

struct Renders {
    QStringList bodies;
    QList<ArticleRenderReport> reports;
};

// Every form of this helper's renderers, over the same article and assets.
Renders renderAll(const ArticleDocument& article, const ArticleAssets& assets)
{
    Renders out;
    const auto add = [&out](const ArticleRender<QString>& render) {
        out.bodies.append(render.body);
        out.reports.append(render.report);
    };
    add(renderSemanticHtml(article, assets, articleFields::micropub, q("Net")));
    add(renderSemanticHtml(article, assets, articleFields::handoff, q("Net"), true));
    add(renderGhostHtml(article, assets, std::nullopt, q("Net")));
    add(renderGutenberg(article, assets, q("Net")));
    for (const auto dialect : { ArticleMarkdownDialect::devto, ArticleMarkdownDialect::hashnode,
             ArticleMarkdownDialect::writeFreely, ArticleMarkdownDialect::commonMark })
        add(renderMarkdown(article, assets, dialect, q("Net")));
    return out;
}

TEST(ArticleHostileInput, TwentyThousandBlocks)
{
    const auto fixture = testing::loadArticleFixture(q("every_block.json"));
    ArticleDocument article = fixture.article;
    article.blocks.clear();
    while (article.blocks.size() < 20000) {
        for (const ArticleBlock& block : fixture.article.blocks) {
            Json json = block.toJson();
            json["id"] = toStd(QStringLiteral("b%1").arg(article.blocks.size()));
            article.blocks.append(ArticleBlock::fromJson(json));
        }
    }
    const Renders renders = renderAll(article, testing::uploadedAssets(fixture.media));
    for (qsizetype i = 0; i < renders.bodies.size(); ++i) {
        EXPECT_GT(renders.bodies[i].size(), 20000) << i;
        // One unknown block per copy of the fixture, each reported for its own id.
        qsizetype unknown = 0;
        for (const ArticleRenderIssue& issue : renders.reports[i].issues())
            unknown += issue.code == u"unknown_block";
        EXPECT_EQ(unknown, (article.blocks.size() + fixture.article.blocks.size() - 1) / fixture.article.blocks.size()) << i;
    }
}

TEST(ArticleHostileInput, MegabyteParagraphSurrogatesAndJoiners)
{
    const QString line = q("Fish & <chips> https://example.com/a?b=1 *stars* `ticks` --> ");
    ArticleParagraph big { q("big"), { ArticleSpan { line.repeated((1 << 20) / line.size()) } } };
    const QString lone = QString(QChar(0xDC00)) + q("mid") + QChar(0xD83D);
    ArticleParagraph odd { q("odd"),
        { ArticleSpan { q("\u200D") }, ArticleSpan { q("\u200Djoined\u200D"), { ArticleMark::bold } },
            ArticleSpan { lone, { ArticleMark::italic } }, ArticleSpan { lone } } };
    ArticleEmbed loneEmbed { q("e"), q("https://x.example/") + lone };
    ArticleDocument article;
    article.blocks = { big, odd, loneEmbed };
    const Renders renders = renderAll(article, {});
    for (qsizetype i = 0; i < renders.bodies.size(); ++i) {
        EXPECT_GT(renders.bodies[i].size(), 1 << 20) << i;
        EXPECT_TRUE(renders.bodies[i].contains(q("joined"))) << i;
    }
    // A lone half of a pair cannot be UTF-8: in a block attribute it is "?", as everywhere the JSON is written.
    EXPECT_TRUE(renders.bodies[3].contains(q("{\"url\":\"https://x.example/?mid?\"}"))) << renders.bodies[3].right(300).toStdString();
}

TEST(ArticleHostileInput, MediaWithoutAnAddressAreReportedNotWritten)
{
    MediaAttachment photo;
    photo.id = q("p");
    photo.mimeType = q("image/png");
    ArticleAssets assets { { { photo, q("  "), Json(1), Json::object() } } };
    ArticleDocument article;
    article.blocks = { ArticleImage { q("i"), { q("p") } } };
    const Renders renders = renderAll(article, assets);
    for (qsizetype i = 0; i < renders.bodies.size(); ++i) {
        if (i == 1)
            continue; // the hand-off writes a placeholder the person fills in
        EXPECT_EQ(renders.bodies[i], QString()) << i;
        ASSERT_EQ(renders.reports[i].issues().size(), 1) << i;
        EXPECT_EQ(renders.reports[i].issues()[0].code, q("media_unavailable")) << i;
    }
}

TEST(ArticleHostileInput, DeeplyNestedListsReadAsOneBlockLeftOut)
{
    std::string nested = "\"x\"";
    for (int i = 0; i < 50; ++i)
        nested = "[" + nested + "]";
    const Json json = decodeJson(R"({"blocks": [{"id": "l", "type": "list", "items": )" + nested + "}]}", q("an article"));
    const ArticleDocument article = ArticleDocument::fromJson(json);
    ASSERT_EQ(article.blocks.size(), 1);
    const Renders renders = renderAll(article, {});
    for (qsizetype i = 0; i < renders.bodies.size(); ++i) {
        EXPECT_EQ(renders.bodies[i], QString()) << i;
        EXPECT_EQ(renders.reports[i].issues().size(), i == 1 ? 2 : 1) << i; // the hand-off adds media_by_hand
        EXPECT_EQ(renders.reports[i].forBlock(q("l"))[0].code, q("unknown_block")) << i;
    }
}

TEST(ArticleAssetLookup, FindsWhatTheAssetListFinds)
{
    MediaList media;
    for (const auto& [id, from] : { std::pair { "a", "" }, { "b", "a" }, { "c", "x" }, { "a", "" }, { "d", "x" } }) {
        MediaAttachment m;
        m.id = q(id);
        if (*from)
            m.derivedFrom = q(from);
        media.append(m);
    }
    const ArticleAssets assets = ArticleAssets::placeholders(media);
    const ArticleAssetLookup lookup(assets);
    for (const char* id : { "a", "b", "c", "d", "x", "y", "" })
        EXPECT_EQ(lookup.find(q(id)), assets.find(q(id))) << id;
}

} // namespace
} // namespace pelmora
