/*
 * Checks the parser that turns asterisk markers into runs of bold and italic text, together with
 * stripEmphasis and hasEmphasis, which must agree with it about what counts as a marker. A table
 * of hand-written cases states the rules. A second test then sends fixed and random texts through
 * both parseEmphasis and a JavaScript script run by node, and compares the runs as JSON. Two texts
 * of about a million characters exercise long input.
 */
#include "text/emphasis.h"

#include "node_oracle.h"
#include "utf16_text.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::u;

// Without flags this is a plain run, which is how the text between markers is reported.
EmphasisRun run(const char16_t* text, bool bold = false, bool italic = false)
{
    return { u(text), bold, italic };
}

std::string describe(const QList<EmphasisRun>& runs)
{
    QStringList parts;
    for (const EmphasisRun& r : runs)
        parts << r.toString();
    return parts.join(u", ").toStdString();
}

// Each run becomes a triple of text, bold and italic. The script's answer is compared with this
// JSON directly, so the order and the types must match what it prints.
Json runsAsJson(const QList<EmphasisRun>& runs)
{
    Json out = Json::array();
    for (const EmphasisRun& r : runs)
        out.push_back(Json::array({ toStd(r.text), r.bold, r.italic }));
    return out;
}

TEST(Emphasis, RunsForTheMarkersAndTheirNesting)
{
    constexpr bool B = true;
    constexpr bool I = true;
    struct Case {
        const char16_t* text;
        QList<EmphasisRun> runs;
    };
    // An asterisk opens only if no letter, digit or underscore stands before it and no white space
    // follows it; a closer mirrors that. So 2*3*4 stays as typed, and an accented letter blocks a
    // marker as well, while an emoji or a no-break space does not. One line feed may lie inside a
    // pair, but an empty line, even one holding only spaces and tabs, ends the search. Markers
    // that find no partner remain in the text in full: **mismatch* keeps all three asterisks.
    const QList<Case> cases = {
        { u"", {} },
        { u"plain", { run(u"plain") } },
        { u"*word*", { run(u"word", false, I) } },
        { u"**word**", { run(u"word", B, false) } },
        { u"***word***", { run(u"word", B, I) } },
        { u"a *b* c", { run(u"a "), run(u"b", false, I), run(u" c") } },
        { u"**bold *both* bold**", { run(u"bold ", B, false), run(u"both", B, I), run(u" bold", B, false) } },
        { u"2*3*4", { run(u"2*3*4") } },
        { u"* not*", { run(u"* not*") } },
        { u"*a\nb*", { run(u"a\nb", false, I) } },
        { u"*a\n\nb*", { run(u"*a\n\nb*") } },
        { u"*a\n \t\nb*", { run(u"*a\n \t\nb*") } },
        { u"*open only", { run(u"*open only") } },
        { u"**mismatch*", { run(u"**mismatch*") } },
        { u"****word****", { run(u"****word****") } },
        { u"*a**b*", { run(u"a**b", false, I) } },
        { u"*a* *b*", { run(u"a", false, I), run(u" "), run(u"b", false, I) } },
        { u"*a**b**", { run(u"*a**b**") } }, // the "**" follows a letter, so it opens nothing
        { u"_*x*_", { run(u"_*x*_") } },
        { u"é*x*", { run(u"é*x*") } },
        { u"😀*x*😀", { run(u"😀"), run(u"x", false, I), run(u"😀") } },
        { u"*x*é", { run(u"*x*é") } },
        { u"under_scores_ stay", { run(u"under_scores_ stay") } },
        { u"*x *", { run(u"*x *") } },
        { u"\u00A0*x*\u00A0", { run(u"\u00A0"), run(u"x", false, I), run(u"\u00A0") } },
    };
    // On failure the runs are parsed again for the message only.
    for (const Case& c : cases)
        EXPECT_EQ(parseEmphasis(u(c.text)), c.runs)
            << u(c.text).toStdString() << " gave " << describe(parseEmphasis(u(c.text)));
}

TEST(Emphasis, StripAndHasEmphasis)
{
    struct Case {
        const char16_t* text;
        const char16_t* stripped;
        bool has;
    };
    // A lone asterisk or one between digits is text, so the stripped form equals the input and the
    // flag is false. The flag thus means that a pair was found, not that an asterisk occurs.
    const Case cases[] = {
        { u"", u"", false },
        { u"no markers", u"no markers", false },
        { u"a lone * star", u"a lone * star", false },
        { u"2*3*4", u"2*3*4", false },
        { u"**Big** news and *small* print", u"Big news and small print", true },
        { u"***all***", u"all", true },
        { u"*a\n\nb*", u"*a\n\nb*", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stripEmphasis(u(c.text)), u(c.stripped)) << u(c.text).toStdString();
        EXPECT_EQ(hasEmphasis(u(c.text)), c.has) << u(c.text).toStdString();
    }
    // Without any asterisk the very same text comes back, not a copy.
    const QString text = QStringLiteral("unchanged ") + QString::number(42);
    EXPECT_EQ(stripEmphasis(text).constData(), text.constData());
}

