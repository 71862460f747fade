#pragma once

#include "theme/pm_color.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <span>

namespace pelmora {

/// The least opacity of a scrim over the sampled pixels (straight RGBA, four bytes each) at which every
/// text colour reaches its contrast goal on all but 0.5 % of them: 0 when no scrim is needed, else a
/// multiple of 1/1024 up to 1. Each goal is capped just below the contrast the text has on the scrim
/// colour alone, so that a picture the scrim cannot beat still ends the search.
double legibleScrimOpacity(
    const QByteArray& samples, const PmColor& scrim, std::span<const PmColor> textColours, double target);

/// A text colour made legible over the backdrop: the first of 21 mixes toward `ink` that is at most as
/// light as `inkMuted` (light palette) or at least as light (dark palette); `ink` when none is.
PmColor legibleOverBackdrop(const PmColor& colour, const PmColor& ink, const PmColor& inkMuted, bool darkPalette);

/// What the backdrop offers the components over it: the samples of the picture it shows and the scrim it
/// lays over them.
struct BackdropSampling {
    std::shared_ptr<const QByteArray> samples;
    int sampleWidth = 0;
    PmColor scrimColour;
    double scrimOpacity = 0;

    /// The samples under a rectangle of a screen of the given size (the picture covering the screen,
    /// centred), with the scrim composited over them; empty without samples or for an empty screen.
    QByteArray under(const QRectF& rect, const QSizeF& screen) const;

    /// Equal when they hold the very same sample buffer and equal width, scrim colour and opacity.
    friend bool operator==(const BackdropSampling& a, const BackdropSampling& b)
    {
        return a.samples == b.samples && a.sampleWidth == b.sampleWidth && a.scrimColour == b.scrimColour
            && a.scrimOpacity == b.scrimOpacity;
    }
};

} // namespace pelmora
