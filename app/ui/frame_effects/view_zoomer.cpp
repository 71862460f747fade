#include "view_zoomer.h"

#include "ui_zoom.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace pelmora {

ZoomedView& ZoomedView::instance()
{
    static ZoomedView* zoomer = new ZoomedView; // lives as long as the process, like the windows' handler
    return *zoomer;
}

void ZoomedView::apply(UiZoom* state, double zoom)
{
    m_active = state;
    m_zoom = zoom;
    configureViews();
}

void ZoomedView::release(UiZoom* state)
{
    if (!m_active || m_active != state)
        return;
    m_active.clear();
    m_zoom = 1.0;
    configureViews();
}

double ZoomedView::zoomOf(const QQuickWindow* window) const
{
    return window ? m_zoomed.value(window, 1.0) : 1.0;
}

void ZoomedView::configureViews()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            configure(quick);
    }
}

void ZoomedView::configure(QQuickWindow* window)
{
    QQuickItem* root = window->contentItem();
    if (!root)
        return;
    if (!m_watched.contains(window)) {
        m_watched.insert(window, window);
        // The window lays its root item out at its own size after every resize; put the zoomed size back.
        auto relayout = [this, window] { keepLaidOut(window); };
        connect(root, &QQuickItem::widthChanged, this, relayout);
        connect(root, &QQuickItem::heightChanged, this, relayout);
        // The overlay of popups and dialogs is made when the first popup is.
        connect(root, &QQuickItem::childrenChanged, this, relayout);
        connect(window, &QWindow::widthChanged, this, relayout);
        connect(window, &QWindow::heightChanged, this, relayout);
        connect(window, &QObject::destroyed, this, [this, window] {
            m_watched.remove(window);
            m_zoomed.remove(window);
        });
    }
    m_zoomed.insert(window, m_zoom);
    root->setTransformOrigin(QQuickItem::TopLeft);
    root->setScale(m_zoom);
    keepLaidOut(window);
}

void ZoomedView::keepLaidOut(QQuickWindow* window)
{
    QQuickItem* root = window->contentItem();
    if (!root)
        return;
    const double zoom = zoomOf(window);
    const QSizeF wanted = QSizeF(window->size()) / zoom;
    if (root->size() != wanted)
        root->setSize(wanted);
    // The overlay of popups and dialogs sizes itself to the window, not to its parent: give it the layout's
    // size too, so that popups are placed and centred in the zoomed layout.
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (qstrcmp(child->metaObject()->className(), "QQuickOverlay") != 0)
            continue;
        if (!m_overlays.contains(child)) {
            m_overlays.insert(child);
            auto relayout = [this, window] { keepLaidOut(window); };
            connect(child, &QQuickItem::widthChanged, this, relayout);
            connect(child, &QQuickItem::heightChanged, this, relayout);
            connect(child, &QQuickItem::xChanged, this, relayout);
            connect(child, &QQuickItem::yChanged, this, relayout);
            connect(child, &QObject::destroyed, this, [this, child] { m_overlays.remove(child); });
        }
        if (child->position() != QPointF(0, 0))
            child->setPosition(QPointF(0, 0));
        if (child->size() != wanted)
            child->setSize(wanted);
    }
}

} // namespace pelmora

#include "moc_view_zoomer.cpp"
