/*
 * Checks the article renderer and the report types around it from the outside: articles, options
 * and attachments go in, and the tests look at the issue lists, bodies and handoff texts that come
 * out. Several tests compare two routes to one answer, such as a report alone with the report of a
 * full render, or a memo with a fresh renderer, so a change made to one route and not the other
 * shows up. Where whole issue lists are compared, their order counts as much as their content.
 */
#include "article/article_renderer.h"

#include "article_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

// The two options hold different texts, so a row shows which key its format reads: devtoMarkdown
// takes "description", three formats take "excerpt", and the other six give no value although both
// keys are present.
TEST(ArticleRenderer, ExcerptOptionByFormat)
{
    // Both texts carry outer whitespace to check the trimming: "  For DEV  " must come back as
    // "For DEV", and "For blogs\n" without its line break.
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
    // All rows share this one check, so the streamed format name is what tells a failing row from
    // the others.
    for (const Case& c : cases)
        EXPECT_EQ(ArticleRenderer::excerptOption(options, c.format), c.excerpt) << enumNameView(c.format);
}

// A description that is a number, null, an array or nothing but whitespace counts as absent, and
// so does a missing one: the "excerpt" key is no fallback for this format.
TEST(ArticleRenderer, ExcerptOptionIgnoresWhatIsNotAText)
{
    // The last two options are an array and a bare null, so the look-up may not assume that it was
    // given an object.
    for (const char* options : { R"({"description": 42})", R"({"description": "  \t "})", R"({"description": null})",
             R"({"description": ["a"]})", R"({"excerpt": "only for the blogs"})", R"({})", R"([])", R"(null)" }) {
        EXPECT_EQ(ArticleRenderer::excerptOption(Json::parse(options), ArticleFormat::devtoMarkdown), std::nullopt)
            << options;
    }
}

// Many issues, each recorded twice and out of order, some differing only in their message or field: the report
// holds each distinct one once, in the order first recorded, as a plain search of the list would keep them.
TEST(ArticleRenderReport, KeepsEachDistinctIssueOnceAmongMany)
{
    ArticleReportBuilder builder(QStringLiteral("Net"));
    QList<ArticleRenderIssue> expected;
    // Feeds one issue to the builder and to the expected list alike. QList::contains compares with
    // every entry kept so far, which is slow but plain, and the builder's own way of finding
    // repeats is held to its result.
    const auto record = [&](const ArticleRenderIssue& issue) {
        if (issue.outcome == ArticleRenderOutcome::dropped)
            builder.dropped(issue.code, issue.message, issue.blockId, issue.field);
        else
            builder.degraded(issue.code, issue.message, issue.blockId, issue.field);
        if (!expected.contains(issue))
            expected.append(issue);
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 1200; ++i) {
            // The second round runs from 1199 down to 0, so the repeats arrive in reverse. A
            // builder that kept the last sighting of an issue, or sorted them, would give another
            // order than the first round set.
            const int n = round == 0 ? i : 1199 - i;
            // Three numbers in a row share a block: 3, 4 and 5 all give "b1".
            const QString block = QStringLiteral("b%1").arg(n / 3);
            const auto outcome = n % 2 ? ArticleRenderOutcome::dropped : ArticleRenderOutcome::degraded;
            // Inside a block the message number n % 3 keeps the three issues apart, so this line
            // yields 1200 distinct issues.
            record({ outcome, QStringLiteral("code"), QStringLiteral("Message %1").arg(n % 3), block });
            // Here the block's name is passed as the field and the message is fixed, so outcome
            // and field alone tell issues apart. For "b1" the numbers 3, 4 and 5 give dropped,
            // degraded and dropped: the third repeats the first, which leaves 2 for each of the
            // 400 names.
            record({ outcome, QStringLiteral("code"), QStringLiteral("Message"), std::nullopt, block });
        }
    }
    EXPECT_EQ(builder.build().issues(), expected);
    // One per number by message, and per three numbers one of each outcome by field.
    EXPECT_EQ(expected.size(), 1200 + 800);
}

