#pragma once

#include "model/post.h"
#include "platform/publish_host.h"
#include "publish/publish_progress.h"
#include "state/run/publish_runner.h"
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

/// What the host's presentation of a run may ask of the post actions.
struct PostRunHostFeed {
    /// The networks the host lists for the post as saved for the run.
    std::function<QCoro::Task<QList<PublishHostNetwork>>(PostPtr post)> networksOf;
    /// The run's progress at this moment; none while it is not tracked.
    std::function<std::optional<PostProgress>()> progressNow;
};

/// The host's presentation of one foreground run: runner steps that the post actions run after their
/// own (its `settled` gets the post as theirs left it; its `pause` is the run's), and where every
/// progress snapshot of the run goes.
struct PostRunHostSteps {
    PublishRunObserverPtr observer = std::make_shared<PublishRunObserver>();
    std::function<void(const PostProgress& progress)> progress;
};

/// The collaborators of the post actions that live elsewhere: the host's presentation of runs, the
/// scheduler's reminders, the announcement of results and the container's settling operations. The
/// application wires each to its real owner; tests record them. Every member must be set
/// (`standInPostActionSeams` gives a complete set).
struct PostActionSeams {
    // The host's presentation of foreground runs (the workspace's run keeper and run surface).
    /// Holds the post's presentation from the press of Publish on, before the runner has a run to
    /// observe; `releaseHost` gives that hold back. The run's own steps hold it as well.
    std::function<void(const QString& postId)> holdHost;
    std::function<void(const QString& postId)> releaseHost;
    /// The host's steps of one run of the post.
    std::function<PostRunHostSteps(const QString& postId, PostRunHostFeed feed)> presentRun;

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
    /// The media files of a complete post that a run's final save removed; none: such runs save their
    /// outcome and leave the post to `discardIfComplete`.
    std::function<QCoro::Task<void>(PostPtr removed, QList<Json> inUse)> discardRemoved;
    std::function<QCoro::Task<void>(QList<PostPtr> posts, QList<Json> inUse)> discardPosts;
};

/// The collaborators over the service container alone: its settling, skip and discard operations and the
/// reminders of scheduled posts; the host presents nothing (a run only gets a pause signal nobody opens),
/// until `appPostActionSeams` puts the workspace's own in. Cancelling reminders and announcing results
/// do nothing yet.
PostActionSeams standInPostActionSeams(std::shared_ptr<AppServices> services);

} // namespace pelmora
