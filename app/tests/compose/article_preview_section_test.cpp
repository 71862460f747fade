/*
 * Checks the functions that turn one account's preview into the words of the article part of its
 * card: content, header, left-out list, report lines and short-version note. No window is
 * involved; the tests build a TargetPreview by hand, change a field or two and compare the
 * returned text. A fixed sample article feeds most of them, and the expected content comes from
 * calling the renderer directly.
 */
#include "ui/compose/article_preview_section.h"

#include "article/article_renderer.h"
#include "state/composer/article_markup.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace article_preview_section_test {

using testing::composerMedia;

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Has a cover and six blocks, with p1 used by cover and gallery and p2 by image and gallery. The
// paragraph is split into a plain, a bold and a linked span, so markup may stand between them;
// tests therefore look for "come in" and not for the whole sentence.
ArticleDocument sampleArticle()
{
    ArticleDocument article;
    article.cover = ArticleMediaRef { q("p1") };
    article.subtitle = q("A morning by the sea");
    article.excerpt = q("Boats and light");
    article.blocks = {
        ArticleHeading { q("h"), { ArticleSpan { q("Harbour at dawn") } }, 2 },
        ArticleParagraph { q("p"),
            { ArticleSpan { q("The boats ") }, ArticleSpan { q("come in"), { ArticleMark::bold } },
                ArticleSpan { q(" early"), {}, q("https://example.com/boats") } } },
        ArticleImage { q("i"), { q("p2"), q("Nets drying") } },
        ArticleGallery { q("g"), { { q("p1") }, { q("p2") } }, q("Two views") },
        ArticleEmbed { q("e"), q("https://video.example/v/1"), q("The film") },
        ArticleParagraph::plain(q("secret"), q("Only for some")),
    };
    return article;
}

// One target's preview as the previews make it: the variant's article without the blocks left out, the
// variant's media those the article uses.
TargetPreview previewFor(ArticleFormat format, const QString& network, PlatformTier tier = PlatformTier::openApi,
    const QStringList& leftOut = {})
{
    const MediaList media = { composerMedia(q("p1")), composerMedia(q("p2")) };
    TargetPreview preview;
    preview.account = testing::composerAccount(q("acc"), q("net"), true, tier);
    preview.target.accountId = q("acc");
    // The ids are stored as the account's choice and also applied to the variant's article below.
    // A caller that changes just one of the two gets a preview whose overrides and article
    // disagree, as the header test does on purpose.
    preview.target.overrides.edit().excludedBlockIds = leftOut;
    preview.descriptor.name = network;
    preview.descriptor.articleFormat = format;
    preview.variant.article = sampleArticle().withoutBlocks(leftOut);
    preview.variant.media = preview.variant.article->mediaIn(media);
    return preview;
}

// Works out the expected text by rendering the preview's article with placeholder assets. The
// format is passed in separately from the descriptor's, so a hand-off rendering can be asked for a
// network whose own format differs. A body that is not text must be Json and is written with an
// indent of 2, which the preview has to match.
QString rendered(const TargetPreview& preview, ArticleFormat format)
{
    const auto render = ArticleRenderer::render(*preview.variant.article, format,
        ArticleAssets::placeholders(preview.variant.media), std::nullopt, preview.descriptor.name);
    if (const auto* text = std::get_if<QString>(&render.body))
        return *text;
    return QString::fromStdString(std::get<Json>(render.body).dump(2));
}