TEST(EmphasisRun, EqualityHashAndTextForm)
{
    EXPECT_EQ(run(u"a", true, false), run(u"a", true, false));
    EXPECT_NE(run(u"a", true, false), run(u"a", false, true));
    EXPECT_NE(run(u"a"), run(u"b"));
    // Equal runs must hash alike, or the set below could hold the same run twice.
    EXPECT_EQ(qHash(run(u"a", true, true)), qHash(run(u"a", true, true)));
    // The two plain runs fall together and the bold one stays apart, so both flags and text take
    // part in equality.
    QSet<EmphasisRun> set { run(u"a"), run(u"a"), run(u"a", true) };
    EXPECT_EQ(set.size(), 2);
    // Bold is named before italic, and a run without marks shows its text alone.
    EXPECT_EQ(run(u"x y", true, true).toString(), QStringLiteral("EmphasisRun(bold italic \"x y\")"));
    EXPECT_EQ(run(u"x", false, true).toString(), QStringLiteral("EmphasisRun(italic \"x\")"));
    EXPECT_EQ(run(u"x").toString(), QStringLiteral("EmphasisRun(\"x\")"));
}

// node runs the original JavaScript pattern: on hand-picked texts and on random ones made of the
// characters that matter to it.
TEST(Emphasis, AgreesWithTheJavaScriptPattern)
{
    // The first group nests markers that open or close in one run of three. The others probe
    // character classes: U+2028, U+3000 and U+FEFF are white space to JavaScript, and the Arabic
    // digit, the Roman numeral and the titlecase letter test what counts as part of a word outside
    // ASCII.
    QStringList texts = {
        QStringLiteral("**bold *both* bold**"),
        QStringLiteral("*a**b**"),
        QStringLiteral("***a* b**"),
        QStringLiteral("**a *b***"),
        QStringLiteral("*a **b***"),
        QStringLiteral("***a** b*"),
        u(u"*x*\u2028*y*"),
        u(u"*\u3000x*"),
        u(u"*x\uFEFF*"),
        u(u"٣*x*"),
        u(u"Ⅻ*x*"),
        u(u"*x*ǅ"),
        QStringLiteral("*a\n\t \n*"),
        QStringLiteral("* *"),
        QStringLiteral("**"),
        QStringLiteral("***"),
    };
    // Asterisks come in runs of one to three so that nesting and mismatches turn up often. The
    // combining accent and the emoji, which takes two UTF-16 units, test what the parser sees next
    // to a marker.
    const QStringList pieces = { QStringLiteral("*"), QStringLiteral("**"), QStringLiteral("***"), QStringLiteral("a"),
        QStringLiteral("1"), QStringLiteral("_"), QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("\t"),
        u(u"é"), u(u"\u00A0"), u(u"😀"), QStringLiteral("."), u(u"\u0301") };
    // A fixed seed gives the same texts on each run, so a reported mismatch can be reproduced.
    QRandomGenerator random(20261216);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        // The upper bound is exclusive: a text has 1 to 15 pieces.
        const int length = random.bounded(1, 16);
        for (int k = 0; k < length; ++k)
            text += pieces[random.bounded(static_cast<int>(pieces.size()))];
        texts << text;
    }
    Json input = Json::array();
    for (const QString& t : texts)
        input.push_back(toStd(t));
    // One call carries all texts, and answers are matched to them by position. The size check must
    // precede the loop that indexes into them.
    const Json expected = testing::runNodeOracle(QStringLiteral("emphasis.js"), input);
    ASSERT_TRUE(expected.is_array());
    ASSERT_EQ(expected.size(), input.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const Json ours = runsAsJson(parseEmphasis(texts[static_cast<qsizetype>(i)]));
        // The counter rises only when the two differ, because of the short circuit. Only the first
        // ten are printed, while the total goes on counting for the check at the end.
        if (ours != expected[i] && ++mismatches <= 10)
            ADD_FAILURE() << input[i].dump() << "\n ours:  " << ours.dump() << "\n node:  " << expected[i].dump();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Emphasis, AMegabyteOfUnclosedMarkersStaysFast)
{
    // Quadratic for a backtracking engine: every opening looks for a closer to the end.
    QString text;
    // Every asterisk here follows a space or a line feed, so none can close, and the text must
    // come back unchanged.
    while (text.size() < 1'000'000)
        text += QStringLiteral("*a *b c *d\n");
    EXPECT_EQ(stripEmphasis(text), text);
    QString marked;
    while (marked.size() < 1'000'000)
        marked += QStringLiteral("**bold *both* bold** and *it* 3*4 ");
    EXPECT_TRUE(hasEmphasis(marked));
    // Each repeat holds one 3*4, whose asterisk sits between digits and is kept. The other markers
    // are all pairs and must be gone, so the asterisks left equal the number of those products.
    EXPECT_EQ(stripEmphasis(marked).count(u'*'), marked.count(QStringLiteral("3*4")));
}

} // namespace
} // namespace pelmora
