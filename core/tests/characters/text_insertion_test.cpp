/*
 * Checks where valueWithInserted() puts a text into an edited field and where the cursor ends up.
 * The text replaces the selection, or goes in at the cursor, and the cursor then stands right
 * behind it. Emoji and other texts follow different rules inside a cluster, and isWholeEmoji() is
 * tested as the question that tells them apart. A table covers chosen cases, then the Unicode
 * break data is replayed at each offset.
 */
#include "characters/text_insertion.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// One code point but two UTF-16 units, so inserting it moves the cursor by 2.
const QString grinning = QStringLiteral("\U0001F600");

TEST(ValueWithInserted, PlacesTheTextAndTheCursor)
{
    // An EditingValue here is text, selection start and selection end, counted in UTF-16 units,
    // with -1 for no position. Start and end may come in either order: 8 and 2 remove units 2 to 7
    // of "0123456789" and leave "01" and "89" around the x. Inside a surrogate pair a bare cursor
    // moves forward past the pair, while the end of a selection moves back before it, so the emoji
    // is not deleted.
    const struct {
        const char* what;
        EditingValue value;
        QString text;
        EditingValue expected;
    } cases[] = {
        { "cursor after the first letter", { QStringLiteral("abc"), 1, 1 }, grinning,
            { QStringLiteral("a") + grinning + QStringLiteral("bc"), 3, 3 } },
        { "a selection is replaced", { QStringLiteral("hello world"), 0, 5 }, QStringLiteral("★"),
            { QStringLiteral("★ world"), 1, 1 } },
        { "a backward selection is replaced alike", { QStringLiteral("0123456789"), 8, 2 }, QStringLiteral("x"),
            { QStringLiteral("01x89"), 3, 3 } },
        { "no cursor ever: appended", { QStringLiteral("abc"), -1, -1 }, QStringLiteral("x"),
            { QStringLiteral("abcx"), 4, 4 } },
        { "half a selection: appended", { QStringLiteral("abc"), -1, 2 }, QStringLiteral("x"),
            { QStringLiteral("abcx"), 4, 4 } },
        { "a stale end is clamped", { QStringLiteral("abc"), 1, 40 }, QStringLiteral("x"),
            { QStringLiteral("ax"), 2, 2 } },
        { "a stale cursor is clamped", { QStringLiteral("abc"), 9, 9 }, QStringLiteral("x"),
            { QStringLiteral("abcx"), 4, 4 } },
        { "an empty field", { QString(), 0, 0 }, grinning, { grinning, 2, 2 } },
        // A stale offset inside a surrogate pair never splits it.
        { "cursor inside a pair", { QStringLiteral("a\U0001F600b"), 2, 2 }, QStringLiteral("x"),
            { QStringLiteral("a\U0001F600xb"), 4, 4 } },
        { "selection ends inside a pair", { QStringLiteral("a\U0001F600b"), 0, 2 }, QStringLiteral("x"),
            { QStringLiteral("x\U0001F600b"), 1, 1 } },
        { "selection inside one pair", { QStringLiteral("\U0001F600"), 1, 1 }, QStringLiteral("x"),
            { QStringLiteral("\U0001F600x"), 3, 3 } },
        // A whole emoji is never put inside another emoji's sequence (here between the hand and its tone).
        { "emoji inside a toned hand", { QStringLiteral("\U0001F44B\U0001F3FD!"), 2, 2 }, grinning,
            { QStringLiteral("\U0001F44B\U0001F3FD\U0001F600!"), 6, 6 } },
        { "a symbol may sit between code points", { QStringLiteral("\U0001F44B\U0001F3FD"), 2, 2 }, QStringLiteral("x"),
            { QStringLiteral("\U0001F44Bx\U0001F3FD"), 3, 3 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueWithInserted(c.value, c.text), c.expected) << c.what;
}

TEST(ValueWithInserted, WholeEmoji)
{
    EXPECT_TRUE(isWholeEmoji(grinning));
    EXPECT_TRUE(isWholeEmoji(QStringLiteral("\U0001F1FA\U0001F1F8")));
    EXPECT_TRUE(isWholeEmoji(QStringLiteral("#\uFE0F\u20E3")));
    EXPECT_TRUE(isWholeEmoji(QStringLiteral("\U0001F469\u200D\U0001F4BB")));
    EXPECT_FALSE(isWholeEmoji(QStringLiteral("é")));
    EXPECT_FALSE(isWholeEmoji(QStringLiteral("\u2192")));
    // Being made of emoji is not enough: the text must be a single one, however many code points
    // that one takes.
    EXPECT_FALSE(isWholeEmoji(QStringLiteral("\U0001F600\U0001F600")));
    EXPECT_FALSE(isWholeEmoji(QString()));
    EXPECT_FALSE(isWholeEmoji(QStringLiteral("ヽ(^‿^)ﾉ")));
}

// Unicode's own break tests: at every offset of every test text, an emoji lands on the first cluster
// boundary at or after the offset, and any other text on the first code-point boundary.
TEST(ValueWithInserted, LandsOnTheBoundariesOfGraphemeBreakTest)
{
    QFile file(QStringLiteral(PELMORA_UNICODE_DATA "/auxiliary/GraphemeBreakTest.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << "unicode-data is missing";
    int lines = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        // For "÷ 0061 × 0301 ÷" the text is "a" plus an accent, breaks is 0, 2 and points is 0, 1,
        // 2. At offset 1 the emoji then lands on 2 and leaves the cursor at 4, while "x" lands on
        // 1 and leaves it at 2.
        QString text;
        QList<qsizetype> breaks;
        QList<qsizetype> points;
        for (const QString& token : line.split(u' ', Qt::SkipEmptyParts)) {
            if (token == QStringLiteral("÷")) {
                breaks << text.size();
            } else if (token != QStringLiteral("×")) {
                points << text.size();
                const char32_t c = token.toUInt(nullptr, 16);
                text += QString::fromUcs4(&c, 1);
            }
        }
        // The end of the text is a boundary too. Without it lower_bound() would find nothing for
        // the last offset, and its result is dereferenced unchecked. For breaks, the ÷ that closes
        // a data line does the same job.
        points << text.size();
        for (qsizetype at = 0; at <= text.size(); ++at) {
            const EditingValue emoji = valueWithInserted({ text, at, at }, grinning);
            const qsizetype cluster = *std::lower_bound(breaks.begin(), breaks.end(), at);
            ASSERT_EQ(emoji.selectionStart, cluster + 2) << line.toStdString() << " at " << at;
            ASSERT_EQ(emoji.text, text.left(cluster) + grinning + text.mid(cluster)) << line.toStdString();
            const EditingValue plain = valueWithInserted({ text, at, at }, QStringLiteral("x"));
            const qsizetype point = *std::lower_bound(points.begin(), points.end(), at);
            ASSERT_EQ(plain.selectionStart, point + 1) << line.toStdString() << " at " << at;
        }
        ++lines;
    }
    // Guards against a data file that opens but holds little or nothing, with which the loop above
    // would pass without testing much.
    EXPECT_GT(lines, 600);
}

} // namespace
} // namespace pelmora
