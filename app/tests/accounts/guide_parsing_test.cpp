// Guides cut into sections: fences, the leading run of procedure sections, titles, slugs and anchors.
#include "ui/accounts/guide_parsing.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Checks how guide markdown is cut into sections and which of them start open. Small markdown
// texts go through parseGuide and are compared with a list of expected titles and open flags, or
// in full with heading, body and anchors. The later tests take the rules singly: which headings
// count as procedures, how a slug is formed, and when guideBodySections drops the title line.
// Anchor lookups at the end tie slugs back to section indexes.
struct SectionShape {
    const char* title; // nullptr for the introduction
    bool open;
};

// Compares only title and open flag, so a table row stays short; bodies and anchors have their own
// test.
void expectShapes(const QList<GuideSection>& sections, const std::vector<SectionShape>& shapes)
{
    // The sizes must match before the loop indexes both lists. A failure leaves this helper only,
    // so the caller goes on to its next row.
    ASSERT_EQ(sections.size(), static_cast<qsizetype>(shapes.size()));
    for (size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        const GuideSection& s = sections[static_cast<qsizetype>(i)];
        // A null title expects no title at all, which is different from an empty one.
        if (shapes[i].title)
            EXPECT_EQ(s.title, QString::fromUtf8(shapes[i].title));
        else
            EXPECT_FALSE(s.title.has_value());
        EXPECT_EQ(s.open, shapes[i].open);
    }
}

