/*
 * Checks how an article's losses are reported for each target format, and how its texts and links
 * are cleaned before rendering. A field support constant compares a document with what its format
 * can carry and adds an issue to a report builder for each loss. The builder puts the network's
 * name into the messages, keeps the order of arrival, drops exact repeats and hands out a report
 * when asked. The text and link helpers tested at the end stand apart from this and depend only on
 * their arguments.
 */
#include "article/article_links.h"
#include "article/article_render.h"

#include "article_fixture.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::q;

// An article that fills every field, so that each format's constant shows what it loses.
ArticleDocument fullArticle()
{
    ArticleDocument article;
    article.subtitle = q("A subtitle");
    article.excerpt = q("An excerpt");
    article.slug = q("a-slug");
    article.canonicalUrl = q("https://example.com/a");
    // The status has to be `draft` to count as a loss. A published article needs nothing special
    // from the network and is reported by none of the formats.
    article.status = ArticleStatus::draft;
    article.cover = ArticleMediaRef { q("m1") };
    return article;
}

// Reduces each issue to `code@place`, where the block id wins over the field and an issue with
// neither ends in a bare `@`. A subtitle issue has only a field and gives `subtitle@subtitle`,
// while a cover issue has the block id `cover` and gives `cover_in_body@cover`. The order is kept,
// so comparing two lists checks it too.
QStringList codesOf(const ArticleRenderReport& report)
{
    QStringList codes;
    for (const ArticleRenderIssue& issue : report.issues())
        codes.append(issue.code + u'@' + issue.blockId.value_or(issue.field.value_or(QString())));
    return codes;
}

TEST(ArticleFieldSupport, EachFormatReportsTheFieldsItDoesNotCarry)
{
    struct Case {
        const char* name;
        ArticleFieldSupport support;
        QStringList codes;
    };
    // Within a row the codes follow the order in which the fields are examined: subtitle, excerpt,
    // slug, canonical URL, status, cover. A field missing from a row is one that the format
    // carries, so changing a constant means changing its row.
    const Case cases[] = {
        { "wordPress", articleFields::wordPress, { q("subtitle@subtitle"), q("canonical_url@canonicalUrl") } },
        { "micropub", articleFields::micropub, { q("subtitle@subtitle"), q("canonical_url@canonicalUrl") } },
        { "portableText", articleFields::portableText, { q("subtitle@subtitle"), q("canonical_url@canonicalUrl") } },
        { "handoff", articleFields::handoff, { q("cover_in_body@cover") } },
        // The excerpt is set, so the subtitle cannot move into it.
        { "ghost", articleFields::ghost, { q("subtitle@subtitle") } },
        { "devto", articleFields::devto, { q("subtitle@subtitle"), q("slug@slug") } },
        { "hashnode", articleFields::hashnode, { q("excerpt@excerpt"), q("status@status") } },
        { "writeFreely", articleFields::writeFreely,
            { q("subtitle@subtitle"), q("excerpt@excerpt"), q("canonical_url@canonicalUrl"), q("status@status"),
                q("cover_in_body@cover") } },
        { "commonMark", articleFields::commonMark,
            { q("subtitle@subtitle"), q("slug@slug"), q("canonical_url@canonicalUrl"), q("status@status"),
                q("cover_in_body@cover") } },
        { "tumblrNpf", articleFields::tumblrNpf, { q("excerpt@excerpt"), q("cover_in_body@cover") } },
        { "xArticle", articleFields::xArticle,
            { q("subtitle@subtitle"), q("excerpt@excerpt"), q("slug@slug"), q("canonical_url@canonicalUrl") } },
    };
    for (const Case& c : cases) {
        // A builder collects everything it is given, so each format gets a new one. Sharing it
        // would mix the losses of one format into the next row.
        ArticleReportBuilder builder(q("Net"));
        c.support.reportFields(fullArticle(), builder);
        EXPECT_EQ(codesOf(builder.build()), c.codes) << c.name;
    }
}

