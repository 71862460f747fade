#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

namespace pelmora {

class AppState;

/// What the shell asks of the post actions when a notification's button is pressed.
class IntentPostActions {
public:
    virtual ~IntentPostActions() = default;

    /// Publishes the saved post again for that one account, when its result allows a retry and no run of
    /// the post is going on.
    virtual QCoro::Task<void> retryTarget(QString postId, QString accountId) = 0;
    /// Publishes the saved post's due targets, without retrying failed ones.
    virtual QCoro::Task<void> publishDueTargets(QString postId) = 0;
    /// Runs that account's hand-off of the post.
    virtual QCoro::Task<void> runHandoff(QString postId, QString accountId) = 0;

    /// The actions in use over `state`: those of its workspace that is showing, unless a test installed its
    /// own.
    static std::shared_ptr<IntentPostActions> forState(AppState* state);
    /// Installs actions that `forState` gives whatever the state; none puts the workspace's back.
    static void setInstance(std::shared_ptr<IntentPostActions> actions);
};

/// The post actions of the state's workspace that is showing when a button is pressed; nothing while no
/// workspace is open or once the state is gone.
class WorkspaceIntentPostActions final : public IntentPostActions {
public:
    explicit WorkspaceIntentPostActions(AppState* state);

    QCoro::Task<void> retryTarget(QString postId, QString accountId) override;
    QCoro::Task<void> publishDueTargets(QString postId) override;
    QCoro::Task<void> runHandoff(QString postId, QString accountId) override;

private:
    QPointer<AppState> m_state;
};

/// Does nothing for every call.
class IdleIntentPostActions final : public IntentPostActions {
public:
    QCoro::Task<void> retryTarget(QString postId, QString accountId) override;
    QCoro::Task<void> publishDueTargets(QString postId) override;
    QCoro::Task<void> runHandoff(QString postId, QString accountId) override;
};

} // namespace pelmora
