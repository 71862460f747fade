#include "characters/graphemes.h"

#include "grapheme_break_cases.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(Graphemes, EveryLineOfUnicodesBreakTestSplitsAsListed)
{
    const auto cases = testing::graphemeBreakCases();
    ASSERT_GT(cases.size(), 500) << "GraphemeBreakTest.txt from unicode-data is missing";
    int failures = 0;
    for (const auto& c : cases) {
        if (graphemeBoundaries(c.text) != c.boundaries && ++failures <= 10)
            ADD_FAILURE() << c.line.toStdString();
        EXPECT_EQ(graphemeCount(c.text), c.boundaries.size() - 1);
    }
}

TEST(Graphemes, WalkersNestAndTheEmptyTextHasNoCluster)
{
    EXPECT_EQ(graphemeBoundaries(u""), QList<qsizetype>{0});
    EXPECT_EQ(graphemeCount(u""), 0);
    const QString outer = QStringLiteral("e\u0301\U0001F1EB\U0001F1F7x");
    GraphemeWalker walker(outer);
    QList<qsizetype> ends;
    for (qsizetype end = walker.next(); end >= 0; end = walker.next()) {
        ends.append(end);
        EXPECT_EQ(graphemeCount(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1); // uses a second iterator
    }
    EXPECT_EQ(ends, (QList<qsizetype>{2, 6, 7}));
    EXPECT_EQ(graphemeClusters(outer),
              (QStringList{QStringLiteral("e\u0301"), QStringLiteral("\U0001F1EB\U0001F1F7"), QStringLiteral("x")}));
}

} // namespace
} // namespace pelmora