// Two supports report into one builder, which shows both the wording and the removal of repeats.
// The first gives five issues. The second adds only the slug and the cover, seven in all.
TEST(ArticleFieldSupport, MessagesNameTheNetworkAndCarryTheField)
{
    ArticleReportBuilder builder(q("DEV Community"));
    articleFields::writeFreely.reportFields(fullArticle(), builder);
    // A support with default values carries no field at all, not even a cover placed in the body,
    // so it reports the cover as dropped where `writeFreely` reports it as degraded. The codes
    // differ, and both issues stay.
    ArticleFieldSupport none;
    none.reportFields(fullArticle(), builder);
    // The values are the outcome, code, message, block id and field. The cover issues fill the
    // block id and leave the field unset, and the others do the reverse.
    const QList<ArticleRenderIssue> expected = {
        { ArticleRenderOutcome::dropped, q("subtitle"),
            q("DEV Community has no subtitle field; the subtitle is left out"), std::nullopt, q("subtitle") },
        { ArticleRenderOutcome::dropped, q("excerpt"), q("DEV Community has no excerpt field; the excerpt is left out"),
            std::nullopt, q("excerpt") },
        { ArticleRenderOutcome::dropped, q("canonical_url"),
            q("DEV Community has no canonical URL field; it is left out"), std::nullopt, q("canonicalUrl") },
        { ArticleRenderOutcome::degraded, q("status"),
            q("DEV Community has no drafts through its API; the article is published"), std::nullopt, q("status") },
        { ArticleRenderOutcome::degraded, q("cover_in_body"),
            q("DEV Community has no cover image; the cover goes at the top of the post"), q("cover") },
        // The second constant repeats all of these (each kept once) and adds what the first one carried.
        { ArticleRenderOutcome::dropped, q("slug"), q("DEV Community makes the address itself; the slug is left out"),
            std::nullopt, q("slug") },
        { ArticleRenderOutcome::dropped, q("cover"), q("DEV Community has no cover image; the cover is left out"),
            q("cover") },
    };
    EXPECT_EQ(builder.build().issues(), expected);
}

TEST(ArticleFieldSupport, BlankFieldsAndTheExcerptInForce)
{
    // Whitespace counts as not set. The support used here carries nothing, so a field wrongly
    // taken as filled would produce an issue at once. The published status and the missing cover
    // keep those two out of the result.
    ArticleDocument blank;
    blank.subtitle = q("  \t");
    blank.slug = q("");
    blank.canonicalUrl = q(" ");
    blank.excerpt = q("   ");
    blank.status = ArticleStatus::published;
    ArticleReportBuilder none(q("Net"));
    ArticleFieldSupport {}.reportFields(blank, none);
    EXPECT_TRUE(none.build().isEmpty());

    // The override has three states. Without one the article's own excerpt applies, a text
    // replaces it, and a blank text replaces it with nothing. Only when no excerpt is left does
    // the subtitle move into its place.
    struct Case {
        const char* name;
        std::optional<QString> excerpt;
        std::optional<QString> excerptOverride;
        const char* code;
    };
    // In the last row the article has the excerpt `Set`, but the override of two spaces takes its
    // place and trims to nothing. The excerpt is then free, and the code is `subtitle_as_excerpt`,
    // not `subtitle`.
    const Case cases[] = {
        { "no excerpt", std::nullopt, std::nullopt, "subtitle_as_excerpt" },
        { "an excerpt", q("Set"), std::nullopt, "subtitle" },
        { "an override", std::nullopt, q(" From the options "), "subtitle" },
        // An override that is given but empty empties the excerpt in force.
        { "an empty override", q("Set"), q(""), "subtitle_as_excerpt" },
        { "a blank override", q("Set"), q("  "), "subtitle_as_excerpt" },
    };
    for (const Case& c : cases) {
        ArticleDocument article;
        article.subtitle = q("Sub");
        article.excerpt = c.excerpt;
        ArticleReportBuilder builder(q("Ghost"));
        articleFields::ghost.reportFields(article, builder, c.excerptOverride);
        const ArticleRenderReport report = builder.build();
        // This must be an ASSERT, since the lines below read the first issue and an empty list has
        // none.
        ASSERT_EQ(report.issues().size(), 1) << c.name;
        EXPECT_EQ(report.issues()[0].code, q(c.code)) << c.name;
        EXPECT_EQ(report.issues()[0].field, q("subtitle")) << c.name;
    }
}

