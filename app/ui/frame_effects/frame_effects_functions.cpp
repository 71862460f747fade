/*
 * Lets QML call the zoom and legibility helpers of this module through const methods that hand the
 * arguments on and return the result, keeping nothing between calls.
 */
#include "frame_effects_functions.h"

#include "app_backdrop.h"
#include "legibility.h"
#include "text_scale.h"
#include "zoom_scope.h"
#include "zoom_steps.h"

namespace pelmora {

namespace {

// PmColor is filled alpha first, then red, green and blue, each as QColor's fraction of full
// intensity.
PmColor pmColourOf(const QColor& colour)
{
    return PmColor { colour.alphaF(), colour.redF(), colour.greenF(), colour.blueF() };
}

} // namespace

double FrameEffects::zoomOf(QQuickItem* item) const
{
    return ZoomScope::of(item);
}

QRectF FrameEffects::windowRectOf(QQuickItem* item) const
{
    return ZoomScope::windowRectOf(item);
}

QString FrameEffects::zoomLabel(double factor) const
{
    return pelmora::zoomLabel(factor);
}

QColor FrameEffects::legibleOverBackdrop(
    const QColor& colour, const QColor& ink, const QColor& inkMuted, bool darkPalette) const
{
    return pelmora::legibleOverBackdrop(pmColourOf(colour), pmColourOf(ink), pmColourOf(inkMuted), darkPalette)
        .toQColor();
}

} // namespace pelmora

#include "moc_frame_effects_functions.cpp"
