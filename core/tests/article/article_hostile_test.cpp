#include "article/article_ghost.h"
#include "article/article_gutenberg.h"
#include "article/article_html.h"
#include "article/article_markdown.h"
#include "article/article_renderer.h"

#include "article_fixture.h"

#include <QSet>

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

// The fixture's blocks copied, each copy with new ids, until the article holds 20,000 blocks or more.
ArticleDocument twentyThousandBlocks(const ArticleDocument& fixture)
{
    ArticleDocument article = fixture;
    article.blocks.clear();
    while (article.blocks.size() < 20000) {
        for (const ArticleBlock& block : fixture.blocks) {
            Json json = block.toJson();
            json["id"] = toStd(QStringLiteral("b%1").arg(article.blocks.size()));
            article.blocks.append(ArticleBlock::fromJson(json));
        }
    }
    return article;
}

// A paragraph of a megabyte, spans of joiners and lone surrogates, and an embed whose address holds one.
ArticleDocument megabyteParagraphSurrogatesAndJoiners()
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
    return article;
}

// A photo whose upload has no address.
std::pair<ArticleDocument, ArticleAssets> mediaWithoutAnAddress()
{
    MediaAttachment photo;
    photo.id = q("p");
    photo.mimeType = q("image/png");
    ArticleAssets assets { { { photo, q("  "), Json(1), Json::object() } } };
    ArticleDocument article;
    article.blocks = { ArticleImage { q("i"), { q("p") } } };
    return { article, assets };
}

// What X Articles and Portable Text lose besides the fixture's losses: inline code in a block left without
// text, an X post with a caption, a gallery missing a file, a video and a sound whose file is a photo, and a
// cover whose file is not there.
ArticleDocument structuredLosses()
{
    ArticleDocument article;
    article.cover = ArticleMediaRef { q("m-none") };
    article.blocks = {
        ArticleParagraph { q("empty-code"), { ArticleSpan { q(""), { ArticleMark::code } } } },
        ArticleList { q("code-item"),
            { { ArticleSpan { q("see https://example.com/x") }, ArticleSpan { q("f()"), { ArticleMark::code } } } },
            true, 0 },
        ArticleEmbed { q("x-post"), q(" https://x.com/someone/status/123?s=20 "), q(" Said so ") },
        ArticleGallery { q("partial"),
            { ArticleMediaRef { q("m-photo"), q("North") }, ArticleMediaRef { q("m-none") } }, q("Two views") },
        ArticleVideo { q("video-photo"), { q("m-photo") } },
        ArticleAudio { q("sound-photo"), { q("m-photo") } },
    };
    return article;
}

// Lines at the edges of the NPF block limit and of what counts as inline code in them.
ArticleDocument npfLineEdges()
{
    const QString full(4095, u'a');
    ArticleDocument article;
    article.blocks = {
        // A surrogate pair split between two spans is one character of the line: 4,096 in all.
        ArticleParagraph { q("pair-across-spans"),
            { ArticleSpan { full + QChar(0xD83D) }, ArticleSpan { QString(QChar(0xDE00)), { ArticleMark::bold } } } },
        ArticleParagraph { q("one-over"), { ArticleSpan { full + q("ab") } } },
        // The code span gives the first line no text of its own.
        ArticleParagraph {
            q("empty-code-piece"), { ArticleSpan { q("x") }, ArticleSpan { q("\n"), { ArticleMark::code } } } },
        ArticleParagraph { q("blank-code"), { ArticleSpan { q(" \t\u00A0"), { ArticleMark::code } } } },
        ArticleParagraph { q("code-second-line"), { ArticleSpan { q("x\ny"), { ArticleMark::code } } } },
        // A list item is one line however many breaks it holds.
        ArticleList { q("item-joined"), { { ArticleSpan { QString(3000, u'a') + u'\n' + QString(1500, u'b') } } } },
        ArticleQuote { q("quote"), { ArticleSpan { q("https://example.com/") + full } }, q("`cited`") },
    };
    return article;
}

// One list whose items nest 50 deep, read from JSON.
ArticleDocument deeplyNestedList()
{
    std::string nested = "\"x\"";
    for (int i = 0; i < 50; ++i)
        nested = "[" + nested + "]";
    const Json json
        = decodeJson(R"({"blocks": [{"id": "l", "type": "list", "items": )" + nested + "}]}", q("an article"));
    return ArticleDocument::fromJson(json);
}

