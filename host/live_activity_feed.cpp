/*
 * Reads a run's snapshot into a content state, and turns a presentation of a run into the text and
 * pictures the desktop shows. Labels are filled in a fixed order, because later ones fall back on
 * earlier ones. The notification and the tooltip leave out a stage line that only repeats the
 * headline, and put the failure last. The tray picture is painted in layers, from the disc up to
 * the badge, each over what came before. The functions keep nothing between calls.
 */
#include "live_activity_feed.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pelmora::host {

using live_activity::ContentState;
using live_activity::Mark;
using live_activity::Presentation;
using live_activity::Tint;

namespace {

// A value of the snapshot of the type the field takes; a null or any other value reads as absent.
std::optional<QString> textOf(const QVariantMap& snapshot, const QString& key)
{
    const QVariant value = snapshot.value(key);
    // The type is compared instead of calling toString(), which would turn the number 5 into "5".
    // A missing key gives an invalid value and ends here too.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Goes by the stored type, not by what could be converted: the text "12" or a true would pass
// through toLongLong() as numbers, but count as absent here.
std::optional<qint64> integerOf(const QVariantMap& snapshot, const QString& key)
{
    const QVariant value = snapshot.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// The short count: posted 2 of total 5 gives "2/5". A count that is absent or no whole number
// reads as 0, so an empty snapshot gives "0/0".
QString countOf(const QVariantMap& snapshot)
{
    return QString::number(integerOf(snapshot, QStringLiteral("posted")).value_or(0)) + QStringLiteral("/")
        + QString::number(integerOf(snapshot, QStringLiteral("total")).value_or(0));
}

// The system's accent on the phone; here the desktop's usual blue.
QColor colourOf(Tint tint)
{
    switch (tint) {
    case Tint::accent:
        return QColor(0x35, 0x84, 0xe4);
    case Tint::orange:
        return QColor(0xff, 0x95, 0x00);
    }
    // A tint without a case above comes out white.
    return Qt::white;
}

// The symbols, drawn in the unit square.
void drawMark(QPainter& painter, const Mark& mark, const QRectF& box)
{
    // The move and the scale hold for this mark alone; without the matching restore() whatever is
    // drawn next would land inside the box. With a box of 10 by 10 at (6, 6), the point (0.5, 0.5)
    // falls on (11, 11).
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width(), box.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourOf(mark.tint));
    if (mark.symbol == u"paperplane.fill") {
        QPainterPath plane;
        plane.moveTo(0.05, 0.45);
        plane.lineTo(0.95, 0.1);
        plane.lineTo(0.62, 0.95);
        plane.lineTo(0.45, 0.58);
        plane.closeSubpath();
        painter.drawPath(plane);
    } else {
        QPainterPath bars;
        if (mark.symbol == u"pause.circle.fill") {
            // Disc and bars share one path, and a path fills by the odd-even rule unless told
            // otherwise: the bars lie inside the disc and so become holes. Drawn one by one in the
            // same colour, they would not show.
            bars.addEllipse(QRectF(0, 0, 1, 1));
            bars.addRect(QRectF(0.3, 0.25, 0.14, 0.5));
            bars.addRect(QRectF(0.56, 0.25, 0.14, 0.5));
        } else {
            // Any symbol other than the two above is drawn as two plain bars.
            bars.addRoundedRect(QRectF(0.15, 0.05, 0.26, 0.9), 0.06, 0.06);
            bars.addRoundedRect(QRectF(0.59, 0.05, 0.26, 0.9), 0.06, 0.06);
        }
        painter.drawPath(bars);
    }
    painter.restore();
}

// Draws a white exclamation mark on a red disc. Heights are taken from the width too, so the box
// must be square. The stem (0.42 + 0.16 / 2) and the dot (0.41 + 0.18 / 2) are both centred at
// 0.5. The painter keeps the changed pen and brush.
void drawBadge(QPainter& painter, const QRectF& box)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe0, 0x1b, 0x24));
    painter.drawEllipse(box);
    painter.setBrush(Qt::white);
    const double w = box.width();
    painter.drawRoundedRect(
        QRectF(box.left() + w * 0.42, box.top() + w * 0.18, w * 0.16, w * 0.42), w * 0.05, w * 0.05);
    painter.drawEllipse(QRectF(box.left() + w * 0.41, box.top() + w * 0.67, w * 0.18, w * 0.18));
}

} // namespace

ContentState contentStateOfSnapshot(const QVariantMap& snapshot, double updatedAt, const QString& fallbackLabel)
{
    ContentState state;
    state.phase = textOf(snapshot, QStringLiteral("phase")).value_or(QStringLiteral("preparing"));
    const QString headline = textOf(snapshot, QStringLiteral("headline")).value_or(QString());
    // An activity label that is present wins even when it is empty, as value_or replaces just an
    // absent one. The headline is different: an empty one gives way to the fallback label.
    state.label
        = textOf(snapshot, QStringLiteral("activityLabel")).value_or(headline.isEmpty() ? fallbackLabel : headline);
    state.shortLabel = textOf(snapshot, QStringLiteral("activityShortLabel")).value_or(countOf(snapshot));
    // The paused variants copy the labels set above, so they have to come after them; set earlier,
    // they would take over empty text.
    state.pausedLabel = textOf(snapshot, QStringLiteral("pausedLabel")).value_or(state.label);
    state.pausedShortLabel = textOf(snapshot, QStringLiteral("pausedShortLabel")).value_or(state.shortLabel);
    state.stageLabel = textOf(snapshot, QStringLiteral("stageLabel"));
    state.network = textOf(snapshot, QStringLiteral("currentNetwork"));
    state.permille = integerOf(snapshot, QStringLiteral("postPermille"));
    state.failedLabel = textOf(snapshot, QStringLiteral("activityFailedLabel"));
    const QVariant paused = snapshot.value(QStringLiteral("activityPaused"));
    // Anything but a real bool leaves the field at its default, so an unknown state is not passed
    // on as "not paused".
    if (paused.typeId() == QMetaType::Bool)
        state.paused = paused.toBool();
    state.updatedAt = updatedAt;
    return state;
}

