#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

namespace pelmora {

class AppState;

/// A controller's hold on the application's state: its creator hands the state in (QML binds
/// `state: AppState`), and the controller follows the state's workspace switches from then on.
class AppStateLink {
public:
    AppStateLink() = default;
    AppStateLink(const AppStateLink&) = delete;
    AppStateLink& operator=(const AppStateLink&) = delete;
    ~AppStateLink();

    AppState* get() const;
    /// Holds `state` and calls `switched` in `receiver` after each of its workspace switches; the state held
    /// before is let go. False, and nothing changes, when `state` is the one held already.
    bool set(AppState* state, QObject* receiver, std::function<void()> switched);

private:
    QPointer<QObject> m_state;
    QMetaObject::Connection m_followed;
};

} // namespace pelmora
