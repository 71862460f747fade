#include "widgets/focus_in_view.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(FocusInView, ScrollsJustFarEnoughToShowTheFocusedControl)
{
    struct Case {
        double contentY;
        double top;
        double bottom;
        std::optional<double> to;
    };
    // A view 400 high over 1000 of content; 16 kept clear of its edges.
    const Case cases[] = {
        { 0, 100, 140, std::nullopt }, // in sight
        { 0, 380, 420, 36 }, // below: its bottom comes 16 above the view's bottom
        { 300, 200, 240, 184 }, // above: its top comes 16 under the view's top
        { 0, 980, 1000, 600 }, // at the very end: as deep as the content goes
        { 500, 5, 40, 0 }, // at the very start
        { 0, 500, 1000, 484 }, // taller than the view: its top
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrollToShow(c.contentY, 0, 400, 1000, c.top, c.bottom, 16), c.to) << c.contentY << " " << c.top;
    EXPECT_EQ(scrollToShow(0, 0, 400, 300, 350, 390, 16), std::nullopt) << "content that fits never scrolls";
    EXPECT_EQ(scrollToShow(-50, -50, 400, 1000, 600, 640, 16), 256) << "a list whose content starts above 0";
}

} // namespace
} // namespace pelmora
