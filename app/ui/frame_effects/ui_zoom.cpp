/*
 * Turns key and wheel events caught by a filter on the window into zoom steps. They end in
 * setZoomByPerson(), which applies the zoom and tells the owner; the owner's stored value comes
 * back through setGivenZoom(), where an equal value ends the round trip. m_own keeps the chosen
 * zoom even while zooming is off. updateEffective() has to follow each change of m_own, m_enabled
 * or m_listening, because it derives the published zoom from them.
 */
#include "ui_zoom.h"

#include "view_zoomer.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace pelmora {

UiZoom::UiZoom(QQuickItem* parent)
    : ZoomScope(parent)
    , m_delay(defaultDelay())
{ }

UiZoom::~UiZoom()
{
    ++m_labelGeneration;
    stopListening();
}

void UiZoom::setGivenZoom(double zoom)
{
    if (zoom == m_given)
        return;
    m_given = zoom;
    Q_EMIT givenZoomChanged();
    // Before completion only m_given is kept, and componentComplete() takes it over. An owner
    // echoing the person's zoom also stops here, so the label's wait is not restarted.
    if (!isComponentComplete() || zoom == m_own)
        return;
    m_own = zoom;
    if (m_enabled) {
        showLabel();
        if (m_listening)
            ZoomedView::instance().apply(this, m_own);
    }
    updateEffective();
}

void UiZoom::setZoomEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT zoomEnabledChanged();
    if (enabled)
        startListening();
    else
        stopListening();
    updateEffective();
}

void UiZoom::setZoomByPerson(double zoom)
{
    if (!window() || !m_enabled)
        return;
    const double before = m_own;
    m_own = zoom;
    showLabel();
    ZoomedView::instance().apply(this, zoom);
    updateEffective();
    // Emitted last, so that the owner's handler already finds the new zoom in effect.
    if (zoom != before)
        Q_EMIT zoomRequested(zoom);
}

void UiZoom::componentComplete()
{
    ZoomScope::componentComplete();
    m_own = m_given;
    if (m_enabled)
        startListening();
    updateEffective();
}

void UiZoom::itemChange(ItemChange change, const ItemChangeData& value)
{
    ZoomScope::itemChange(change, value);
    if (change == ItemSceneChange && isComponentComplete()) {
        // The old window has to lose the filter before m_window is replaced. When the item leaves
        // its scene, value.window is null and nothing is attached again.
        stopListening();
        if (m_enabled && value.window)
            startListening();
        updateEffective();
    }
}

void UiZoom::startListening()
{
    QQuickWindow* at = window();
    if (!at)
        return;
    if (m_listening && m_window == at) {
        ZoomedView::instance().apply(this, m_own);
        return;
    }
    stopListening();
    m_window = at;
    m_window->installEventFilter(this);
    m_listening = true;
    ZoomedView::instance().apply(this, m_own);
}

void UiZoom::stopListening()
{
    if (!m_listening)
        return;
    m_listening = false;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.clear();
    ZoomedView::instance().release(this);
}

void UiZoom::updateEffective()
{
    // An own zoom of 1.25 counts as 1 while disabled or without a window, and takes effect again
    // afterwards.
    setZoom(m_enabled && m_listening ? m_own : 1.0);
}

void UiZoom::showLabel()
{
    // A second change at 500 ms makes the first wait, ending at 1200 ms, outdated, so the label
    // stays until 1700 ms.
    const quint64 generation = ++m_labelGeneration;
    if (!m_labelShown) {
        m_labelShown = true;
        Q_EMIT labelShownChanged();
    }
    hideLabelLater(generation);
}

QCoro::Task<void> UiZoom::hideLabelLater(quint64 generation)
{
    // The item may be destroyed during the wait, so the code after it goes through this guarded
    // pointer, and the delay is a local copy.
    QPointer<UiZoom> self(this);
    Delay delay = m_delay;
    co_await delay(std::chrono::milliseconds(1200));
    if (!self || self->m_labelGeneration != generation)
        co_return;
    self->m_labelShown = false;
    Q_EMIT self->labelShownChanged();
}

bool UiZoom::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || !m_enabled)
        return ZoomScope::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (const std::optional<ZoomKeyAction> action = zoomKeyAction(key->key(), key->modifiers())) {
            setZoomByPerson(zoomAfter(*action, m_own));
            return true;
        }
        break;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!zoomModifierHeld(wheel->modifiers()))
            break;
        const int dy = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        if (dy == 0)
            break;
        // Turning the wheel away (up) zooms in.
        const bool zoomingIn = dy > 0;
        if (m_wheel.accept(static_cast<std::int64_t>(wheel->timestamp()) * 1000, zoomingIn))
            setZoomByPerson(zoomingIn ? zoomIn(m_own) : zoomOut(m_own));
        // Consumed even when the gate refuses the step, so that the content beneath does not
        // scroll while the modifier is held.
        return true;
    }
    default:
        break;
    }
    return ZoomScope::eventFilter(watched, event);
}

} // namespace pelmora

#include "moc_ui_zoom.cpp"
