#pragma once

#include "state/nav_history.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// A step through the navigation history.
enum class NavStep { none, back, forward };

/// The step a key press asks for: the browser Back and Forward keys always; Alt with Left or Right when
/// no other modifier is held and the focus is not in an editable text. Repeats never step.
NavStep navKeyStep(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool focusInEditableText);

/// Whether the focused object is, or lies inside, a text that can be edited.
bool focusIsInEditableText(const QObject* focus);

/// What a mouse event asks for through the side buttons.
struct MouseNavDecision {
    /// The press holds only back or forward: the controls beneath get no press at all.
    bool cancel = false;
    bool back = false;
    bool forward = false;

    friend bool operator==(const MouseNavDecision&, const MouseNavDecision&) = default;
};

/// Follows the mouse buttons held from event to event, so that a button held while moving steps once.
class MouseNavButtons {
public:
    /// A press, move or release of any pointing device; events of other devices than a mouse change nothing.
    MouseNavDecision onEvent(QEvent::Type type, Qt::MouseButtons buttons, bool fromMouse);
    /// The pointer was cancelled: nothing is held any more.
    void cancel() { m_held = {}; }
    Qt::MouseButtons held() const { return m_held; }

private:
    Qt::MouseButtons m_held;
};

/// The keyboard and mouse-button layers of navigation over one window: Back and Forward keys, Alt with
/// the arrows, and the mouse's side buttons, all stepping the workspace's navigation history.
class NavInput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(pelmora::NavHistory* history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit NavInput(QObject* parent = nullptr);
    ~NavInput() override;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    NavHistory* history() const { return m_history; }
    void setHistory(NavHistory* history);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void windowChanged();
    void historyChanged();
    void enabledChanged();

private:
    void attach();
    void detach();
    void step(NavStep step);

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickWindow> m_attached;
    QPointer<NavHistory> m_history;
    bool m_enabled = true;
    MouseNavButtons m_buttons;
};

} // namespace pelmora