TEST(ArticleHostileInput, TwentyThousandBlocks)
{
    const auto fixture = testing::loadArticleFixture(q("every_block.json"));
    const ArticleDocument article = twentyThousandBlocks(fixture.article);
    const Renders renders = renderAll(article, testing::uploadedAssets(fixture.media));
    for (qsizetype i = 0; i < renders.bodies.size(); ++i) {
        EXPECT_GT(renders.bodies[i].size(), 20000) << i;
        // One unknown block per copy of the fixture, each reported for its own id.
        qsizetype unknown = 0;
        for (const ArticleRenderIssue& issue : renders.reports[i].issues())
            unknown += issue.code == u"unknown_block";
        EXPECT_EQ(unknown, (article.blocks.size() + fixture.article.blocks.size() - 1) / fixture.article.blocks.size())
            << i;
    }
}

TEST(ArticleHostileInput, MegabyteParagraphSurrogatesAndJoiners)
{
    const Renders renders = renderAll(megabyteParagraphSurrogatesAndJoiners(), {});
    for (qsizetype i = 0; i < renders.bodies.size(); ++i) {
        EXPECT_GT(renders.bodies[i].size(), 1 << 20) << i;
        EXPECT_TRUE(renders.bodies[i].contains(q("joined"))) << i;
    }
    // A lone half of a pair cannot be UTF-8: in a block attribute it is "?", as everywhere the JSON is written.
    EXPECT_TRUE(renders.bodies[3].contains(q("{\"url\":\"https://x.example/?mid?\"}")))
        << renders.bodies[3].right(300).toStdString();
}

TEST(ArticleHostileInput, MediaWithoutAnAddressAreReportedNotWritten)
{
    const auto [article, assets] = mediaWithoutAnAddress();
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
    const ArticleDocument article = deeplyNestedList();
    ASSERT_EQ(article.blocks.size(), 1);
    const Renders renders = renderAll(article, {});
    for (qsizetype i = 0; i < renders.bodies.size(); ++i) {
        EXPECT_EQ(renders.bodies[i], QString()) << i;
        EXPECT_EQ(renders.reports[i].issues().size(), i == 1 ? 2 : 1) << i; // the hand-off adds media_by_hand
        EXPECT_EQ(renders.reports[i].forBlock(q("l"))[0].code, q("unknown_block")) << i;
    }
}

