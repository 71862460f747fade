#pragma once

#include "model/post.h"
#include "platform/publish_host.h"
#include "publish/publish_progress.h"
#include "util/cancellation.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppServices;

/// What the post actions need of a foreground run's session with the host: the pause signal the engine
/// waits on, every new progress, and one finish.
class PostRunSession {
public:
    virtual ~PostRunSession() = default;
    virtual PublishPauseSignalPtr pauseSignal() const = 0;
    virtual void progress(const PostProgress& progress) = 0;
    /// Only the first call does anything; later ones complete at once.
    virtual QCoro::Task<void> finish(std::optional<PostProgress> progress, std::optional<QString> error,
                                     QSet<QString> unknown) = 0;
    virtual bool ended() const = 0;
};

using PostRunSessionPtr = std::shared_ptr<PostRunSession>;

/// The collaborators of the post actions that live elsewhere: the run keeper and surface, the scheduler's
/// reminders, the announcement of results and the container's settling operations. The application wires
/// each to its real owner; tests record them. Every member must be set (`standInPostActionSeams` gives a
/// complete set).
struct PostActionSeams {
    // The keeper that holds the host's presentation of a post while anything of its run goes on.
    std::function<void(const QString& postId)> keeperBegin;
    std::function<void(const QString& postId)> keeperEnd;
    std::function<void(const QString& postId)> keeperAlive;
    std::function<void(const QString& postId, const PublishRunPlan& plan)> keeperPlanned;

    // The run surface: its title for a count of networks, a session per run, removed by identity.
    std::function<QString(int networks)> surfaceTitle;
    std::function<PostRunSessionPtr(const QString& postId, const QList<PublishHostNetwork>& networks,
                                    const QString& title)>
        startSession;
    std::function<void(const QString& postId, const PostRunSessionPtr& session)> removeSession;

    // The scheduler's reminders.
    std::function<QCoro::Task<void>(PostPtr post)> planReminders;
    std::function<QCoro::Task<void>(PostPtr post)> cancelReminders;

    // Results: the targets a run changed, and the announcement of a post's results.
    std::function<QStringList(const PostPtr& before, const PostPtr& after)> changedByRun;
    std::function<QCoro::Task<void>(PostPtr post, QStringList changed, bool discarded)> announce;
    std::function<void()> refreshNotificationAccess;

    // The container's settling operations.
    std::function<QCoro::Task<void>(QString postId, std::exception_ptr error)> concludeStoppedRun;
    /// The post with the skipped hand-offs applied; null when none were remembered.
    std::function<QCoro::Task<PostPtr>(QString postId)> applySkips;
    std::function<QCoro::Task<bool>(QString postId, QList<Json> inUse)> discardIfComplete;
    std::function<QCoro::Task<void>(QList<PostPtr> posts, QList<Json> inUse)> discardPosts;
};

/// The collaborators over the service container alone: its settling, skip and discard operations and the
/// reminders of scheduled posts; the keeper does nothing and a session only hands out a pause signal,
/// until `appPostActionSeams` puts the workspace's own in. Cancelling reminders and announcing results
/// do nothing yet.
PostActionSeams standInPostActionSeams(std::shared_ptr<AppServices> services);

} // namespace pelmora