TEST(ArticleReportBuilder, SharedIssuesUseTheBlocksNoun)
{
    ArticleReportBuilder builder(q("Tumblr"));
    const ArticleBlock audio = ArticleAudio { q("a1"), ArticleMediaRef { q("m") } };
    const ArticleBlock unknown = ArticleUnknownBlock { q("u1"), Json::object() };
    // Seven calls give five issues. The call with a known block for `unknown` adds nothing, and
    // the repeated `mediaUnavailable` at the end equals the first issue and is dropped. The cover
    // shares the code `media_unavailable` with the sound file but has another block id, so it
    // counts as a separate issue.
    builder.mediaUnavailable(audio);
    builder.captionAsText(audio);
    builder.unknown(unknown);
    builder.unknown(audio); // not a block of a newer version: nothing
    builder.coverUnavailable();
    builder.galleryPartial(q("g1"), 2);
    builder.mediaUnavailable(audio);
    QStringList texts;
    // The report gets a name so that it outlives the loop. Before C++23 a temporary inside the
    // range expression is destroyed before the first pass, which would leave a reference to its
    // issues dangling.
    const ArticleRenderReport report = builder.build();
    for (const ArticleRenderIssue& issue : report.issues())
        texts.append(issue.toString());
    EXPECT_EQ(texts,
        QStringList({
            q("ArticleRenderIssue(dropped media_unavailable a1: Tumblr does not get the file of this sound file, so "
              "the sound file is left out)"),
            q("ArticleRenderIssue(degraded caption_as_text a1: Tumblr has no captions; the caption goes in a line of "
              "text under the sound file)"),
            q("ArticleRenderIssue(dropped unknown_block u1: This block was made by a newer PELMORA and is left out on "
              "Tumblr; update PELMORA to send it)"),
            q("ArticleRenderIssue(dropped media_unavailable cover: Tumblr does not get the cover image's file, so the "
              "article has no cover there)"),
            q("ArticleRenderIssue(dropped gallery_partial g1: Tumblr does not get 2 of the photos of this gallery; the "
              "others are shown)"),
        }));
    // Two issues that differ only in their message both stay.
    builder.dropped(q("x"), q("one"), q("b"));
    builder.dropped(q("x"), q("two"), q("b"));
    // Building a report does not close the builder: issues added after the first `build()` appear
    // in the next one. `forBlock` picks the two with id `b` out of all that were collected.
    EXPECT_EQ(builder.build().forBlock(q("b")).size(), 2);
}

// An unset text and one made of spaces, tabs or line breaks both come back as no value, so a
// caller has one case to test for. Other text loses only its outer whitespace: `  Caption \n`
// becomes `Caption`.
TEST(ArticleText, TrimsAndTurnsBlankIntoNone)
{
    EXPECT_EQ(articleText(std::nullopt), std::nullopt);
    EXPECT_EQ(articleText(q(" \n\t ")), std::nullopt);
    EXPECT_EQ(articleText(q("  Caption \n")), q("Caption"));
}

TEST(ArticleAutolinked, LinksOnlyPlainUrlsWithTheirScheme)
{
    // One span becomes three: the text before the address, the address with itself as its link,
    // and the text after it. `example.org` has no scheme and stays in the last span as plain text.
    const ArticleSpans mixed = { ArticleSpan { q("see https://example.com/x?a=1 and example.org") } };
    const ArticleSpans expected = {
        ArticleSpan { q("see ") },
        ArticleSpan { q("https://example.com/x?a=1"), {}, q("https://example.com/x?a=1") },
        ArticleSpan { q(" and example.org") },
    };
    EXPECT_EQ(articleAutolinked(mixed), expected);

    // A span that already has a mark or a link is returned as it was, even with an address in its
    // text. This keeps a link that was set on purpose from being replaced by the one in the text.
    const ArticleSpans bold = { ArticleSpan { mixed[0].text, { ArticleMark::bold } } };
    EXPECT_EQ(articleAutolinked(bold), bold);
    const ArticleSpans linked = { ArticleSpan { mixed[0].text, {}, q("https://other.example") } };
    EXPECT_EQ(articleAutolinked(linked), linked);

    // When the address fills the whole span there is nothing before or after it, and no empty
    // spans are added around the link. A span with empty text disappears altogether, as the last
    // check shows.
    const ArticleSpans whole = { ArticleSpan { q("https://example.com/") } };
    EXPECT_EQ(articleAutolinked(whole),
        ArticleSpans({ ArticleSpan { q("https://example.com/"), {}, q("https://example.com/") } }));
    EXPECT_TRUE(articleAutolinked({ ArticleSpan { QString() } }).isEmpty());
}