TEST(ArticleRenderReport, TurnsIntoTheTargetsIssuesInOrder)
{
    ArticleReportBuilder builder(QStringLiteral("Ghost"));
    builder.degraded(
        QStringLiteral("inline_code"), QStringLiteral("Ghost shows inline code as plain text."), QStringLiteral("b1"));
    // An issue about the article as a whole has no block id and names the field it concerns
    // instead.
    builder.dropped(QStringLiteral("slug"), QStringLiteral("Ghost has no address ending."), {}, QStringLiteral("slug"));
    // The same problem again in the same block is reported once.
    builder.degraded(
        QStringLiteral("inline_code"), QStringLiteral("Ghost shows inline code as plain text."), QStringLiteral("b1"));
    builder.dropped(
        QStringLiteral("embed_as_link"), QStringLiteral("Ghost gets the embed as a link."), QStringLiteral("b2"));
    const ArticleRenderReport report = builder.build();

    ASSERT_EQ(report.issues().size(), 3);
    // Two calls named this block with equal issues, and one entry is left. The counts below, two
    // dropped and one degraded, add up to the three in the list.
    EXPECT_EQ(report.forBlock(QStringLiteral("b1")).size(), 1);
    EXPECT_EQ(report.dropped().size(), 2);
    EXPECT_EQ(report.degraded().size(), 1);
    // The two words "slug" are the issue's code and its field, which happen to be the same here.
    EXPECT_EQ(report.issues()[1].toString(),
        QStringLiteral("ArticleRenderIssue(dropped slug slug: Ghost has no address ending.)"));
    EXPECT_EQ(toString(ArticleRenderOutcome::dropped), QStringLiteral("ArticleRenderOutcome.dropped"));

    // A degraded issue becomes an info and a dropped one a warning. The code gains the prefix
    // "article.", and the last member is "article" even for the issue whose own field was "slug".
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
    // Turns the arguments into issues that a test can read back: one degraded issue per asset with
    // the JSON text of its remote id as the message, then one dropped issue with the excerpt, or
    // "none" without one.
    ArticleRenderReport report(const ArticleDocument&, const ArticleAssets& assets,
        const std::optional<QString>& excerptOverride, const QString& network) const override
    {
        ArticleReportBuilder builder(network);
        // The assets need different remote ids to be told apart, because the builder would merge
        // two equal issues into one.
        for (const ArticleAsset& asset : assets.assets)
            builder.degraded(QStringLiteral("asset"), QString::fromStdString(asset.remoteId.dump()));
        builder.dropped(QStringLiteral("excerpt"), excerptOverride.value_or(QStringLiteral("none")));
        return builder.build();
    }
};

TEST(ArticleRenderer, ReportsThroughTheFormatsRendererWithPlaceholderAssets)
{
    // The table is passed explicitly and is empty; a default-constructed renderer brings the
    // built-in ones.
    const ArticleRenderer none { ArticleFormatRenderers {} };
    EXPECT_FALSE(none.renders(ArticleFormat::ghostHtml));
    // A format without a renderer is an error of the caller and throws. An empty report would read
    // as "nothing is lost".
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
    // Each attachment got a placeholder asset whose remote id is its position counted from 1. It
    // is a JSON number, so its dump is 1 without quotes.
    EXPECT_EQ(report.issues()[0].message, QStringLiteral("1"));
    EXPECT_EQ(report.issues()[1].message, QStringLiteral("2"));
    EXPECT_EQ(report.issues()[2].message, QStringLiteral("Short"));
    EXPECT_THROW(renderer.report({}, ArticleFormat::gutenberg, {}, {}, QStringLiteral("Blog")), std::logic_error);
}

// The id doubles as the path, and the type is always JPEG. The file name is optional because the
// handoff texts use other words for a photo without one.
MediaAttachment photoFile(const char* id, std::optional<QString> fileName)
{
    MediaAttachment m;
    m.id = testing::q(id);
    m.path = testing::q(id);
    m.mimeType = QStringLiteral("image/jpeg");
    m.fileName = std::move(fileName);
    return m;
}

