/*
 * Watches the window the target item sits in and emits pressedOutside when a press begins there,
 * while active, beyond the target, the kept item and the visible text fields. setTarget finds the
 * window through watch(), which also runs when the target changes window, so the event filter
 * moves along with it. The press is not consumed: it goes on to QObject::eventFilter.
 */
#include "press_outside.h"

#include <QMouseEvent>
#include <QTouchEvent>

#include <algorithm>

namespace pelmora {

namespace {

bool holds(const QQuickItem* item, const QPointF& scenePoint)
{
    return item && item->isVisible() && item->contains(item->mapFromScene(scenePoint));
}

// Whether a text field lies under the point. Every visible item is looked through, not only the topmost:
// the popups' overlay covers the whole window while a popup is open.
bool textFieldAt(const QQuickItem* item, const QPointF& scenePoint)
{
    // Hiding an item hides its children too, so the whole branch is skipped.
    if (!item || !item->isVisible())
        return false;
    if ((item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) && holds(item, scenePoint))
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(
        children.begin(), children.end(), [&](const QQuickItem* child) { return textFieldAt(child, scenePoint); });
}

} // namespace

PressOutside::PressOutside(QObject* parent)
    : QObject(parent)
{ }

void PressOutside::setTarget(QQuickItem* target)
{
    if (m_target == target)
        return;
    // Otherwise the old target's window changes would still call watch().
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (m_target)
        connect(m_target, &QQuickItem::windowChanged, this, &PressOutside::watch);
    watch();
    Q_EMIT changed();
}

void PressOutside::setKeep(QQuickItem* keep)
{
    if (m_keep == keep)
        return;
    m_keep = keep;
    Q_EMIT changed();
}

void PressOutside::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT changed();
}

void PressOutside::watch()
{
    QQuickWindow* window = m_target ? m_target->window() : nullptr;
    // With the same window the filter stays installed as it is.
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool PressOutside::isOutside(const QPointF& scenePoint) const
{
    // Without a target nothing is outside; a null keep holds no point, so it rules nothing out.
    if (!m_target || holds(m_target, scenePoint) || holds(m_keep, scenePoint))
        return false;
    return !(m_window && textFieldAt(m_window->contentItem(), scenePoint));
}

bool PressOutside::eventFilter(QObject* watched, QEvent* event)
{
    if (m_active && watched == m_window
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
        // Both event types let through above are pointer events, which makes this cast valid.
        const auto* pointer = static_cast<const QPointerEvent*>(event);
        if (!pointer->points().isEmpty() && isOutside(pointer->points().first().scenePosition()))
            Q_EMIT pressedOutside();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pelmora

#include "moc_press_outside.cpp"