// The rule is a list of what is allowed, namely http, https, mailto and addresses without a
// scheme. That is why harmless schemes such as `tel` and `ftp` are refused along with the ones
// that run script.
TEST(ArticleLinks, AllowsOnlyWebMailAndRelativeAddresses)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    // A colon ends a scheme only if no slash, question mark or hash comes before it, so
    // `relative/path:with-colon` is a path. Browsers skip leading control characters and spaces,
    // and tabs and line breaks anywhere, so these must not hide a scheme. When adding rows, note
    // that a C++ `\x01` escape also swallows any hex digits after it: `j` ends it, but the `d` of
    // `data:` would not.
    const Case cases[] = {
        { "https://example.com/a", true },
        { "HTTP://EXAMPLE.COM", true },
        { "mailto:someone@example.com", true },
        { "/relative/path", true },
        { "relative/path:with-colon", true },
        { "page.html#top", true },
        { "?q=1:2", true },
        { "//example.com/protocol-relative", true },
        { "", true },
        { "javascript:alert(1)", false },
        { "JaVaScRiPt:alert(1)", false },
        { "  javascript:alert(1)", false },
        { "\x01javascript:alert(1)", false },
        { "java\tscript:alert(1)", false },
        { "java\nscript:alert(1)", false },
        { "data:text/html;base64,PHNjcmlwdD4=", false },
        { "vbscript:msgbox", false },
        { "file:///etc/passwd", false },
        { "ftp://example.com/file", false },
        { "tel:+123", false },
        // Character references, decoded as HTML and Markdown decode them before the scheme is read.
        { "javascript&#58;alert(1)", false },
        { "javascript&#58alert(1)", false },
        { "javascript&#x3a;alert(1)", false },
        { "javascript&#X3A alert(1)", false },
        { "&#106;avascript:alert(1)", false },
        { "&#x6A;avascript:alert(1)", false },
        { "&#0000106avascript:alert(1)", false },
        { "javascript&colon;alert(1)", false },
        { "java&#x09;script:alert(1)", false },
        { "java&Tab;script:alert(1)", false },
        { "java&NewLine;script:alert(1)", false },
        { "&#1;&#32;javascript:alert(1)", false },
        { "&#x20;data:text/html,x", false },
        { "vb&#115;cript:x", false },
        { "javascript&Colon;alert(1)", true }, // a double colon, not a colon: a relative path
        { "javascript&colon alert(1)", true }, // a name needs its ";"
        { "java&amp;script:alert(1)", true }, // "&" is no scheme character
        { "&#x;javascript:alert(1)", true },
        { "java%09script:alert(1)", true }, // percent signs are not decoded in a scheme
        { "https&#58;//example.com/", true },
        { "https://example.com/?a=1&amp;b=2&#58;", true },
    };
    // Both functions must give the same verdict on each row. The empty address is allowed and so
    // returns a value, which differs from the missing address below, for which no value comes
    // back.
    for (const Case& c : cases) {
        EXPECT_EQ(articleLinkAllowed(q(c.url)), c.allowed) << c.url;
        EXPECT_EQ(articleSafeLink(q(c.url)).has_value(), c.allowed) << c.url;
    }
    EXPECT_EQ(articleSafeLink(std::nullopt), std::nullopt);
}

} // namespace
} // namespace pelmora
