#pragma once

#include "ui_zoom.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>

class QQuickWindow;

namespace pelmora {

class UiZoom;

/// The one view zoomer of the application. It zooms every Qt Quick window by scaling the window's root
/// (content) item from its top-left corner and laying it out in the window's size divided by the zoom,
/// so that the routed content and the overlay with popups and dialogs scale alike, and pointer positions
/// reach the layout divided by the zoom (Qt Quick maps them through the item's transform).
class ZoomedView : public QObject {
    Q_OBJECT

public:
    static ZoomedView& instance();

    /// Makes `state` the active zoom state and zooms every window by `zoom` (1 restores them).
    void apply(UiZoom* state, double zoom);
    /// Restores the windows when `state` is the active state; any other state is ignored.
    void release(UiZoom* state);

    UiZoom* activeState() const { return m_active; }
    /// The zoom the window is laid out at (1 for a window the zoomer has not configured).
    double zoomOf(const QQuickWindow* window) const;

private:
    ZoomedView() = default;
    void configureViews();
    void configure(QQuickWindow* window);
    void keepLaidOut(QQuickWindow* window);

    QPointer<UiZoom> m_active;
    double m_zoom = 1.0;
    /// The zoom each window was last given.
    QHash<const QQuickWindow*, double> m_zoomed;
    QHash<const QQuickWindow*, QPointer<QQuickWindow>> m_watched;
    QSet<const QObject*> m_overlays;
};

} // namespace pelmora