// Per family, the preview shows exactly what its renderer sends: the words typed, and nothing of a block
// left out for that account.
TEST(ArticlePreviewSection, ThePreviewShowsWhatTheRendererSendsForEachFamily)
{
    struct Case {
        ArticleFormat format;
        const char* network;
    };
    const Case cases[] = {
        { ArticleFormat::gutenberg, "WordPress" },
        { ArticleFormat::ghostHtml, "Ghost" },
        { ArticleFormat::portableText, "Sanity" },
        { ArticleFormat::devtoMarkdown, "DEV" },
        { ArticleFormat::hashnodeMarkdown, "Hashnode" },
        { ArticleFormat::writeFreelyMarkdown, "WriteFreely" },
        { ArticleFormat::micropubHtml, "Micropub" },
        { ArticleFormat::tumblrNpf, "Tumblr" },
        { ArticleFormat::xArticle, "X" },
    };
    for (const Case& c : cases) {
        const TargetPreview preview = previewFor(c.format, q(c.network), PlatformTier::openApi, { q("secret") });
        const auto content = articlePreviewContent(preview);
        // Stops here on an empty result, since the checks below dereference it. The network's name
        // tells which row failed.
        ASSERT_TRUE(content) << c.network;
        EXPECT_EQ(*content, rendered(preview, c.format)) << c.network;
        EXPECT_TRUE(content->contains(q("Harbour at dawn"))) << c.network;
        EXPECT_TRUE(content->contains(q("come in"))) << c.network;
        EXPECT_FALSE(content->contains(q("Only for some"))) << c.network;
    }
    // A hand-off account of a network that takes articles gets the hand-off HTML.
    const TargetPreview handoff = previewFor(ArticleFormat::gutenberg, q("WordPress"), PlatformTier::handoff);
    // The descriptor still says gutenberg, so this shows that the account's tier decides over the
    // network's format.
    EXPECT_EQ(articlePreviewContent(handoff), rendered(handoff, ArticleFormat::handoffHtml));
    // Without an article in the variant there is no content at all, which is not the same as an
    // empty text.
    TargetPreview none = handoff;
    none.variant.article.reset();
    EXPECT_EQ(articlePreviewContent(none), std::nullopt);
}

TEST(ArticlePreviewSection, TheHeaderCountsTheBlocksThatGo)
{
    ArticleDocument article;
    article.cover = ArticleMediaRef { q("p1") };
    // The cover counts as a block, so the total is 1 + 3 = 4. Leaving out b gives 3, and the
    // unknown id takes nothing off: "3 of 4 blocks".
    article.blocks = { ArticleParagraph::plain(q("a"), q("A")), ArticleParagraph::plain(q("b"), q("B")),
        ArticleDivider { q("c") } };
    // The preview still carries the sample article, yet the total follows the article passed to
    // the header function: 4, where the sample would give 7.
    TargetPreview preview = previewFor(ArticleFormat::ghostHtml, q("Ghost"));
    preview.target.overrides.edit().excludedBlockIds = { q("b"), q("not-a-block") };
    EXPECT_EQ(articlePreviewHeader(preview, article), q("Article \u00b7 3 of 4 blocks"));
    ArticleDocument one;
    one.blocks = { ArticleParagraph::plain(q("a"), q("A")) };
    preview.target.overrides.edit().excludedBlockIds = {};
    // One block takes the singular, while zero below takes the plural.
    EXPECT_EQ(articlePreviewHeader(preview, one), q("Article \u00b7 1 of 1 block"));
    EXPECT_EQ(articlePreviewHeader(preview, ArticleDocument {}), q("Article \u00b7 0 of 0 blocks"));
    // A hand-off account gets a fixed sentence in place of the count.
    preview.account.tier = PlatformTier::handoff;
    EXPECT_EQ(articlePreviewHeader(preview, one), q("Article, pasted as formatted text"));
}

TEST(ArticlePreviewSection, TheLeftOutListPutsTheCoverFirstAndDropsGoneBlocks)
{
    const ArticleDocument article = sampleArticle();
    // The result follows the article and not the order of the ids given: cover first, then h
    // before g as in the block list. The id that matches no block is dropped.
    EXPECT_EQ(articleExcludedList({ q("g"), q("gone"), q("cover"), q("h") }, article),
        (QStringList { q("cover"), q("h"), q("g") }));
    EXPECT_TRUE(articleExcludedList({}, article).isEmpty());
    ArticleDocument coverless = article;
    coverless.cover.reset();
    // Once the article has no cover, the cover's id is dropped like that of any other missing
    // block.
    EXPECT_EQ(articleExcludedList({ q("cover"), q("e") }, coverless), QStringList { q("e") });
}