// Keeps the report's order and lists a code once per issue, so two blocks with the same problem
// give the code twice.
QStringList issueCodes(const ArticleRenderReport& report)
{
    QStringList codes;
    for (const ArticleRenderIssue& issue : report.issues())
        codes.append(issue.code);
    return codes;
}

TEST(ArticleRenderer, BuiltInTableServesEveryFormat)
{
    const ArticleRenderer renderer;
    ArticleDocument article;
    article.blocks = { ArticleParagraph::plain(QStringLiteral("p"), QStringLiteral("Hello")) };
    // The loop walks the enum's own name table, so a format added there fails here until a
    // built-in renderer serves it.
    for (const auto& entry : enumNames<ArticleFormat>) {
        EXPECT_TRUE(renderer.renders(entry.value)) << entry.name;
        const auto render = ArticleRenderer::render(article, entry.value, {}, std::nullopt, QStringLiteral("Net"));
        // Three formats have a JSON tree or JSON document as their body; for the others the
        // variant must hold its other kind of value.
        const bool json = entry.value == ArticleFormat::tumblrNpf || entry.value == ArticleFormat::xArticle
            || entry.value == ArticleFormat::portableText;
        EXPECT_EQ(std::holds_alternative<Json>(render.body), json) << entry.name;
        // The report made on its own must list the same issues in the same order as the one that
        // comes with a full render.
        EXPECT_EQ(renderer.report(article, entry.value, std::nullopt, {}, QStringLiteral("Net")).issues(),
            render.report.issues())
            << entry.name;
    }
    // The X Article body carries the fixed title of reports.
    const auto x = ArticleRenderer::render(article, ArticleFormat::xArticle, {}, std::nullopt, QStringLiteral("X"));
    EXPECT_EQ(std::get<Json>(x.body).value("title", ""), "Title");
}

TEST(ArticleRenderer, ExcerptOverrideReachesOnlyGhostAndDev)
{
    ArticleDocument article;
    article.subtitle = QStringLiteral("Sub");
    article.blocks = { ArticleParagraph::plain(QStringLiteral("p"), QStringLiteral("Hello")) };
    const ArticleRenderer renderer;
    // Reports the same article for Ghost with the given excerpt, so the two checks below differ in
    // nothing else.
    const auto ghost = [&](std::optional<QString> excerpt) {
        return issueCodes(renderer.report(article, ArticleFormat::ghostHtml, excerpt, {}, QStringLiteral("Ghost")));
    };
    // Without an excerpt the subtitle is reported as used in its place. Once an excerpt is given,
    // the same subtitle is reported under the code "subtitle".
    EXPECT_TRUE(ghost(std::nullopt).contains(QStringLiteral("subtitle_as_excerpt")));
    EXPECT_TRUE(ghost(QStringLiteral("Given")).contains(QStringLiteral("subtitle")));
    // Gutenberg gives the same issues with and without the override, so passing one to a format
    // that ignores it does no harm to the report.
    EXPECT_EQ(
        renderer.report(article, ArticleFormat::gutenberg, QStringLiteral("Given"), {}, QStringLiteral("WP")).issues(),
        renderer.report(article, ArticleFormat::gutenberg, std::nullopt, {}, QStringLiteral("WP")).issues());
}

TEST(ArticleRenderer, ReportCountsOnlyThePostsMediaAsAvailable)
{
    ArticleDocument article;
    article.blocks = { ArticleImage { QStringLiteral("i"), { QStringLiteral("p1") } } };
    const ArticleRenderer renderer;
    // The image refers to "p1", and no attachment was passed, so it counts as unavailable. The
    // second call differs by that one attachment alone and has nothing to report.
    EXPECT_EQ(issueCodes(renderer.report(article, ArticleFormat::gutenberg, std::nullopt, {}, QStringLiteral("WP"))),
        QStringList({ QStringLiteral("media_unavailable") }));
    EXPECT_TRUE(renderer
                    .report(article, ArticleFormat::gutenberg, std::nullopt, { photoFile("p1", std::nullopt) },
                        QStringLiteral("WP"))
                    .issues()
                    .isEmpty());
}