TEST(GuideParsing, SectionsAndTheirOpenRun)
{
    struct Case {
        const char* name;
        const char* markdown;
        std::vector<SectionShape> shapes;
    };
    // Procedure sections stay open only as an unbroken run from the start. In the second row
    // "Steps to connect" and "steps: again" are open, "Limits" ends the run, and "Steps late" is
    // folded although its heading is a procedure. The fence rows matter because a "##" line inside
    // a fence must not cut a section: only the same character, at least as many times, closes it,
    // so three backticks leave a fence of four open.
    const Case cases[] = {
        { "no second-level heading is one open section", "# Title\n\nJust text.\n\n### Sub\nMore.",
            { { nullptr, true } } },
        { "introduction and steps open, background folded",
            "Intro.\n## Steps to connect\nDo it.\n## steps: again\nx\n## Limits\ny\n## Steps late\nz",
            { { nullptr, true }, { "Steps to connect", true }, { "steps: again", true }, { "Limits", false },
                { "Steps late", false } } },
        { "a first section that is no procedure folds everything after it", "## Background\na\n## Steps\nb",
            { { "Background", false }, { "Steps", false } } },
        { "an empty introduction is left out", "\n\n## Steps\nb", { { "Steps", true } } },
        { "a heading inside a backtick fence is body text", "## Steps\n```\n## Not a section\n```\n## Limits\nx",
            { { "Steps", true }, { "Limits", false } } },
        { "a tilde fence is not closed by backticks", "## Steps\n~~~\n```\n## Inside\n~~~\n## After\nx",
            { { "Steps", true }, { "After", false } } },
        { "a longer fence needs a fence at least as long", "## Steps\n````\n```\n## Inside\n````\n## After\nx",
            { { "Steps", true }, { "After", false } } },
        { "an indented heading line is body text", "## Steps\n    ## Indented\n## After\nx",
            { { "Steps", true }, { "After", false } } },
        { "three leading spaces still make a heading", "## Steps\nx\n   ## Limits\ny",
            { { "Steps", true }, { "Limits", false } } },
        { "an unclosed fence swallows the rest", "## Steps\n```\n## Inside", { { "Steps", true } } },
        { "closing hashes are dropped", "## Limits ##\nx", { { "Limits", false } } },
        { "carriage returns", "Intro\r\n## Steps\r\nx\r\n", { { nullptr, true }, { "Steps", true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectShapes(parseGuide(QString::fromUtf8(c.markdown)), c.shapes);
    }
}

TEST(GuideParsing, HeadingBodyAndAnchorsOfASection)
{
    // One text that mixes the hard cases: markup and trailing spaces in a heading, sub-headings
    // with symbols and non-ASCII letters, and a heading inside a fence.
    const QList<GuideSection> sections = parseGuide(
        QStringLiteral("# Mastodon setup guide\nIntro line.\n\n## *[Keys](#keys) and `tokens`*  \n\nText.\n### A & B\n"
                       "#### Ünïcode — 42 ok\n```\n### In a fence\n```\n"));
    ASSERT_EQ(sections.size(), 2);
    // The introduction has no heading line of its own; its "# " title line counts as body text.
    EXPECT_EQ(sections[0].heading, QString());
    EXPECT_EQ(sections[0].body, QStringLiteral("# Mastodon setup guide\nIntro line."));
    EXPECT_EQ(sections[0].anchors, QSet<QString> { QStringLiteral("mastodon-setup-guide") });
    EXPECT_EQ(sections[1].title, QStringLiteral("Keys and tokens"));
    // The heading keeps its markup for drawing and loses only the trailing spaces, while the title
    // above is plain text.
    EXPECT_EQ(sections[1].heading, QStringLiteral("## *[Keys](#keys) and `tokens`*"));
    EXPECT_EQ(sections[1].body, QStringLiteral("Text.\n### A & B\n#### Ünïcode — 42 ok\n```\n### In a fence\n```"));
    // A section answers to its own slug and to those of its sub-headings, but not to the heading
    // in the fence. In "A & B" the "&" goes and both spaces turn into hyphens, hence "a--b".
    EXPECT_EQ(sections[1].anchors,
        (QSet<QString> {
            QStringLiteral("keys-and-tokens"), QStringLiteral("a--b"), QStringLiteral("ünïcode--42-ok") }));
}

TEST(GuideParsing, ProcedureHeadingsAndSlugs)
{
    // "Steps" has to be a whole first word, in any case and after any leading spaces: a colon or
    // space may follow it, a letter or digit may not.
    const std::pair<const char*, bool> procedures[]
        = { { "Steps", true }, { "  STEPS to connect", true }, { "Steps: hand-off", true }, { "Step 1", false },
              { "Stepson", false }, { "Steps1", false }, { "First steps", false }, { "", false } };
    for (const auto& [title, expected] : procedures) {
        SCOPED_TRACE(title);
        EXPECT_EQ(isGuideProcedureHeading(QString::fromUtf8(title)), expected);
    }

    // Each inner space becomes its own hyphen and runs are not merged, so two spaces give "--".
    // Punctuation vanishes without a trace ("2.0!" becomes "20"), underscores and non-ASCII
    // letters stay, and a link counts by its text.
    const std::pair<const char*, const char*> slugs[] = { { "A & B", "a--b" }, { "Keys and tokens", "keys-and-tokens" },
        { "[Sign-in](x.md) lifetime", "sign-in-lifetime" }, { "snake_case  two", "snake_case--two" },
        { "Café 2.0!", "café-20" }, { "  Trim me ", "trim-me" }, { "日本語 ガイド", "日本語-ガイド" } };
    for (const auto& [heading, slug] : slugs) {
        SCOPED_TRACE(heading);
        EXPECT_EQ(guideSlug(QString::fromUtf8(heading)), QString::fromUtf8(slug));
    }
}

TEST(GuideParsing, ARepeatedTitleLineLeavesANetworkGuideOnly)
{
    const QString markdown
        = QStringLiteral("# Mastodon setup guide\nPELMORA posts to Mastodon.\n## Steps\nDo.\n## Limits\nx");
    struct Case {
        const char* name;
        QString markdown;
        std::optional<QString> title;
        QString introduction; // empty: no introduction
    };
    // The title line goes only when a title is passed and both are setup guide titles, so
    // "Mastodon (social) setup guide" still removes "# Mastodon setup guide". With no title, or
    // with "# Sync" as the first line, the text is left as it was.
    const Case cases[] = {
        { "network guide drops its title line", markdown, QStringLiteral("Mastodon setup guide"),
            QStringLiteral("PELMORA posts to Mastodon.") },
        { "any two setup guide titles match", markdown, QStringLiteral("Mastodon (social) setup guide"),
            QStringLiteral("PELMORA posts to Mastodon.") },
        { "case and surrounding space do not matter", markdown, QStringLiteral("  mastodon SETUP guide "),
            QStringLiteral("PELMORA posts to Mastodon.") },
        { "a topic guide keeps its title line", markdown, std::nullopt,
            QStringLiteral("# Mastodon setup guide\nPELMORA posts to Mastodon.") },
        { "another title is kept", QStringLiteral("# Sync\nText."), QStringLiteral("Mastodon setup guide"),
            QStringLiteral("# Sync\nText.") },
        { "a title line alone leaves no introduction", QStringLiteral("# Mastodon setup guide\n\n## Steps\nDo."),
            QStringLiteral("Mastodon setup guide"), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<GuideSection> sections = guideBodySections(c.markdown, c.title);
        // first() below needs at least one section.
        ASSERT_FALSE(sections.isEmpty());
        // With nothing left after the title line there is no introduction, so the first section
        // must be a titled one.
        if (c.introduction.isEmpty()) {
            EXPECT_TRUE(sections.first().title.has_value());
            continue;
        }
        EXPECT_FALSE(sections.first().title.has_value());
        EXPECT_EQ(sections.first().body, c.introduction);
        EXPECT_TRUE(sections.first().open);
    }

    // The introduction keeps the title's anchor, so a link to it still reveals the introduction.
    const QList<GuideSection> sections = guideBodySections(markdown, QStringLiteral("Mastodon setup guide"));
    // Sections are numbered with the introduction as 0, so Steps is 1 and Limits 2; an unknown
    // anchor gives -1.
    EXPECT_EQ(guideSectionOfAnchor(sections, QStringLiteral("mastodon-setup-guide")), 0);
    EXPECT_EQ(guideSectionOfAnchor(sections, QStringLiteral("limits")), 2);
    EXPECT_EQ(guideSectionOfAnchor(sections, QStringLiteral("nowhere")), -1);
}

} // namespace
} // namespace pelmora
