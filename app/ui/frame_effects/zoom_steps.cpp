/*
 * Moves a zoom along an ascending table of steps, turns key presses into such moves and thins out
 * wheel notches. Only the gate keeps state between calls; the other functions work from their
 * arguments.
 */
#include "zoom_steps.h"

#include <cmath>

namespace pelmora {

namespace {
constexpr double stepTolerance = 0.001;
}

double zoomIn(double zoom)
{
    for (double step : zoomSteps) {
        // A zoom between steps lands on one: 0.6 gives 0.67, while 1.1 skips itself and gives
        // 1.25.
        if (step > zoom + stepTolerance)
            return step;
    }
    return maxZoom;
}

double zoomOut(double zoom)
{
    for (auto it = zoomSteps.rbegin(); it != zoomSteps.rend(); ++it) {
        if (*it < zoom - stepTolerance)
            return *it;
    }
    return minZoom;
}

QString zoomLabel(double factor)
{
    return QString::number(static_cast<long long>(std::llround(factor * 100))) + QLatin1Char('%');
}

bool zoomModifierHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier);
}

std::optional<ZoomKeyAction> zoomKeyAction(int key, Qt::KeyboardModifiers modifiers)
{
    if (!zoomModifierHeld(modifiers))
        return std::nullopt;
    switch (key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return ZoomKeyAction::zoomIn;
    case Qt::Key_Minus:
        return ZoomKeyAction::zoomOut;
    case Qt::Key_0:
        return ZoomKeyAction::reset;
    default:
        return std::nullopt;
    }
}

double zoomAfter(ZoomKeyAction action, double zoom)
{
    switch (action) {
    case ZoomKeyAction::zoomIn:
        return zoomIn(zoom);
    case ZoomKeyAction::zoomOut:
        return zoomOut(zoom);
    case ZoomKeyAction::reset:
        return 1.0;
    }
    return zoom;
}

bool WheelStepGate::accept(std::int64_t timestampMicros, bool zoomingIn)
{
    constexpr std::int64_t window = 90'000;
    // A timestamp before the last accepted one passes, so a clock that jumps back cannot block the
    // wheel.
    if (m_lastMicros && zoomingIn == m_lastIn && timestampMicros >= *m_lastMicros
        && timestampMicros - *m_lastMicros < window)
        return false;
    // Ignored notches do not move the time: notches at 0, 50 and 100 ms step at 0 and 100.
    m_lastMicros = timestampMicros;
    m_lastIn = zoomingIn;
    return true;
}

} // namespace pelmora