TEST(ArticleRenderer, ReportForATargetByTierAndFormat)
{
    PostVariant variant;
    ArticleDocument article;
    article.blocks = { ArticleImage { QStringLiteral("i"), { QStringLiteral("p1") } } };
    variant.media = { photoFile("p1", QStringLiteral("harbour.jpg")) };
    // For the DEV format the excerpt comes from "description", so this text must find its way from
    // the variant's options into the report.
    variant.extra = Json::parse(R"({"description": "From the options"})");
    PlatformDescriptor withFormat;
    withFormat.name = QStringLiteral("DEV");
    withFormat.articleFormat = ArticleFormat::devtoMarkdown;
    const PlatformDescriptor without;
    const ArticleRenderer renderer;

    // No article: nothing to report.
    EXPECT_TRUE(renderer.reportFor(variant, withFormat, PlatformTier::openApi).issues().isEmpty());
    variant.article = article;
    // A descriptor without an article format gives an empty report on both tiers, even though the
    // variant now has an article.
    EXPECT_TRUE(renderer.reportFor(variant, without, PlatformTier::handoff).issues().isEmpty());
    EXPECT_TRUE(renderer.reportFor(variant, without, PlatformTier::openApi).issues().isEmpty());
    // On the openApi tier reportFor adds nothing of its own: it equals a direct report call with
    // the excerpt from the options, the variant's media and the descriptor's name.
    EXPECT_EQ(renderer.reportFor(variant, withFormat, PlatformTier::openApi).issues(),
        renderer
            .report(article, ArticleFormat::devtoMarkdown, QStringLiteral("From the options"), variant.media,
                QStringLiteral("DEV"))
            .issues());
    // On the handoff tier the format no longer matters in the same way: the one issue left is that
    // the photo has to be added by hand.
    EXPECT_EQ(issueCodes(renderer.reportFor(variant, withFormat, PlatformTier::handoff)),
        QStringList({ QStringLiteral("media_by_hand") }));
}

TEST(ArticleRenderer, TheReportMemoAnswersWhatEachNetworksOwnReportSays)
{
    // Networks of one format share a render, yet each report names its own network; an article changed,
    // other media or another excerpt is reported on anew.
    ArticleDocument article;
    article.subtitle = QStringLiteral("Below the title");
    article.blocks = { ArticleParagraph::plain(QStringLiteral("p"), QStringLiteral("Hello")),
        ArticleImage { QStringLiteral("i"), { QStringLiteral("p1") } },
        ArticleEmbed { QStringLiteral("e"), QStringLiteral("https://video.example/1"), std::nullopt } };
    PostVariant variant;
    variant.article = article;
    variant.media = { photoFile("p1", QStringLiteral("harbour.jpg")) };
    const auto descriptor = [](const char* name, ArticleFormat format) {
        PlatformDescriptor d;
        d.name = QString::fromLatin1(name);
        d.articleFormat = format;
        return d;
    };
    // DEV and Forem share a format, so they are the pair that would get each other's name if the
    // memo handed out a stored report unchanged.
    const QList<PlatformDescriptor> networks = { descriptor("DEV", ArticleFormat::devtoMarkdown),
        descriptor("Forem", ArticleFormat::devtoMarkdown), descriptor("Ghost", ArticleFormat::ghostHtml),
        descriptor("Tumblr", ArticleFormat::tumblrNpf), descriptor("X", ArticleFormat::xArticle) };
    // Each of these variants differs from the first in one respect: its media, its excerpt option
    // or its article's blocks. A memo that overlooked one of them could answer with the report of
    // another variant.
    PostVariant withoutPhoto = variant;
    withoutPhoto.media.clear();
    PostVariant withExcerpt = variant;
    withExcerpt.extra = Json::parse(R"({"description": "From the options"})");
    PostVariant changed = variant;
    changed.article = article.copyWith(ArticleDocumentChanges { .blocks = ArticleBlocks { article.blocks[0] } });
    ArticleReportMemo memo;
    for (int round = 0; round < 2; ++round) {
        // The braced list copies the variants, so its first and last entries are equal in content
        // but are separate objects. The last one asks again after three different variants have
        // gone through the memo.
        for (const PostVariant& v : { variant, withoutPhoto, withExcerpt, changed, variant }) {
            for (const PlatformDescriptor& d : networks) {
                for (const PlatformTier tier : { PlatformTier::openApi, PlatformTier::handoff }) {
                    const ArticleRenderReport expected = ArticleRenderer().reportFor(v, d, tier);
                    EXPECT_EQ(memo.reportFor(v, d, tier).issues(), expected.issues()) << d.name.toStdString();
                    for (const ArticleRenderIssue& issue : expected.issues())
                        EXPECT_TRUE(issue.message.contains(d.name)) << issue.message.toStdString();
                }
            }
        }
        // Called after a complete pass, so the second pass checks that answers stay right across
        // rounds, whatever the memo keeps or lets go here.
        memo.nextRound();
    }
}

