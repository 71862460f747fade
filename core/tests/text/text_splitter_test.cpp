#include "characters/graphemes.h"
#include "text/text_counter.h"
#include "text/text_splitter.h"
#include "text/white_space.h"

#include "grapheme_break_cases.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TextMeasure utf16(std::optional<qint64> limit)
{
    return { [](QStringView t) { return qint64(t.size()); }, limit };
}

TextMeasure clusters(std::optional<qint64> limit)
{
    return { [](QStringView t) { return TextCounter::graphemes(t); }, limit };
}

QString repeated(QChar c, qsizetype n)
{
    return QString(n, c);
}

TEST(TextSplitter, ATextThatFitsIsOnePartEvenWhenNumbered)
{
    EXPECT_EQ(TextSplitter::split(QStringLiteral("short"), utf16(500), true), QStringList { QStringLiteral("short") });
    EXPECT_EQ(TextSplitter::split(repeated(u'a', 5000), utf16(std::nullopt), true).size(), 1);
}

// Three paragraphs of 200 under a 500 limit: the first two share a part, joined by their blank line.
TEST(TextSplitter, ParagraphsStayWholeAndNumberingReservesItsLabel)
{
    const QString a = repeated(u'a', 200), b = repeated(u'b', 200), c = repeated(u'c', 200);
    const QString text = a + u"\n\n" + b + u"\n\n\n" + c;
    EXPECT_EQ(TextSplitter::split(text, utf16(500), false), (QStringList { a + u"\n\n" + b, c }));
    EXPECT_EQ(
        TextSplitter::split(text, utf16(500), true), (QStringList { a + u"\n\n" + b + u" (1/2)", c + u" (2/2)" }));
}