// The report validation asks for on every change is the report of the full render, for every form, over the
// fixture with every block kind (as uploaded, as placeholders, and past the photo cap), the hostile inputs and
// what X Articles and Portable Text lose beyond the fixture.
TEST(ArticleRenderReport, ReportWithoutTheBodyIsTheReportOfTheRender)
{
    const auto fixture = testing::loadArticleFixture(q("every_block.json"));
    const auto [noAddress, noAddressAssets] = mediaWithoutAnAddress();
    ArticleDocument manyPhotos = fixture.article;
    ArticleGallery gallery { q("g"), {} };
    MediaList photos;
    for (int i = 0; i < 40; ++i) {
        MediaAttachment photo;
        photo.id = QStringLiteral("p%1").arg(i);
        photo.mimeType = q("image/jpeg");
        photos.append(photo);
        gallery.items.append(ArticleMediaRef { photo.id });
    }
    manyPhotos.blocks.append(gallery);
    manyPhotos.blocks.append(ArticleImage { q("after"), { q("p0") } });
    const struct {
        const char* name;
        ArticleDocument article;
        ArticleAssets assets;
    } cases[] = {
        { "every block uploaded", fixture.article, testing::uploadedAssets(fixture.media) },
        { "every block as placeholders", fixture.article, ArticleAssets::placeholders(fixture.media) },
        { "every block without files", fixture.article, {} },
        { "past the photo cap", manyPhotos, testing::uploadedAssets(fixture.media + photos) },
        { "twenty thousand blocks", twentyThousandBlocks(fixture.article), testing::uploadedAssets(fixture.media) },
        { "megabyte paragraph", megabyteParagraphSurrogatesAndJoiners(), {} },
        { "media without an address", noAddress, noAddressAssets },
        { "deeply nested list", deeplyNestedList(), {} },
        { "structured losses", structuredLosses(), testing::uploadedAssets(fixture.media) },
        { "NPF line edges", npfLineEdges(), {} },
    };
    for (const auto& c : cases) {
        for (const auto& entry : enumNames<ArticleFormat>) {
            // The excerpt set in the options changes the field checks only: one case is enough for it.
            QList<std::optional<QString>> excerpts { std::nullopt };
            if (&c == &cases[0])
                excerpts.append(q("Set"));
            for (const std::optional<QString>& excerpt : excerpts) {
                const ArticleRenderReport cheap
                    = ArticleRenderer::renderReport(c.article, entry.value, c.assets, excerpt, q("Net"));
                const ArticleRenderReport full
                    = ArticleRenderer::render(c.article, entry.value, c.assets, excerpt, q("Net")).report;
                EXPECT_EQ(cheap.issues(), full.issues()) << c.name << " " << entry.name;
            }
        }
    }
    // The cases reach what the reports without a body find on their own: for NPF the photo cap, split lines
    // and dropped files; for X Articles inline code (also in a block left without text), post captions,
    // partial galleries and their captions, list starts, videos and sounds; for Portable Text sounds, gallery
    // captions, partial galleries and files of the wrong kind.
    const auto issues = [](const auto& c, ArticleFormat format) {
        QSet<QString> out;
        const ArticleRenderReport report
            = ArticleRenderer::renderReport(c.article, format, c.assets, std::nullopt, q("Net"));
        for (const ArticleRenderIssue& issue : report.issues())
            out.insert(issue.code + u' ' + issue.blockId.value_or(QString()));
        return out;
    };
    const struct {
        std::size_t c;
        ArticleFormat format;
        const char* issue;
    } reached[] = {
        { 3, ArticleFormat::tumblrNpf, "too_many_images g" },
        { 5, ArticleFormat::tumblrNpf, "long_line big" },
        { 2, ArticleFormat::tumblrNpf, "media_unavailable img1" },
        { 0, ArticleFormat::xArticle, "inline_code p1" },
        { 0, ArticleFormat::xArticle, "gallery_captions gal1" },
        { 0, ArticleFormat::xArticle, "list_start l2" },
        { 0, ArticleFormat::xArticle, "no_video v1" },
        { 0, ArticleFormat::xArticle, "no_audio a1" },
        { 0, ArticleFormat::xArticle, "embed_as_link e1" },
        { 2, ArticleFormat::xArticle, "media_unavailable cover" },
        { 9, ArticleFormat::tumblrNpf, "long_line one-over" },
        { 9, ArticleFormat::tumblrNpf, "long_line item-joined" },
        { 9, ArticleFormat::tumblrNpf, "inline_code code-second-line" },
        { 8, ArticleFormat::xArticle, "inline_code empty-code" },
        { 8, ArticleFormat::xArticle, "inline_code code-item" },
        { 8, ArticleFormat::xArticle, "embed_caption_as_text x-post" },
        { 8, ArticleFormat::xArticle, "gallery_partial partial" },
        { 8, ArticleFormat::xArticle, "gallery_captions partial" },
        { 8, ArticleFormat::xArticle, "list_start code-item" },
        { 8, ArticleFormat::xArticle, "no_video video-photo" },
        { 0, ArticleFormat::portableText, "no_audio_block a1" },
        { 0, ArticleFormat::portableText, "gallery_caption_as_text gal1" },
        { 0, ArticleFormat::portableText, "embed_as_link e1" },
        { 2, ArticleFormat::portableText, "media_unavailable v1" },
        { 8, ArticleFormat::portableText, "gallery_partial partial" },
        { 8, ArticleFormat::portableText, "media_unavailable video-photo" },
        { 8, ArticleFormat::portableText, "media_unavailable sound-photo" },
        { 8, ArticleFormat::portableText, "media_unavailable cover" },
    };
    for (const auto& r : reached)
        EXPECT_TRUE(issues(cases[r.c], r.format).contains(q(r.issue))) << cases[r.c].name << ": " << r.issue;
    // And the lines on the near side of each edge report nothing.
    for (const char* issue :
        { "long_line pair-across-spans", "inline_code empty-code-piece", "inline_code blank-code" })
        EXPECT_FALSE(issues(cases[9], ArticleFormat::tumblrNpf).contains(q(issue))) << issue;
}

TEST(ArticleAssetLookup, FindsWhatTheAssetListFinds)
{
    MediaList media;
    for (const auto& [id, from] : { std::pair { "a", "" }, { "b", "a" }, { "c", "x" }, { "a", "" }, { "d", "x" } }) {
        MediaAttachment m;
        m.id = q(id);
        if (*from)
            m.extras.edit().derivedFrom = q(from);
        media.append(m);
    }
    const ArticleAssets assets = ArticleAssets::placeholders(media);
    const ArticleAssetLookup lookup(assets);
    for (const char* id : { "a", "b", "c", "d", "x", "y", "" })
        EXPECT_EQ(lookup.find(q(id)), assets.find(q(id))) << id;
}

} // namespace
} // namespace pelmora
