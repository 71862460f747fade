/*
 * Turns a card's size, insets and design into pixel rectangles, and draws the waveform's shapes
 * into one of them. The frame comes first, since the cover, the waveform and the picture areas are
 * all measured as fractions of it, and cover and waveform share one placing rule. The picture
 * areas start from those two rectangles and grow by a fixed table of template rooms while the
 * design still matches its template. The functions hold no state, so equal inputs give equal
 * rectangles to layout and drawing.
 */
#include "media/card_design_geometry.h"

#include "audio/waveform_levels.h"
#include "media/card_templates.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSize>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace pelmora {

namespace {

struct GeometryCell {
    int row = 0;
    int column = 0;
};

// Reads the anchor's number as a cell of a three by three grid, row by row: 7 gives row 2, column
// 1. The anchor's enumerators must therefore keep that order. Numbers outside 0 to 8 are clamped
// to the nearest end.
GeometryCell geometryCellOf(CardAnchor anchor)
{
    const int index = std::clamp(static_cast<int>(anchor), 0, 8);
    return { (index / 3) % 3, index % 3 };
}

/// The extra room of a built-in template's pictures, per card shape (square, portrait, story); a rectangle
/// is (left, top, right, bottom). Cover rectangles are in units of the frame's shorter side from the frame's
/// horizontal centre and its top, waveform rectangles fractions of the frame from its top-left.
struct TemplateRoom {
    // The key that `roomOf` compares with a design's template id.
    const char* templateId;
    // True when the room enlarges the cover's area, false when it enlarges the waveform's; this
    // also decides the units of the rectangles.
    bool cover;
    std::array<std::array<double, 4>, 3> byShape;
};

constexpr std::array templateRooms {
    TemplateRoom { "vinyl", true,
        { { { -0.292, -0.012, 0.292, 0.572 }, { -0.292, -0.012, 0.292, 0.572 }, { -0.292, -0.012, 0.292, 0.572 } } } },
    TemplateRoom { "gradientWave", false,
        { { { -0.012, 0.848, 1.012, 1.012 }, { -0.012, 0.848, 1.012, 1.012 }, { -0.012, 0.848, 1.012, 1.012 } } } },
    TemplateRoom { "polaroid", true,
        { { { -0.39, -0.01, 0.39, 0.77 }, { -0.39, -0.004, 0.39, 0.782 }, { -0.39, -0.003, 0.39, 0.789 } } } },
};

// Null for a template without an entry, which then gets no extra room. The pointer goes into the
// constant table and stays valid.
const TemplateRoom* roomOf(const QString& templateId)
{
    for (const auto& room : templateRooms)
        if (templateId == QLatin1String(room.templateId))
            return &room;
    return nullptr;
}

// Takes the outermost edges as they stand. `QRectF::united` would leave out a null rectangle
// instead.
QRectF united(const QRectF& a, const QRectF& b)
{
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
        QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

} // namespace

double cardUnit(const QSizeF& size)
{
    return std::min(size.width(), size.height()) / 1080.0;
}

// On a 1080 by 1920 card the unit is 1, so a margin of 96 without insets gives a frame 888 wide
// and 1728 high.
QRectF cardFrameOf(const QSizeF& size, const CardInsets& insets, double margin)
{
    const double u = cardUnit(size);
    const double m = margin * u;
    const QRectF frame(QPointF(m + insets.left * u, m + insets.top * u),
        QPointF(size.width() - m - insets.right * u, size.height() - m - insets.bottom * u));
    // The negated comparisons also catch a size that is not a number, which `<= 0` would let
    // through.
    if (!(frame.width() > 0) || !(frame.height() > 0))
        return QRectF(0, 0, size.width(), size.height());
    return frame;
}

QRectF placeInFrame(const QRectF& frame, const QSizeF& boxSize, CardAnchor anchor, double offsetX, double offsetY)
{
    const auto cell = geometryCellOf(anchor);
    const double left = frame.left() + (frame.width() - boxSize.width()) * cell.column / 2.0 + offsetX * frame.width();
    const double top = frame.top() + (frame.height() - boxSize.height()) * cell.row / 2.0 + offsetY * frame.height();
    return QRectF(left, top, boxSize.width(), boxSize.height());
}

QRectF cardCoverRect(const CardCoverLayer& cover, const QRectF& frame)
{
    const double side = std::min(frame.width(), frame.height()) * cover.size;
    return placeInFrame(frame, QSizeF(side, side), cover.anchor, cover.offsetX, cover.offsetY);
}

QRectF cardWaveformRect(const CardWaveformLayer& waveform, const QRectF& frame)
{
    return placeInFrame(frame, QSizeF(frame.width() * waveform.width, frame.height() * waveform.height),
        waveform.anchor, waveform.offsetX, waveform.offsetY);
}

// The order matters: `cardPictureAreas` takes the first area as the cover's and the last as the
// waveform's.
QList<QRectF> cardLayerPictureAreas(const CardDesign& design, const QRectF& frame, bool coverShown, bool waveformShown)
{
    QList<QRectF> areas;
    if (coverShown) {
        const QRectF square = cardCoverRect(design.cover, frame);
        const double theta = design.cover.rotation * std::numbers::pi / 180.0;
        // Bounds of a square turned about its centre: a side of 100 at 45 degrees needs about
        // 141.4. The absolute values make it hold for any angle, also negative ones.
        const double side = square.width() * (std::abs(std::cos(theta)) + std::abs(std::sin(theta)));
        areas.append(QRectF(square.center().x() - side / 2, square.center().y() - side / 2, side, side));
    }
    if (waveformShown)
        areas.append(cardWaveformRect(design.waveform, frame));
    return areas;
}

QList<QRectF> cardPictureAreas(
    const CardDesign& design, const QSizeF& size, const CardInsets& insets, bool coverShown, bool waveformShown)
{
    const QRectF frame = cardFrameOf(size, insets, design.margin);
    QList<QRectF> areas = cardLayerPictureAreas(design, frame, coverShown, waveformShown);
    if (!design.templateId)
        return areas;
    const TemplateRoom* room = roomOf(*design.templateId);
    const CardTemplate* found = cardTemplateById(design.templateId);
    if (room == nullptr || found == nullptr)
        return areas;
    // The extra room was measured for the template's own pictures, so a changed margin, cover or
    // waveform leaves just the layer areas. Changes to the text blocks don't matter here.
    const CardDesign templateDesign = found->design(design.kind);
    if (templateDesign.margin != design.margin || templateDesign.cover.toJson() != design.cover.toJson()
        || templateDesign.waveform.toJson() != design.waveform.toJson())
        return areas;
    // The shape's number is the index, so its enumerators must keep the table's order of square,
    // portrait and story.
    const auto& r = room->byShape[static_cast<std::size_t>(
        cardShapeOf(QSize(static_cast<int>(std::round(size.width())), static_cast<int>(std::round(size.height())))))];
    if (room->cover && coverShown && !areas.isEmpty()) {
        const double s = std::min(frame.width(), frame.height());
        // Cover room is centred on the frame, not on the cover. With a frame 888 wide and high,
        // 0.39 reaches about 346 pixels to either side.
        const double x0 = frame.center().x();
        const QRectF extra(
            QPointF(x0 + r[0] * s, frame.top() + r[1] * s), QPointF(x0 + r[2] * s, frame.top() + r[3] * s));
        areas[0] = united(areas[0], extra);
    }
    if (!room->cover && waveformShown && !areas.isEmpty()) {
        const QRectF extra(QPointF(frame.left() + r[0] * frame.width(), frame.top() + r[1] * frame.height()),
            QPointF(frame.left() + r[2] * frame.width(), frame.top() + r[3] * frame.height()));
        areas.last() = united(areas.last(), extra);
    }
    return areas;
}

void paintCardWaveform(
    QPainter& canvas, const CardWaveformLayer& layer, const QRectF& rect, const QList<double>& levels, double unit)
{
    const QList<double> values = resampleLevels(levels, layer.bars);
    const auto n = values.size();
    if (n == 0 || !(rect.width() > 0))
        return;
    QColor colour = QColor::fromRgba(static_cast<QRgb>(layer.color & 0xFFFFFFFF));
    colour.setAlphaF(static_cast<float>(colour.alphaF() * std::clamp(layer.opacity, 0.0, 1.0)));
    const double q = rect.width() / static_cast<double>(n);
    const double t = layer.thickness * unit;
    // A bar takes at most nine tenths of its slot, so neighbours stay apart. 60 bars in 900 pixels
    // have slots of 15 and are at most 13.5 wide.
    const double b = std::min(t, 0.9 * q);
    // The least bar height: at least the bar's width, so the rounded ends fit and a silent level
    // still shows as a dot.
    const double a = std::max(b, 2 * unit);
    const auto level = [&values](qsizetype i) { return std::clamp(values[i], 0.0, 1.0); };
    const auto centre = [&rect, q](qsizetype i) { return rect.left() + q * (static_cast<double>(i) + 0.5); };

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    switch (layer.style) {
    case CardWaveformStyle::bars:
    case CardWaveformStyle::mirrored: {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(colour);
        QPainterPath bars;
        for (qsizetype i = 0; i < n; ++i) {
            const double h = std::max(a, level(i) * rect.height());
            // Plain bars stand on the bottom edge; mirrored ones grow both ways from the middle.
            const double top = layer.style == CardWaveformStyle::bars ? rect.bottom() - h : rect.center().y() - h / 2;
            bars.addRoundedRect(QRectF(centre(i) - b / 2, top, b, h), b / 2, b / 2);
        }
        canvas.drawPath(bars);
        break;
    }
    case CardWaveformStyle::line: {
        QPainterPath path;
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF point(centre(i), rect.bottom() - level(i) * rect.height());
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        // The line has no slots to keep to, so it uses the full thickness, at least one pixel.
        QPen pen(colour, std::max(1.0, t), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        canvas.setPen(pen);
        canvas.setBrush(Qt::NoBrush);
        canvas.drawPath(path);
        break;
    }
    case CardWaveformStyle::dots: {
        const double d = std::max(2 * unit, b);
        const double p = 1.6 * d;
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(colour);
        QPainterPath dots;
        for (qsizetype i = 0; i < n; ++i) {
            // Dots are stacked 1.6 diameters apart, at least one per level. With a diameter of 10
            // and a height of 100, level 0.5 gives 50 / 16, rounded to 3 dots.
            const int k = std::max(1, static_cast<int>(std::round(level(i) * rect.height() / p)));
            for (int j = 0; j < k; ++j)
                dots.addEllipse(QPointF(centre(i), rect.bottom() - d / 2 - j * p), d / 2, d / 2);
        }
        canvas.drawPath(dots);
        break;
    }
    }
    canvas.restore();
}

} // namespace pelmora
