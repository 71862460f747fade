/*
 * Compares the project's split of text into grapheme clusters with two references. One is
 * Unicode's published break test, read by graphemeBreakCases; the other is ICU's character break
 * iterator, run over random strings. Boundaries are offsets in UTF-16 units and include 0 and the
 * end of the text, and the counting, walking and listing functions must fit that same split.
 */
#include "characters/graphemes.h"

#include "grapheme_break_cases.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>

#include <memory>

namespace pelmora {
namespace {

TEST(Graphemes, EveryLineOfUnicodesBreakTestSplitsAsListed)
{
    const auto cases = testing::graphemeBreakCases();
    // The loader returns an empty list when it cannot open the file, and the loop below would then
    // pass without testing anything.
    ASSERT_GT(cases.size(), 500)
        << "GraphemeBreakTest.txt is missing: install the package unicode-data (tools/setup installs it)";
    int failures = 0;
    for (const auto& c : cases) {
        // Counts each wrong line but prints only the first ten.
        if (graphemeBoundaries(c.text) != c.boundaries && ++failures <= 10)
            ADD_FAILURE() << c.line.toStdString();
        // The list includes the leading 0, so there is one cluster fewer than boundaries: two
        // spaces give 0, 1, 2 and count as 2.
        EXPECT_EQ(graphemeCount(c.text), c.boundaries.size() - 1);
    }
}

TEST(Graphemes, WalkersNestAndTheEmptyTextHasNoCluster)
{
    // Even an empty text has the boundary 0, which keeps the count at one less than the list.
    EXPECT_EQ(graphemeBoundaries(u""), QList<qsizetype> { 0 });
    EXPECT_EQ(graphemeCount(u""), 0);
    // The e with its accent takes 2 units, the flag two regional indicators of 2 units each, and
    // the x one, so the clusters end at 2, 6 and 7.
    const QString outer = QStringLiteral("e\u0301\U0001F1EB\U0001F1F7x");
    GraphemeWalker walker(outer);
    QList<qsizetype> ends;
    // A negative result from next() means the end. Zero could not serve for a cluster, since an
    // end always lies behind at least one unit.
    for (qsizetype end = walker.next(); end >= 0; end = walker.next()) {
        ends.append(end);
        // Three people joined by U+200D are one cluster. Counting them in the middle of the outer
        // walk must not move the outer walker.
        EXPECT_EQ(graphemeCount(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1); // uses a second iterator
    }
    EXPECT_EQ(ends, (QList<qsizetype> { 2, 6, 7 }));
    EXPECT_EQ(graphemeClusters(outer),
        (QStringList { QStringLiteral("e\u0301"), QStringLiteral("\U0001F1EB\U0001F1F7"), QStringLiteral("x") }));
}

// ICU's break iterator over the whole text, the way the walker would without any shortcut.
QList<qsizetype> iteratorBoundaries(const QString& text)
{
    // The root locale keeps the result independent of the machine's language settings.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    EXPECT_TRUE(U_SUCCESS(status));
    // This constructor aliases the buffer instead of copying it, so text has to outlive the
    // iterator. Both are gone before the function returns.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    iterator->setText(source);
    // ICU's next() reports only ends, so the 0 that graphemeBoundaries also lists is put in by
    // hand.
    QList<qsizetype> boundaries { 0 };
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next())
        boundaries.append(end);
    return boundaries;
}

// The walker finds emoji, marks and joiners without the break iterator; put together at random with
// everything that could trip it (pictographs after joiners, runs of regional indicators, spacing and
// prepended marks, Hangul jamo, CR LF, controls, lone surrogates), its clusters must be the iterator's.
TEST(Graphemes, TheWalkersShortcutsSplitAsTheBreakIteratorDoes)
{
    // The last two pieces are halves of a surrogate pair, built from QChar because a string
    // literal cannot name them. Side by side in the right order they form U+1F600; otherwise they
    // stay alone and must still be split as ICU splits them.
    static const QStringList pieces = { QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("#"),
        QStringLiteral(" "), QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\t"), QStringLiteral("\u00AD"),
        QStringLiteral("\u00A9"), QStringLiteral("\u00AE"), QStringLiteral("\u2122"), QStringLiteral("\u2764"),
        QStringLiteral("\u26A1"), QStringLiteral("\u200D"), QStringLiteral("\uFE0F"), QStringLiteral("\uFE0E"),
        QStringLiteral("\u20E3"), QStringLiteral("\u0301"), QStringLiteral("\u0308"), QStringLiteral("\u200C"),
        QStringLiteral("\u0903"), QStringLiteral("\u0915"), QStringLiteral("\u094D"), QStringLiteral("\u093C"),
        QStringLiteral("\u0995"), QStringLiteral("\u09CD"), QStringLiteral("\u1000"), QStringLiteral("\u1039"),
        QStringLiteral("\u1780"), QStringLiteral("\u17D2"), QStringLiteral("\u0D15"), QStringLiteral("\u0D4D"),
        QStringLiteral("\u0600"), QStringLiteral("\u0E33"), QStringLiteral("\u1100"), QStringLiteral("\u1161"),
        QStringLiteral("\u11A8"), QStringLiteral("\uAC00"), QStringLiteral("\uAC01"), QStringLiteral("\u6F22"),
        QStringLiteral("\u30FC"), QStringLiteral("\u0416"), QStringLiteral("\U0001F600"), QStringLiteral("\U0001F468"),
        QStringLiteral("\U0001F469"), QStringLiteral("\U0001F3FB"), QStringLiteral("\U0001F3FD"),
        QStringLiteral("\U0001F1EF"), QStringLiteral("\U0001F1F5"), QStringLiteral("\U0001F1FA"),
        QStringLiteral("\U0001F3F4"), QStringLiteral("\U000E0067"), QStringLiteral("\U000E007F"),
        QStringLiteral("\U0001F100"), QStringLiteral("\U0001F9D1"), QStringLiteral("\U00010000"),
        QString(QChar(0xD83D)), QString(QChar(0xDE00)) };
    QRandomGenerator random(20261216);
    int failures = 0;
    // Stops after ten failures, so a broken rule does not flood the log with thousands of texts.
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        QString text;
        // 1 to 9 pieces, never an empty text.
        const int n = 1 + int(random.bounded(9));
        for (int j = 0; j < n; ++j)
            text += pieces[random.bounded(pieces.size())];
        const QList<qsizetype> expected = iteratorBoundaries(text);
        if (graphemeBoundaries(text) != expected) {
            ++failures;
            QStringList points;
            // Prints hexadecimal code units, because lone surrogates and joiners would be lost or
            // invisible in readable output.
            for (QChar c : text)
                points.append(QString::number(c.unicode(), 16));
            ADD_FAILURE() << "units " << points.join(u' ').toStdString();
        }
    }
}

} // namespace
} // namespace pelmora
