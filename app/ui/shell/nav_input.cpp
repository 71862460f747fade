/*
 * Turns key presses and mouse side buttons into steps through the navigation history by filtering
 * one window's events. `navKeyStep` and `MouseNavButtons` decide without touching the window;
 * `eventFilter` feeds them and `step` applies the result. Changing the window or the enabled flag
 * attaches the filter anew.
 */
#include "nav_input.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickItem>

namespace pelmora {

namespace {
constexpr Qt::MouseButtons sideButtons = Qt::BackButton | Qt::ForwardButton;
}

NavStep navKeyStep(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool focusInEditableText)
{
    if (autoRepeat)
        return NavStep::none;
    if (key == Qt::Key_Back)
        return NavStep::back;
    if (key == Qt::Key_Forward)
        return NavStep::forward;
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return NavStep::none;
    // Keypad arrows arrive with the keypad modifier; it is no reason to refuse.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    // Alt+Left steps back, Ctrl+Alt+Left does nothing. Editable text refuses only the arrows; the
    // dedicated keys above have already returned.
    if (held != Qt::AltModifier || focusInEditableText)
        return NavStep::none;
    return key == Qt::Key_Left ? NavStep::back : NavStep::forward;
}

bool focusIsInEditableText(const QObject* focus)
{
    // Focus may sit on a child of the text item, so the parents are searched too. The nearest text
    // item decides, and a read-only one does not block the arrows.
    for (const QObject* object = focus; object; object = object->parent()) {
        if (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit"))
            return !object->property("readOnly").toBool();
    }
    return false;
}

MouseNavDecision MouseNavButtons::onEvent(QEvent::Type type, Qt::MouseButtons buttons, bool fromMouse)
{
    if (!fromMouse)
        return {};
    // Only buttons that were not down at the previous event count. Back pressed gives one step; a
    // move with Back still down leaves nothing new; the release empties `m_held`, so the next
    // press steps again.
    const Qt::MouseButtons pressed = buttons & ~m_held;
    m_held = buttons;
    MouseNavDecision decision;
    const bool side = (pressed & sideButtons) != 0;
    // With Left already held, pressing Back still steps, but the press is passed on because
    // another button is involved.
    decision.cancel = type == QEvent::MouseButtonPress && side && (buttons & ~sideButtons) == 0;
    decision.back = (pressed & Qt::BackButton) != 0;
    decision.forward = (pressed & Qt::ForwardButton) != 0;
    return decision;
}

NavInput::NavInput(QObject* parent)
    : QObject(parent)
{ }

NavInput::~NavInput()
{
    detach();
}

void NavInput::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    m_window = window;
    attach();
    Q_EMIT windowChanged();
}

void NavInput::setHistory(NavHistory* history)
{
    if (m_history == history)
        return;
    m_history = history;
    Q_EMIT historyChanged();
}

void NavInput::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    attach();
    Q_EMIT enabledChanged();
}

void NavInput::attach()
{
    detach();
    if (m_enabled && m_window) {
        m_window->installEventFilter(this);
        m_attached = m_window;
    }
}

void NavInput::detach()
{
    // `m_attached` is kept apart from `m_window` because `setWindow` has already stored the new
    // window when this runs, and the filter must come off the old one.
    if (m_attached)
        m_attached->removeEventFilter(this);
    m_attached = nullptr;
    // A release that happens while detached is not seen. A button still remembered as held would
    // make its next press look old and lose the step.
    m_buttons.cancel();
}

void NavInput::step(NavStep step)
{
    if (!m_history)
        return;
    if (step == NavStep::back)
        m_history->back();
    else if (step == NavStep::forward)
        m_history->forward();
}

bool NavInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_attached)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QObject* focus = static_cast<const QObject*>(m_attached->activeFocusItem());
        const NavStep wanted
            = navKeyStep(key->key(), key->modifiers(), key->isAutoRepeat(), focusIsInEditableText(focus));
        if (wanted == NavStep::none)
            return false;
        // The key is consumed even when there is no history to step.
        step(wanted);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Mouse events synthesized from touch do not count, so they cannot disturb the record of
        // held buttons.
        const bool fromMouse = mouse->pointingDevice()
            && mouse->pointingDevice()->type() == QInputDevice::DeviceType::Mouse
            && mouse->source() == Qt::MouseEventNotSynthesized;
        const MouseNavDecision decision = m_buttons.onEvent(event->type(), mouse->buttons(), fromMouse);
        if (decision.back)
            step(NavStep::back);
        if (decision.forward)
            step(NavStep::forward);
        return decision.cancel;
    }
    // The matching release may go elsewhere after these, so the held buttons are forgotten while
    // the event itself travels on.
    case QEvent::TouchCancel:
    case QEvent::FocusOut:
        m_buttons.cancel();
        return false;
    default:
        return false;
    }
}

} // namespace pelmora

#include "moc_nav_input.cpp"
