#pragma once

// The shared geometry of a designed card: the card unit, the frame inside the margin and the safe area,
// where an anchored layer goes, the cover and waveform rectangles and the picture areas that text placed by
// the editor keeps clear of. The words layout and the raster composition both read it, so the cover drawn
// into the pixels and the area the words avoid are one rectangle. The waveform's four styles are painted
// here as well.

#include "media/card_design.h"
#include "media/text_card_layout.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace pelmora {

/// One card unit in pixels: the shorter side over 1080.
double cardUnit(const QSizeF& size);
/// The card inset by the margin (card units) and the safe area (1080-based pixels, scaled by the unit); the whole card
/// when that leaves no room.
QRectF cardFrameOf(const QSizeF& size, const CardInsets& insets, double margin);
/// A box of `boxSize` put at the anchor's cell of the frame and moved by offsets (fractions of the frame).
/// Nothing is clamped.
QRectF placeInFrame(const QRectF& frame, const QSizeF& boxSize, CardAnchor anchor, double offsetX, double offsetY);
/// The cover's square: its side is the frame's shorter side times the layer's size.
QRectF cardCoverRect(const CardCoverLayer& cover, const QRectF& frame);
QRectF cardWaveformRect(const CardWaveformLayer& waveform, const QRectF& frame);
/// The cover's rotated bounds when shown, then the waveform rectangle when shown.
QList<QRectF> cardLayerPictureAreas(const CardDesign& design, const QRectF& frame, bool coverShown, bool waveformShown);
/// The areas editor-placed text keeps clear of: the layer areas, enlarged by the room a built-in template's
/// pictures need while the design keeps that template's margin and picture layers unchanged.
QList<QRectF> cardPictureAreas(
    const CardDesign& design, const QSizeF& size, const CardInsets& insets, bool coverShown, bool waveformShown);

/// Paints the waveform layer's style into `rect` from the levels (each 0 to 1).
void paintCardWaveform(
    QPainter& canvas, const CardWaveformLayer& layer, const QRectF& rect, const QList<double>& levels, double unit);

} // namespace pelmora
