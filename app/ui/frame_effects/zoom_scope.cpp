/*
 * Finds the zoom above an item by climbing its parents to the nearest scope, then asking the
 * window, and uses it to turn the item's laid-out box into window coordinates.
 */
#include "zoom_scope.h"

#include "view_zoomer.h"

#include <QQuickWindow>

namespace pelmora {

ZoomScope::ZoomScope(QQuickItem* parent)
    : QQuickItem(parent)
{ }

void ZoomScope::setZoom(double zoom)
{
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    Q_EMIT zoomChanged();
}

double ZoomScope::of(const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (const auto* scope = qobject_cast<const ZoomScope*>(at))
            return scope->zoom();
    }
    return item ? ZoomedView::instance().zoomOf(item->window()) : 1.0;
}

QRectF ZoomScope::windowRectOf(const QQuickItem* item)
{
    if (!item)
        return {};
    const QRectF box(0, 0, item->width(), item->height());
    const QQuickItem* layoutRoot = item->window() ? item->window()->contentItem() : nullptr;
    const QRectF laidOut = layoutRoot ? item->mapRectToItem(layoutRoot, box) : box;
    const double zoom = of(item);
    // The mapping stops inside the scaled root, so the zoom is still missing: at 1.5, a box at
    // (100, 40) becomes (150, 60).
    return QRectF(laidOut.topLeft() * zoom, laidOut.size() * zoom);
}

} // namespace pelmora

#include "moc_zoom_scope.cpp"
