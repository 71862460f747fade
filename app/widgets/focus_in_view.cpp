#include "focus_in_view.h"

#include <algorithm>

namespace pelmora {

std::optional<double> scrollToShow(
    double contentY, double originY, double viewHeight, double contentHeight, double top, double bottom, double margin)
{
    const double deepest = std::max(0.0, contentHeight - viewHeight);
    if (viewHeight <= 0 || deepest <= 0)
        return std::nullopt;
    double target = contentY;
    if (bottom - top + 2 * margin > viewHeight || top < contentY)
        target = top - margin;
    else if (bottom > contentY + viewHeight)
        target = bottom + margin - viewHeight;
    target = std::clamp(target, originY, originY + deepest);
    if (qFuzzyCompare(target + 1, contentY + 1))
        return std::nullopt;
    return target;
}

void FocusInView::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    QObject::disconnect(m_watch);
    m_window = window;
    if (m_window) {
        m_watch = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, [this] {
            if (m_window)
                show(m_window->activeFocusItem());
        });
    }
    Q_EMIT windowChanged();
}

void FocusInView::show(QQuickItem* item)
{
    if (!item || !item->isVisible())
        return;
    // The nearest view that scrolls up and down; a sideways list is passed for the page around it.
    for (QQuickItem* view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        auto* content = view->property("contentItem").value<QQuickItem*>();
        const double contentHeight = view->property("contentHeight").toDouble();
        if (!content || contentHeight <= view->height())
            continue;
        const QRectF span = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const std::optional<double> to = scrollToShow(view->property("contentY").toDouble(),
            view->property("originY").toDouble(), view->height(), contentHeight, span.top(), span.bottom(), 16);
        if (to)
            view->setProperty("contentY", *to);
        return;
    }
}

} // namespace pelmora

#include "moc_focus_in_view.cpp"
