#pragma once

#include <QQuickItem>
#include <QtQml/qqml.h>

namespace pelmora {

/// Carries the effective interface zoom to the items inside it.
class ZoomScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)

public:
    explicit ZoomScope(QQuickItem* parent = nullptr);

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    /// The effective zoom above the item: of the nearest scope, else of the item's window (popups live in
    /// the window's overlay, outside every scope), else 1.
    static double of(const QQuickItem* item);
    /// The item's box in window coordinates: its top-left offset in the zoomed layout and its size, each
    /// multiplied by the zoom above it. Platform sheets anchor to it.
    static QRectF windowRectOf(const QQuickItem* item);

Q_SIGNALS:
    void zoomChanged();

private:
    double m_zoom = 1.0;
};

} // namespace pelmora
