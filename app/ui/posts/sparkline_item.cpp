/*
 * Paints a list of numbers as a line above a fill that fades out downwards. The setters store a
 * changed value, signal it and ask for an update; paint() later works out the points for the
 * item's current size.
 */
#include "sparkline_item.h"

#include "activity_rules.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

SparklineItem::SparklineItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(72, 26);
}

void SparklineItem::setValues(const QList<double>& values)
{
    // The tiles are rebuilt often with the same numbers: only a change repaints.
    if (values == m_values)
        return;
    m_values = values;
    Q_EMIT valuesChanged();
    update();
}

void SparklineItem::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SparklineItem::paint(QPainter* painter)
{
    const QList<QPointF> points = sparklinePoints(m_values, width(), height());
    if (points.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, height());
    // Both stops keep the line's colour and differ in opacity alone, 25% at the top and none at
    // the bottom.
    QColor top = m_color;
    top.setAlphaF(0.25F);
    QColor bottom = m_color;
    bottom.setAlphaF(0);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter->fillPath(sparklineArea(points, width(), height()), fill);
    // Stroked after the fill, so the line stays at full strength.
    QPen pen(m_color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    painter->strokePath(sparklinePath(points), pen);
}

} // namespace pelmora

#include "moc_sparkline_item.cpp"