TEST(TextSplitter, SentencesEndAtTheirPunctuationRuns)
{
    struct Case {
        QString paragraph;
        QStringList sentences;
    };
    const QList<Case> cases = {
        { QStringLiteral("Wait... Really?! Yes."),
            { QStringLiteral("Wait..."), QStringLiteral("Really?!"), QStringLiteral("Yes.") } },
        { QStringLiteral("He said \u201CGo.\u201D Then left"),
            { QStringLiteral("He said \u201CGo.\u201D"), QStringLiteral("Then left") } },
        { QStringLiteral("(A note.) And \"quoted!\" end\u2026 tail"),
            { QStringLiteral("(A note.)"), QStringLiteral("And \"quoted!\""), QStringLiteral("end\u2026"),
                QStringLiteral("tail") } },
        // terminators that start a paragraph belong to its first sentence: no character is dropped
        { QStringLiteral("...leading dots stay in. Next"),
            { QStringLiteral("...leading dots stay in."), QStringLiteral("Next") } },
        // a terminator ends a sentence only before white space or the end
        { QStringLiteral("Version 2.5 at https://example.org/a.b, e.g.this. Next"),
            { QStringLiteral("Version 2.5 at https://example.org/a.b, e.g.this."), QStringLiteral("Next") } },
        { QStringLiteral("\"Hi.\")x Yes.) No"), { QStringLiteral("\"Hi.\")x Yes.)"), QStringLiteral("No") } },
        { QStringLiteral("no punctuation at all"), { QStringLiteral("no punctuation at all") } },
        { QStringLiteral("?!"), { QStringLiteral("?!") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextSplitter::sentences(c.paragraph), c.sentences) << c.paragraph.toStdString();
}

// A full stop after a known abbreviation does not end a sentence, so a part ends there only when no other
// cut fits: the sentence moves on whole when it fits a part, and a word cut backs off one word.
TEST(TextSplitter, PartsDoNotEndAfterAnAbbreviationWhenAnotherCutFits)
{
    struct Case {
        const char* name;
        QString text;
        qint64 limit;
        QStringList parts;
    };
    const QString lead = QStringLiteral("Bring fruit to the picnic today.");
    const QList<Case> cases = {
        { "e.g. mid-sentence", lead + u" Any kind, e.g. Apples or pears.", 50,
            { lead, QStringLiteral("Any kind, e.g. Apples or pears.") } },
        { "i.e. mid-sentence", lead + u" One kind, i.e. Apples only.", 50,
            { lead, QStringLiteral("One kind, i.e. Apples only.") } },
        { "an abbreviation of ICU's English list", lead + u" Ask Mr. Brown about it.", 50,
            { lead, QStringLiteral("Ask Mr. Brown about it.") } },
        // a sentence too long for a part is cut between words, not right after the abbreviation
        { "a word cut backs off one word", QStringLiteral("Some fruit, e.g. Apples, pears and plums and figs."), 20,
            { QStringLiteral("Some fruit,"), QStringLiteral("e.g. Apples, pears"),
                QStringLiteral("and plums and figs.") } },
        // real sentence ends are cut as before
        { "a full stop after a word", QStringLiteral("We eat eggs. Apples come later."), 20,
            { QStringLiteral("We eat eggs."), QStringLiteral("Apples come later.") } },
        { "etc. may end a sentence", QStringLiteral("Plums, figs etc. Apples come later."), 20,
            { QStringLiteral("Plums, figs etc."), QStringLiteral("Apples come later.") } },
        // when nothing else fits, the abbreviation ends a part after all
        { "no other cut fits", QStringLiteral("e.g. Apples"), 6, { QStringLiteral("e.g."), QStringLiteral("Apples") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextSplitter::split(c.text, utf16(c.limit), false), c.parts);
    }
    EXPECT_EQ(TextSplitter::sentences(QStringLiteral("Fruit, e.g. Apples. Then i.e. Pears. Mr. Brown")),
        (QStringList {
            QStringLiteral("Fruit, e.g. Apples."), QStringLiteral("Then i.e. Pears."), QStringLiteral("Mr. Brown") }));
}

TEST(TextSplitter, OversizedParagraphsGoBySentenceThenWord)
{
    // sentences of 30: two fit a 70 budget; the joint space disappears between parts
    const QString s1 = repeated(u'a', 28) + u"..", s2 = repeated(u'b', 28) + u"?!", s3 = repeated(u'c', 29) + u'.';
    EXPECT_EQ(TextSplitter::split(s1 + u' ' + s2 + u' ' + s3, utf16(70), false), (QStringList { s1 + u' ' + s2, s3 }));
    // one long sentence of words of 9 letters: words are joined while they fit
    QStringList words;
    for (int i = 0; i < 12; ++i)
        words.append(repeated(QChar(u'a' + i), 9));
    const QStringList parts = TextSplitter::split(words.join(u' '), utf16(30), false);
    EXPECT_EQ(parts,
        (QStringList { words.mid(0, 3).join(u' '), words.mid(3, 3).join(u' '), words.mid(6, 3).join(u' '),
            words.mid(9, 3).join(u' ') }));
}

TEST(TextSplitter, AWordLongerThanAPartIsCutBetweenClustersUntrimmed)
{
    EXPECT_EQ(TextSplitter::split(repeated(u'x', 1200), utf16(500), false),
        (QStringList { repeated(u'x', 500), repeated(u'x', 500), repeated(u'x', 200) }));
    // the tail of a cut word stays in the buffer and the next word joins it
    EXPECT_EQ(TextSplitter::split(QStringLiteral("abcdefghij kl"), utf16(4), false),
        (QStringList { QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij"), QStringLiteral("kl") }));
    // flags are two code points and four units: cut between them, never inside
    const QString flags = QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9");
    EXPECT_EQ(TextSplitter::split(flags, utf16(6), false),
        (QStringList { QStringLiteral("\U0001F1EB\U0001F1F7"), QStringLiteral("\U0001F1E9\U0001F1EA"),
            QStringLiteral("\U0001F1EE\U0001F1F9") }));
    // a cluster that alone exceeds the budget becomes a part of its own instead of an empty one
    EXPECT_EQ(TextSplitter::split(QStringLiteral("e\u0301\u0301\u0301ab"), utf16(2), false),
        (QStringList { QStringLiteral("e\u0301\u0301\u0301"), QStringLiteral("ab") }));
}

// Every cut of a word and every truncation falls on a cluster boundary of Unicode's own test strings.
TEST(TextSplitter, CutsOnlyBetweenTheClustersOfUnicodesBreakTests)
{
    const auto cases = testing::graphemeBreakCases();
    ASSERT_GT(cases.size(), 500)
        << "GraphemeBreakTest.txt is missing: install the package unicode-data (tools/setup installs it)";
    int checked = 0;
    for (const auto& c : cases) {
        QString word;
        for (int i = 0; i < 4; ++i)
            word += c.text;
        bool plain = true;
        for (QChar ch : word)
            plain = plain && !isWhiteSpace(ch.unicode()) && ch != u'.' && ch != u'!' && ch != u'?';
        if (!plain)
            continue;
        ++checked;
        const QList<qsizetype> boundaries = graphemeBoundaries(word);
        for (qint64 limit : { 1, 3, 5 }) {
            const QStringList parts = TextSplitter::split(word, utf16(limit), false);
            EXPECT_EQ(parts.join(QString()), word) << c.line.toStdString();
            qsizetype offset = 0;
            for (const QString& part : parts) {
                offset += part.size();
                EXPECT_TRUE(boundaries.contains(offset)) << c.line.toStdString() << " limit " << limit;
            }
            const QString cut = TextSplitter::truncate(word, utf16(limit + 1), 0);
            if (cut != word) {
                ASSERT_TRUE(cut.endsWith(TextSplitter::ellipsis));
                EXPECT_TRUE(boundaries.contains(cut.size() - 1)) << c.line.toStdString();
                EXPECT_TRUE(word.startsWith(cut.left(cut.size() - 1)));
            }
        }
    }
    EXPECT_GT(checked, 300);
}

TEST(TextSplitter, NumberLabelsGrowAtTenAndAHundredParts)
{
    EXPECT_EQ(TextSplitter::label(2, 12), QStringLiteral(" (3/12)"));
    EXPECT_EQ(TextSplitter::suffixLength(9), 6);
    EXPECT_EQ(TextSplitter::suffixLength(10), 8);
    EXPECT_EQ(TextSplitter::suffixLength(99), 8);
    EXPECT_EQ(TextSplitter::suffixLength(100), 10);
    EXPECT_EQ(TextSplitter::suffixLength(1000), 12);

    // 10 parts: the budget of limit - 8 holds, every labelled part fits
    QStringList paragraphs;
    for (int i = 0; i < 10; ++i)
        paragraphs.append(repeated(QChar(u'a' + i), 42));
    const QStringList ten = TextSplitter::split(paragraphs.join(QStringLiteral("\n\n")), utf16(50), true);
    ASSERT_EQ(ten.size(), 10);
    for (qsizetype i = 0; i < ten.size(); ++i) {
        EXPECT_TRUE(ten[i].endsWith(TextSplitter::label(i, 10)));
        EXPECT_LE(ten[i].size(), 50);
    }
    // 100 parts and more: the text is split again with room for the longer label, and still fits
    QStringList many;
    for (int i = 0; i < 120; ++i)
        many.append(repeated(u'w', 42));
    const QStringList hundred = TextSplitter::split(many.join(QStringLiteral("\n\n")), utf16(50), true);
    ASSERT_GE(hundred.size(), 100);
    for (qsizetype i = 0; i < hundred.size(); ++i) {
        EXPECT_TRUE(hundred[i].endsWith(TextSplitter::label(i, hundred.size()))) << hundred[i].toStdString();
        EXPECT_LE(hundred[i].size(), 50) << hundred[i].toStdString();
    }
}

TEST(TextSplitter, NumberAndWithoutNumber)
{
    EXPECT_EQ(TextSplitter::number({ QStringLiteral("a") }), QStringList { QStringLiteral("a") });
    EXPECT_EQ(TextSplitter::number({ QStringLiteral("a"), QStringLiteral("b") }),
        (QStringList { QStringLiteral("a (1/2)"), QStringLiteral("b (2/2)") }));
    EXPECT_EQ(TextSplitter::withoutNumber(QStringLiteral("text (2/3)"), 1, 3), QStringLiteral("text"));
    EXPECT_EQ(TextSplitter::withoutNumber(QStringLiteral("text (1/3)"), 1, 3), QStringLiteral("text (1/3)"));
    EXPECT_EQ(TextSplitter::withoutNumber(QStringLiteral("text (1/1)"), 0, 1), QStringLiteral("text (1/1)"));
}

TEST(TextSplitter, TruncateCutsAtAWordWhenItIsLateEnough)
{
    QString sentence;
    while (sentence.size() < 700)
        sentence += QStringLiteral("word ");
    const QString cut = TextSplitter::truncate(sentence, utf16(500));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("word\u2026")));
    EXPECT_LE(cut.size(), 500);
    // the only space lies within the first 60 %: no cut back, the text ends inside a word
    const QString early = QStringLiteral("ab ") + repeated(u'c', 30);
    EXPECT_EQ(TextSplitter::truncate(early, utf16(10)), QStringLiteral("ab cccccc\u2026"));
    // a reserve of 6 leaves room for a label of up to nine parts
    EXPECT_EQ(TextSplitter::truncate(repeated(u'z', 20), utf16(16), 6).size(), 10);
    EXPECT_EQ(TextSplitter::truncate(QStringLiteral("fits"), utf16(4)), QStringLiteral("fits"));
    EXPECT_EQ(TextSplitter::truncate(repeated(u'z', 20), utf16(std::nullopt)), repeated(u'z', 20));
    // an emoji is never cut in half
    EXPECT_EQ(TextSplitter::truncate(QStringLiteral("\U0001F600\U0001F600\U0001F600"), utf16(4)),
        QStringLiteral("\U0001F600\u2026"));
}

TEST(TextSplitter, SplitPartsWithStartsKeepsTheWrittenBoundaries)
{
    const QString a = QStringLiteral("A fits"), c = QStringLiteral("C fits");
    const QString b = repeated(u'b', 25) + u' ' + repeated(u'b', 25) + u' ' + repeated(u'b', 25);
    const SplitParts plain = TextSplitter::splitPartsWithStarts({ a, b, c }, utf16(30), false);
    EXPECT_EQ(plain.parts.size(), 5);
    EXPECT_EQ(plain.starts, (QList<qsizetype> { 0, 1, 4 }));

    const SplitParts numbered = TextSplitter::splitPartsWithStarts({ a, b, c }, utf16(32), true);
    ASSERT_EQ(numbered.parts.size(), 5);
    EXPECT_EQ(numbered.parts[0], QStringLiteral("A fits (1/5)"));
    EXPECT_EQ(numbered.parts[4], QStringLiteral("C fits (5/5)"));
    for (const QString& part : numbered.parts)
        EXPECT_LE(part.size(), 32);

    // with room, a part that would fit the limit but not the limit less the room is split, unlabelled
    const SplitParts roomy = TextSplitter::splitPartsWithStarts({ repeated(u'x', 28), a }, utf16(30), false, 6);
    EXPECT_EQ(roomy.parts, (QStringList { repeated(u'x', 24), repeated(u'x', 4), a }));
    EXPECT_EQ(roomy.starts, (QList<qsizetype> { 0, 2 }));

    const SplitParts single = TextSplitter::splitPartsWithStarts({ b }, utf16(30), true);
    EXPECT_EQ(single.starts, QList<qsizetype> { 0 });
    EXPECT_TRUE(single.parts.back().endsWith(TextSplitter::label(single.parts.size() - 1, single.parts.size())));
}

TEST(TextSplitter, GraphemeLimitsCountClustersNotUnits)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QString text;
    for (int i = 0; i < 7; ++i)
        text += family;
    const QStringList parts = TextSplitter::split(text, clusters(3), false);
    EXPECT_EQ(parts, (QStringList { family + family + family, family + family + family, family }));
}

TEST(TextSplitter, AMegabyteWithoutSpacesSplitsWithoutFailing)
{
    const QString text = repeated(u'q', 1'000'000);
    const QStringList parts = TextSplitter::split(text, utf16(1000), true);
    // 1,009 parts at 992 need labels of 12 units: split again at 988, which makes 1,013 parts that fit
    EXPECT_EQ(parts.size(), 1013);
    for (const QString& part : parts)
        ASSERT_LE(part.size(), 1000);
    EXPECT_EQ(TextSplitter::truncate(text, utf16(280)).size(), 280);
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

// Under a network's own rules every labelled part counts within the limit as the network counts it.
TEST(TextSplitter, PartsFitTheNetworksOwnCount)
{
    TextRules rules;
    rules.countingRule = CountingRule::weightedX;
    rules.limit = 280;
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("東京 café \U0001F44B https://example.com/%1 ").arg(i);
    const QStringList parts = TextSplitter::split(text, rules, true);
    ASSERT_GT(parts.size(), 3);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        EXPECT_LE(TextCounter::count(parts[i], rules), 280);
        EXPECT_TRUE(parts[i].endsWith(TextSplitter::label(i, parts.size())));
    }
    const QString cut = TextSplitter::truncate(text, rules, 6);
    EXPECT_LE(TextCounter::count(cut, rules), 274);
}

} // namespace
} // namespace pelmora
