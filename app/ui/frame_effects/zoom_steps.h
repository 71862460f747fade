#pragma once

#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pelmora {

/// The interface zoom's steps, smallest first; the first and the last are the bounds of every zoom.
inline constexpr std::array<double, 13> zoomSteps { 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5,
    3.0 };
inline constexpr double minZoom = zoomSteps.front();
inline constexpr double maxZoom = zoomSteps.back();

/// The first step above the zoom (a value within 0.001 of a step counts as that step), or the largest.
double zoomIn(double zoom);
/// The last step below the zoom (a value within 0.001 of a step counts as that step), or the smallest.
double zoomOut(double zoom);
/// The factor as a whole percentage: 0.67 reads "67%".
QString zoomLabel(double factor);

/// Whether the zoom modifier is held: Control without Alt (Shift may be needed to type "+").
bool zoomModifierHeld(Qt::KeyboardModifiers modifiers);

enum class ZoomKeyAction { zoomIn, zoomOut, reset };

/// What a key press does to the zoom: "=" or "+" (main keyboard or keypad) zooms in, "-" zooms out, "0"
/// resets; nothing without the modifier or for any other key.
std::optional<ZoomKeyAction> zoomKeyAction(int key, Qt::KeyboardModifiers modifiers);

/// The zoom a key action leads to from the current one.
double zoomAfter(ZoomKeyAction action, double zoom);

/// Several notches of one wheel turn move the zoom one step: a notch in the direction of the last
/// accepted one, less than 90 ms after it, is ignored; a notch the other way acts at once.
class WheelStepGate {
public:
    /// Whether a notch at `timestampMicros` (the pointer event's time) zooming in or out is a new step.
    bool accept(std::int64_t timestampMicros, bool zoomingIn);

private:
    std::optional<std::int64_t> m_lastMicros;
    bool m_lastIn = false;
};

/// Where a window position lands in a layout zoomed by `zoom` from the window's top-left corner.
inline QPointF zoomedPosition(QPointF windowPosition, double zoom)
{
    return windowPosition / zoom;
}

} // namespace pelmora