TEST(ArticleRenderer, HandoffMarksEveryMediumInBothTexts)
{
    ArticleDocument article;
    article.cover = ArticleMediaRef { QStringLiteral("c") };
    article.blocks = {
        ArticleParagraph::plain(QStringLiteral("p"), QStringLiteral("Hello")),
        ArticleImage { QStringLiteral("i"), { QStringLiteral("never-uploaded"), QStringLiteral("Dawn") } },
        ArticleGallery { QStringLiteral("g"), { { QStringLiteral("a") }, { QStringLiteral("b") } } },
        ArticleVideo { QStringLiteral("v"), { QStringLiteral("gone") } },
    };
    // "c" has no file name, while "a" and "b" have one. The ids "never-uploaded" and "gone" from
    // the article are missing here.
    const MediaList media = { photoFile("c", std::nullopt), photoFile("a", QStringLiteral("one.jpg")),
        photoFile("b", QStringLiteral("two.jpg")) };
    const ArticleHandoff handoff = ArticleRenderer::handoff(article, media, QStringLiteral("Medium"));

    // A medium whose file is not among the post's gets no marker in either text: nobody could add it.
    EXPECT_FALSE(handoff.html.contains(QStringLiteral("Dawn"))) << handoff.html.toStdString();
    EXPECT_FALSE(handoff.html.contains(QStringLiteral("gone"))) << handoff.html.toStdString();
    // The HTML names a nameless cover by its media id, the text copy calls it "file".
    EXPECT_TRUE(handoff.html.contains(QStringLiteral("[Photo: c]"))) << handoff.html.toStdString();
    // The brackets are escaped so that Markdown shows the markers as text. The cover comes first,
    // a blank line parts the blocks, and the two photos of the gallery share a paragraph through a
    // hard break of two spaces.
    EXPECT_EQ(handoff.markdown.toStdString(),
        QStringLiteral("\\[Photo: file\\]\n\nHello\n\n\\[Photo: one.jpg\\]  \n\\[Photo: two.jpg\\]").toStdString());
    // QList::value gives a default-made issue when the list is empty, so a missing issue fails the
    // comparison and does not read past the end.
    EXPECT_EQ(handoff.report.forBlock(QStringLiteral("i")).value(0).code, QStringLiteral("media_unavailable"));
    EXPECT_EQ(handoff.report.forBlock(QStringLiteral("v")).value(0).code, QStringLiteral("media_unavailable"));
    EXPECT_TRUE(issueCodes(handoff.report).contains(QStringLiteral("media_by_hand")));
}

} // namespace
} // namespace pelmora