// Uses the same phase that a snapshot without one gets. Three networks give "0/3", and the paused
// labels equal the plain ones, so pausing before the first update still has text to show.
ContentState beginningContentState(const QString& label, int networks, double updatedAt)
{
    ContentState state;
    state.phase = QStringLiteral("preparing");
    state.label = label;
    state.shortLabel = QStringLiteral("0/") + QString::number(networks);
    state.pausedLabel = state.label;
    state.pausedShortLabel = state.shortLabel;
    state.paused = false;
    state.updatedAt = updatedAt;
    return state;
}

QString iconNameOfSymbol(const QString& symbol)
{
    if (symbol == u"paperplane.fill")
        return QStringLiteral("document-send");
    if (symbol == u"pause.fill" || symbol == u"pause.circle.fill")
        return QStringLiteral("media-playback-pause");
    if (symbol == QLatin1String(live_activity::failureBadgeSymbol))
        return QStringLiteral("dialog-error");
    return {};
}

ActivityNotification notificationOf(const Presentation& shown)
{
    ActivityNotification notification;
    notification.summary = shown.headline;
    QStringList lines;
    // The stage line is left out when it is absent, empty or the same as the headline, which would
    // then stand there twice.
    if (shown.stageLine && !shown.stageLine->isEmpty() && *shown.stageLine != shown.headline)
        lines.append(*shown.stageLine);
    if (shown.failureLine)
        lines.append(*shown.failureLine);
    notification.body = lines.join(QLatin1Char('\n'));
    if (shown.progressValue) {
        // Clamped first, so a value outside the bar still gives 0 to 100. Multiplying before the
        // whole-number division keeps the fraction: half the total gives 50, and 99.9 percent
        // gives 99, so 100 appears once the bar is full.
        const qint64 value = std::clamp<qint64>(*shown.progressValue, 0, live_activity::progressTotal);
        notification.percent = int(value * 100 / live_activity::progressTotal);
    }
    notification.iconName = iconNameOfSymbol(shown.mark.symbol);
    return notification;
}

QString trayToolTipOf(const Presentation& shown)
{
    // The count stands in the first line here, as a tooltip has no progress bar to show how far
    // the run is.
    QStringList lines { QStringLiteral("PELMORA · ") + shown.count, shown.headline };
    if (shown.stageLine && !shown.stageLine->isEmpty() && *shown.stageLine != shown.headline)
        lines.append(*shown.stageLine);
    if (shown.failureLine)
        lines.append(*shown.failureLine);
    return lines.join(QLatin1Char('\n'));
}

QImage trayOverlayOf(const Presentation& shown, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the disc are not painted later.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring's proportions: a 22-point frame, a 2.5-point stroke, the mark at 10 points.
    const double unit = size / 22.0;
    const double stroke = 2.5 * unit;
    // A pen paints half its width to either side of the line, so the rectangle is moved in by half
    // a stroke and one unit more. At size 22 the ring starts at 2.25 and is 17.5 wide, and its
    // outer edge lies 1 inside the frame.
    const QRectF ring(stroke / 2 + unit, stroke / 2 + unit, size - stroke - 2 * unit, size - stroke - 2 * unit);
    // A dark disc under the ring, so that the white track shows on any icon.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawEllipse(QRectF(0, 0, size, size));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 64), stroke, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    // Without a fraction the faint track stands alone, which differs from an arc of length zero.
    if (shown.arcFraction) {
        painter.setPen(QPen(colourOf(Tint::accent), stroke, Qt::SolidLine, Qt::RoundCap));
        // From the top, clockwise: Qt's angles run counter-clockwise from three o'clock, in sixteenths.
        const int span = -int(std::lround(*shown.arcFraction * 360 * 16));
        // The start, 90 degrees in sixteenths, is the top. A fraction of 0.25 gives a span of
        // -1440, a quarter turn clockwise.
        painter.drawArc(ring, 90 * 16, span);
    }
    const double mark = 10 * unit;
    // Centred inside the ring: at size 22 the mark is 10 wide and starts at 6.
    drawMark(painter, shown.ringMark, QRectF((size - mark) / 2, (size - mark) / 2, mark, mark));
    // Painted last, so that it covers the ring. Since 0.58 + 0.42 = 1, it ends exactly at the
    // right edge, in the top corner.
    if (shown.failureBadge())
        drawBadge(painter, QRectF(size * 0.58, 0, size * 0.42, size * 0.42));
    return image;
}

TrayActivity trayActivityOf(const Presentation& shown)
{
    return { trayToolTipOf(shown), trayOverlayOf(shown) };
}

} // namespace pelmora::host
