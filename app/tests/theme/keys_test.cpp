#include "theme/pm_keys.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(PmKeys, TabAndShiftTabMoveTheFocusAndTheDesktopKeepsItsOwn)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        FocusStep step;
    };
    const Case cases[] = {
        { Qt::Key_Tab, Qt::NoModifier, FocusStep::next },
        { Qt::Key_Tab, Qt::ControlModifier, FocusStep::next },
        { Qt::Key_Backtab, Qt::ShiftModifier, FocusStep::previous },
        { Qt::Key_Backtab, Qt::NoModifier, FocusStep::previous },
        { Qt::Key_Tab, Qt::ShiftModifier, FocusStep::previous },
        { Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, FocusStep::previous },
        { Qt::Key_Tab, Qt::KeypadModifier, FocusStep::next },
        // Alt+Tab and Super+Tab switch windows.
        { Qt::Key_Tab, Qt::AltModifier, FocusStep::none },
        { Qt::Key_Tab, Qt::MetaModifier, FocusStep::none },
        { Qt::Key_Backtab, Qt::AltModifier | Qt::ShiftModifier, FocusStep::none },
        { Qt::Key_Space, Qt::NoModifier, FocusStep::none },
        { Qt::Key_Right, Qt::NoModifier, FocusStep::none },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(focusStepOf(c.key, c.modifiers), c.step) << c.key << " " << c.modifiers.toInt();
        const int asNumber = c.step == FocusStep::next ? 1 : c.step == FocusStep::previous ? -1 : 0;
        EXPECT_EQ(PmKeys::focusStep(c.key, c.modifiers.toInt()), asNumber);
    }
}

TEST(PmKeys, SpaceReturnAndEnterPressAControlOnlyWithoutModifiers)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool presses;
    };
    const Case cases[] = {
        { Qt::Key_Space, Qt::NoModifier, true },
        { Qt::Key_Return, Qt::NoModifier, true },
        { Qt::Key_Enter, Qt::KeypadModifier, true },
        // Control+Return posts and Control+Space belongs to input methods.
        { Qt::Key_Return, Qt::ControlModifier, false },
        { Qt::Key_Space, Qt::ControlModifier, false },
        { Qt::Key_Space, Qt::ShiftModifier, false },
        { Qt::Key_Return, Qt::AltModifier, false },
        { Qt::Key_A, Qt::NoModifier, false },
        { Qt::Key_Tab, Qt::NoModifier, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(activatesControl(c.key, c.modifiers), c.presses) << c.key << " " << c.modifiers.toInt();
        EXPECT_EQ(PmKeys::activates(c.key, c.modifiers.toInt()), c.presses);
    }
}

} // namespace
} // namespace pelmora
