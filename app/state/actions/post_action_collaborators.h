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
/// application gives its real owners (`AppPostActionCollaborators`); tests record them.
class PostActionCollaborators {
public:
    virtual ~PostActionCollaborators() = default;

    // The host's presentation of foreground runs (the workspace's run keeper and run surface).
    /// Holds the post's presentation from the press of Publish on, before the runner has a run to
    /// observe; `releaseHost` gives that hold back. The run's own steps hold it as well.
    virtual void holdHost(const QString& postId) = 0;
    virtual void releaseHost(const QString& postId) = 0;
    /// The host's steps of one run of the post.
    virtual PostRunHostSteps presentRun(const QString& postId, PostRunHostFeed feed) = 0;

    // The scheduler's reminders.
    virtual QCoro::Task<void> planReminders(PostPtr post) = 0;
    virtual QCoro::Task<void> cancelReminders(PostPtr post) = 0;

    // Results: the targets a run changed, and the announcement of a post's results.
    virtual QStringList changedByRun(const PostPtr& before, const PostPtr& after) = 0;
    virtual QCoro::Task<void> announce(PostPtr post, QStringList changed, bool discarded) = 0;
    virtual void refreshNotificationAccess() = 0;

    // The container's settling operations.
    virtual QCoro::Task<void> concludeStoppedRun(QString postId, std::exception_ptr error) = 0;
    /// The post with the skipped hand-offs applied; null when none were remembered.
    virtual QCoro::Task<PostPtr> applySkips(QString postId) = 0;
    virtual QCoro::Task<bool> discardIfComplete(QString postId, QList<Json> inUse) = 0;
    /// Whether a run's final save removes the media files of a complete post (`discardRemoved`); when
    /// not, such runs save their outcome and leave the post to `discardIfComplete`.
    virtual bool discardsRemoved() const = 0;
    virtual QCoro::Task<void> discardRemoved(PostPtr removed, QList<Json> inUse) = 0;
    virtual QCoro::Task<void> discardPosts(QList<PostPtr> posts, QList<Json> inUse) = 0;
};

using PostActionCollaboratorsPtr = std::shared_ptr<PostActionCollaborators>;

/// The collaborators over the service container alone: its settling, skip and discard operations and the
/// reminders of scheduled posts; the host presents nothing (a run only gets a pause signal nobody opens),
/// until `AppPostActionCollaborators` puts the workspace's own in. Cancelling reminders and announcing
/// results do nothing yet.
class ContainerPostActionCollaborators : public PostActionCollaborators {
public:
    explicit ContainerPostActionCollaborators(std::shared_ptr<AppServices> services);

    void holdHost(const QString& postId) override;
    void releaseHost(const QString& postId) override;
    PostRunHostSteps presentRun(const QString& postId, PostRunHostFeed feed) override;
    QCoro::Task<void> planReminders(PostPtr post) override;
    QCoro::Task<void> cancelReminders(PostPtr post) override;
    QStringList changedByRun(const PostPtr& before, const PostPtr& after) override;
    QCoro::Task<void> announce(PostPtr post, QStringList changed, bool discarded) override;
    void refreshNotificationAccess() override;
    QCoro::Task<void> concludeStoppedRun(QString postId, std::exception_ptr error) override;
    QCoro::Task<PostPtr> applySkips(QString postId) override;
    QCoro::Task<bool> discardIfComplete(QString postId, QList<Json> inUse) override;
    bool discardsRemoved() const override;
    QCoro::Task<void> discardRemoved(PostPtr removed, QList<Json> inUse) override;
    QCoro::Task<void> discardPosts(QList<PostPtr> posts, QList<Json> inUse) override;

protected:
    std::weak_ptr<AppServices> services() const { return m_services; }

private:
    std::weak_ptr<AppServices> m_services;
};

} // namespace pelmora
