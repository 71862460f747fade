/*
 * Holds a list of numbers and a colour for QML to bind to, and draws them as a small chart.
 */
#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// A small line of values with a soft fill under it, in one colour.
class SparklineItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Sparkline)
    Q_PROPERTY(QList<double> values READ values WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SparklineItem(QQuickItem* parent = nullptr);

    const QList<double>& values() const { return m_values; }
    void setValues(const QList<double>& values);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // Qt Quick may call this on the render thread while the GUI thread waits, so it should read
    // the members and change nothing.
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void valuesChanged();
    void colorChanged();

private:
    QList<double> m_values;
    QColor m_color;
};

} // namespace pelmora
