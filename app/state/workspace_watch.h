#pragma once

#include "state/app_state.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

namespace pelmora {

/// A controller's connections to what it shows: one to the application state, which tells when the
/// workspace is replaced, and the ones to the current workspace's notifiers, made anew for each workspace.
class WorkspaceWatch {
public:
    WorkspaceWatch() = default;
    WorkspaceWatch(const WorkspaceWatch&) = delete;
    WorkspaceWatch& operator=(const WorkspaceWatch&) = delete;
    ~WorkspaceWatch() { drop(); }

    /// Drops every connection; with a state, `workspaceReplaced` runs on `owner`'s thread each time the
    /// state's workspace is replaced.
    void follow(AppState* state, QObject* owner, std::function<void()> workspaceReplaced)
    {
        drop();
        if (state)
            m_state = QObject::connect(state, &AppState::servicesChanged, owner, std::move(workspaceReplaced));
    }
    /// Points `held` at `state` and follows it: `workspaceReplaced` runs now and each time the state's
    /// workspace is replaced. Gives false, changing nothing, when `held` already is `state`.
    bool adopt(
        QPointer<AppState>& held, AppState* state, QObject* owner, const std::function<void()>& workspaceReplaced)
    {
        if (held == state)
            return false;
        held = state;
        follow(state, owner, workspaceReplaced);
        workspaceReplaced();
        return true;
    }
    /// Drops the connections to the previous workspace's notifiers.
    void dropWorkspace()
    {
        for (const auto& c : m_workspace)
            QObject::disconnect(c);
        m_workspace.clear();
    }
    /// Keeps a connection to the current workspace until it is replaced.
    void add(QMetaObject::Connection connection) { m_workspace.append(std::move(connection)); }

private:
    void drop()
    {
        dropWorkspace();
        QObject::disconnect(m_state);
        m_state = {};
    }

    QMetaObject::Connection m_state;
    QList<QMetaObject::Connection> m_workspace;
};

} // namespace pelmora
