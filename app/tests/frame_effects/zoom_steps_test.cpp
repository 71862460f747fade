/*
 * Checks the plain arithmetic behind zooming: stepping, labels, reading a stored value, mapping
 * keys to actions, thinning out wheel notches and converting positions. Nothing here needs a
 * window; most tests run a table or a list of values, and only the wheel gate carries state from
 * one call to the next.
 */
#include "settings/app_settings.h"
#include "ui/frame_effects/zoom_steps.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelmora {
namespace {

TEST(ZoomSteps, InAndOutMoveToTheNeighbouringStepWithinBounds)
{
    struct Case {
        double zoom;
        double in;
        double out;
    };
    // A zoom between steps goes to the nearest step on the asked side: 1.3 gives 1.5 or 1.25.
    // Without the tolerance, zooming out from 1.0009 would land on 1.0 and look like no change.
    // Values beyond either end come back to that end in both directions.
    const Case cases[] = {
        { 3.0, 3.0, 2.5 },
        { 0.5, 0.67, 0.5 },
        { 1.3, 1.5, 1.25 },
        { 1.0, 1.1, 0.9 },
        // Within 0.001 of a step counts as the step.
        { 0.6699, 0.75, 0.5 },
        { 1.0009, 1.1, 0.9 },
        { 9.0, 3.0, 3.0 },
        { 0.1, 0.5, 0.5 },
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(zoomIn(c.zoom), c.in) << c.zoom;
        EXPECT_DOUBLE_EQ(zoomOut(c.zoom), c.out) << c.zoom;
    }
}

TEST(ZoomSteps, LabelIsAWholePercentage)
{
    EXPECT_EQ(zoomLabel(0.67), QStringLiteral("67%"));
    EXPECT_EQ(zoomLabel(1.0), QStringLiteral("100%"));
    EXPECT_EQ(zoomLabel(1.25), QStringLiteral("125%"));
    EXPECT_EQ(zoomLabel(3.0), QStringLiteral("300%"));
}

TEST(ZoomSteps, StoredZoomIsAFiniteNumberClampedToTheSteps)
{
    EXPECT_DOUBLE_EQ(validZoom(Json(7)), 3.0);
    EXPECT_DOUBLE_EQ(validZoom(Json(0.1)), 0.5);
    // Anything that is not a finite number falls back to 1.0, even a string holding digits,
    // whereas a number out of range is clamped.
    EXPECT_DOUBLE_EQ(validZoom(Json("2")), 1.0);
    EXPECT_DOUBLE_EQ(validZoom(Json()), 1.0);
    EXPECT_DOUBLE_EQ(validZoom(Json(std::numeric_limits<double>::infinity())), 1.0);
    EXPECT_DOUBLE_EQ(validZoom(Json(std::numeric_limits<double>::quiet_NaN())), 1.0);
    EXPECT_DOUBLE_EQ(validZoom(Json(1.75)), 1.75);
}

TEST(ZoomSteps, KeysActOnlyWithControlAndWithoutAlt)
{
    using A = ZoomKeyAction;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<A> action;
    };
    // Shift and keypad are allowed, since plus needs Shift on many layouts. Alt rules the key out
    // because AltGr can arrive as Control with Alt.
    const Case cases[] = {
        { Qt::Key_Equal, Qt::ControlModifier, A::zoomIn },
        { Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, A::zoomIn },
        { Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, A::zoomIn },
        { Qt::Key_Minus, Qt::ControlModifier, A::zoomOut },
        { Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, A::zoomOut },
        { Qt::Key_0, Qt::ControlModifier, A::reset },
        { Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier, A::reset },
        { Qt::Key_Plus, Qt::ControlModifier | Qt::AltModifier, std::nullopt },
        { Qt::Key_Plus, Qt::NoModifier, std::nullopt },
        { Qt::Key_Equal, Qt::ShiftModifier, std::nullopt },
        { Qt::Key_1, Qt::ControlModifier, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zoomKeyAction(c.key, c.modifiers), c.action) << c.key << " " << c.modifiers.toInt();
    EXPECT_DOUBLE_EQ(zoomAfter(A::zoomIn, 1.0), 1.1);
    EXPECT_DOUBLE_EQ(zoomAfter(A::zoomOut, 1.0), 0.9);
    EXPECT_DOUBLE_EQ(zoomAfter(A::reset, 2.5), 1.0);
}

TEST(ZoomSteps, WheelNotchesOfOneTurnMoveOneStep)
{
    // The 90'000 are counted from the last accepted notch. If refused notches restarted the wait,
    // 1'090'000 would be refused too, coming 1 after the previous one.
    WheelStepGate gate;
    EXPECT_TRUE(gate.accept(1'000'000, true));
    EXPECT_FALSE(gate.accept(1'030'000, true));
    EXPECT_FALSE(gate.accept(1'089'999, true));
    EXPECT_TRUE(gate.accept(1'090'000, true));
    // The other way acts at once.
    EXPECT_TRUE(gate.accept(1'100'000, false));
    EXPECT_TRUE(gate.accept(1'110'000, true));
    // A time stamp from before the last step is no repeat of it.
    EXPECT_TRUE(gate.accept(900'000, true));
}

TEST(ZoomSteps, APositionInTheWindowLandsInTheZoomedLayoutDividedByTheZoom)
{
    EXPECT_EQ(zoomedPosition(QPointF(400, 300), 2.0), QPointF(200, 150));
    EXPECT_EQ(zoomedPosition(QPointF(400, 300), 1.0), QPointF(400, 300));
}

} // namespace
} // namespace pelmora