TEST(ArticlePreviewSection, ReportLinesAreLabelledByBlockOrField)
{
    const TargetPreview preview = previewFor(ArticleFormat::writeFreelyMarkdown, q("WriteFreely"));
    const ArticleRenderReport report = articlePreviewReport(preview);
    ASSERT_FALSE(report.isEmpty());
    const QList<ArticlePreviewLine> lines
        = articlePreviewLines(report, preview, sampleArticle(), { composerMedia(q("p1")), composerMedia(q("p2")) });
    // Lines and issues are compared by index below, so their numbers must agree first.
    ASSERT_EQ(lines.size(), report.issues().size());
    bool sawExcerpt = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ArticleRenderIssue& issue = report.issues()[i];
        EXPECT_EQ(lines[i].message, issue.message);
        // A line counts as changed when the block goes out in a degraded form; with another
        // outcome the flag is false.
        EXPECT_EQ(lines[i].changed, issue.outcome == ArticleRenderOutcome::degraded);
        if (issue.field == q("excerpt")) {
            // Recorded so that the test cannot pass without an excerpt issue. The cover and embed
            // labels are checked just when the report mentions them.
            sawExcerpt = true;
            EXPECT_EQ(lines[i].label, q("Excerpt"));
        }
        if (issue.blockId == q("cover")) {
            EXPECT_EQ(lines[i].label, q("Cover"));
        }
        if (issue.blockId == q("e")) {
            EXPECT_EQ(lines[i].label, q("Embed: video.example"));
        }
    }
    EXPECT_TRUE(sawExcerpt);
}

// A block whose file was taken out of the post goes out as nothing, and the preview says why.
TEST(ArticlePreviewSection, ABlockWhoseFileLeftThePostSaysSo)
{
    TargetPreview preview = previewFor(ArticleFormat::gutenberg, q("WordPress"));
    const MediaList postMedia = { composerMedia(q("p1")) }; // p2 was removed
    // The article still refers to p2, but the variant's media are picked again from a post that
    // holds p1 alone, which is the state after a file is removed.
    preview.variant.media = preview.variant.article->mediaIn(postMedia);
    const QList<ArticlePreviewLine> lines
        = articlePreviewLines(articlePreviewReport(preview), preview, sampleArticle(), postMedia);
    // Returns a copy of the first line for a block, or nothing if the block has none.
    const auto lineOf = [&lines](const char* id) -> std::optional<ArticlePreviewLine> {
        for (const ArticlePreviewLine& line : lines)
            if (line.blockId == q(id))
                return line;
        return std::nullopt;
    };
    const auto image = lineOf("i");
    ASSERT_TRUE(image);
    // False here means that the photo is left out altogether, as opposed to sent in a changed
    // form.
    EXPECT_FALSE(image->changed) << "left out";
    EXPECT_EQ(image->message, q("Its file was removed from the post, so nothing of this photo goes to WordPress"));
    // The gallery keeps the photo still there: its line is the renderer's own.
    const auto gallery = lineOf("g");
    ASSERT_TRUE(gallery);
    EXPECT_FALSE(gallery->message.contains(q("removed from the post")));
    const auto content = articlePreviewContent(preview);
    ASSERT_TRUE(content);
    // The caption goes along with its photo, and the id of the missing file must not show up
    // either.
    EXPECT_FALSE(content->contains(q("Nets drying"))) << content->toStdString();
    EXPECT_FALSE(content->contains(q("p2"))) << content->toStdString();
}

TEST(ArticlePreviewSection, TheShortVersionNote)
{
    // One preview is changed step by step, so each check builds on the edits before it.
    TargetPreview preview = previewFor(ArticleFormat::tumblrNpf, q("Tumblr"));
    EXPECT_EQ(articleShortVersionNote(preview, true), std::nullopt) << "the article goes";
    preview.variant.article.reset();
    // The flag alone makes the difference here: with the same article-less variant, false gives no
    // note and true gives one.
    EXPECT_EQ(articleShortVersionNote(preview, false), std::nullopt);
    EXPECT_EQ(articleShortVersionNote(preview, true),
        q("Tumblr gets the short version: the article's words and files as one post."));
    // The descriptor names an option by key and the sentence quotes the label of the option with
    // that key. With the options cleared below, the key finds nothing and general words take the
    // label's place.
    preview.descriptor.articleOptionKey = q("asArticle");
    PostOption option;
    option.key = q("asArticle");
    option.label = q("Send as a long post");
    preview.descriptor.options = { option };
    EXPECT_EQ(articleShortVersionNote(preview, true),
        q("Tumblr gets the short version. To send the whole article, turn on \"Send as a long post\" in Customize."));
    preview.descriptor.options.clear();
    EXPECT_EQ(articleShortVersionNote(preview, true),
        q("Tumblr gets the short version. To send the whole article, turn on \"its article option\" in Customize."));
    // Own words win over the option hint, although the option key is still set.
    preview.target.overrides.edit().text = q("Own words");
    EXPECT_EQ(articleShortVersionNote(preview, true), q("Tumblr gets the words you wrote for it, not the article."));
}

} // namespace article_preview_section_test
} // namespace pelmora
