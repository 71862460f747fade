// Where the keyboard goes in a list of cards: rows without wrapping, columns within a row, and which keys
// the list leaves alone.
#include "ui/posts/list_keys.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

struct KeyCase {
    const char* what;
    int key;
    int row;
    int column;
    ListSpot expected;
};

// Five rows; row 3 holds two cards side by side, row 4 one.
int columnsOf(int row)
{
    return row == 3 ? 2 : 1;
}

TEST(ListKeyStep, MovesBetweenRowsAndWithinARow)
{
    const KeyCase cases[] = {
        { "down from no row lands on the first", Qt::Key_Down, -1, 0, { 0, 0, true, false } },
        { "up from no row lands on the last", Qt::Key_Up, -1, 0, { 4, 0, true, false } },
        { "end from no row lands on the last", Qt::Key_End, -1, 0, { 4, 0, true, false } },
        { "home from no row lands on the first", Qt::Key_Home, -1, 0, { 0, 0, true, false } },
        { "down", Qt::Key_Down, 1, 0, { 2, 0, true, false } },
        { "up", Qt::Key_Up, 2, 0, { 1, 0, true, false } },
        { "up on the first row stays", Qt::Key_Up, 0, 0, { 0, 0, true, false } },
        { "down on the last row stays", Qt::Key_Down, 4, 0, { 4, 0, true, false } },
        { "page down goes a page", Qt::Key_PageDown, 0, 0, { 2, 0, true, false } },
        { "page down stops at the last row", Qt::Key_PageDown, 3, 1, { 4, 0, true, false } },
        { "page up stops at the first row", Qt::Key_PageUp, 1, 0, { 0, 0, true, false } },
        { "home", Qt::Key_Home, 3, 1, { 0, 0, true, false } },
        { "end", Qt::Key_End, 1, 0, { 4, 0, true, false } },
        { "right within a row of two", Qt::Key_Right, 3, 0, { 3, 1, true, false } },
        { "right at a row's end stays", Qt::Key_Right, 3, 1, { 3, 1, true, false } },
        { "left within a row of two", Qt::Key_Left, 3, 1, { 3, 0, true, false } },
        { "left at a row's start stays", Qt::Key_Left, 2, 0, { 2, 0, true, false } },
        { "down from the second card keeps the column where it can", Qt::Key_Down, 3, 1, { 4, 0, true, false } },
        { "down into a row of two keeps the column", Qt::Key_Down, 2, 0, { 3, 0, true, false } },
        { "return opens the card", Qt::Key_Return, 3, 1, { 3, 1, true, true } },
        { "enter opens the card", Qt::Key_Enter, 0, 0, { 0, 0, true, true } },
        { "space opens the card", Qt::Key_Space, 2, 0, { 2, 0, true, true } },
        { "return on no row is left alone", Qt::Key_Return, -1, 0, { -1, 0, false, false } },
        { "tab is left alone", Qt::Key_Tab, 2, 0, { 2, 0, false, false } },
        { "a letter is left alone", Qt::Key_A, 2, 0, { 2, 0, false, false } },
    };
    for (const KeyCase& c : cases) {
        const ListSpot spot = listKeyStep(c.key, c.row, c.column, 5, columnsOf, 2);
        EXPECT_EQ(spot.row, c.expected.row) << c.what;
        EXPECT_EQ(spot.column, c.expected.column) << c.what;
        EXPECT_EQ(spot.handled, c.expected.handled) << c.what;
        EXPECT_EQ(spot.open, c.expected.open) << c.what;
    }
}

TEST(ListKeyStep, AnEmptyListTakesTheMoveKeysAndGoesNowhere)
{
    for (const int key : { Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Right }) {
        const ListSpot spot = listKeyStep(key, -1, 0, 0, {}, 3);
        EXPECT_EQ(spot, (ListSpot { -1, 0, true, false })) << key;
    }
    EXPECT_FALSE(listKeyStep(Qt::Key_Return, -1, 0, 0, {}, 3).handled);
}

TEST(ListKeyStep, APageOfNoRowsStillMovesOne)
{
    EXPECT_EQ(listKeyStep(Qt::Key_PageDown, 0, 0, 5, {}, 0).row, 1);
    EXPECT_EQ(listKeyStep(Qt::Key_PageUp, 3, 0, 5, {}, -2).row, 2);
}

} // namespace
} // namespace pelmora
