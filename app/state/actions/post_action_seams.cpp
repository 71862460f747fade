/*
 * Builds a complete set of post action collaborators that needs nothing but the service container.
 * Settling, skipping and discarding are passed on to the container, reminders are planned through
 * it, and the host steps do nothing. A run still gets an observer, so its pause signal exists even
 * though no surface shows the run.
 */
#include "state/actions/post_action_seams.h"

#include "state/app_services.h"
#include "state/results/result_notices.h"
#include "state/scheduler/reminders.h"

namespace pelmora {

namespace {

QCoro::Task<void> nothingFor(PostPtr)
{
    co_return;
}

} // namespace

namespace {

// A host that shows nothing; its runs pause on a signal of their own that nobody raises.
class StandInHostObserver final : public PublishRunObserver {
public:
    PublishPauseSignalPtr pause() override { return m_pause; }

private:
    PublishPauseSignalPtr m_pause = std::make_shared<PublishPauseSignal>();
};

} // namespace

PostActionSeams standInPostActionSeams(std::shared_ptr<AppServices> services)
{
    // The closures hold the container weakly, so the seams never keep it alive. Once it is gone
    // they do nothing, or answer with a null post or false.
    const std::weak_ptr<AppServices> weak = services;
    PostActionSeams seams;
    seams.holdHost = [](const QString&) {};
    seams.releaseHost = [](const QString&) {};
    // The progress function is left unset, so a run presented here has no receiver for its
    // snapshots.
    seams.presentRun = [](const QString&, PostRunHostFeed) {
        PostRunHostSteps steps;
        steps.observer = std::make_shared<StandInHostObserver>();
        return steps;
    };
    seams.cancelReminders = nothingFor;
    seams.changedByRun = [](const PostPtr& before, const PostPtr& after) {
        // Both posts are dereferenced and must not be null. The set has no order, so the result
        // follows the targets: changes {c, a} in a post with targets a, b, c give [a, c].
        const QSet<QString> changed = targetsChangedByRun(*before, *after);
        // In the order of the post's targets.
        QStringList ordered;
        for (const auto& target : after->targets) {
            if (changed.contains(target.accountId))
                ordered.append(target.accountId);
        }
        return ordered;
    };
    seams.planReminders = [weak](PostPtr post) -> QCoro::Task<void> {
        // The capture lives in the closure, not in the coroutine's frame, so it is read before the
        // first suspension. The local strong pointer then keeps the container alive until the
        // awaited work ends.
        if (const auto container = weak.lock())
            co_await planPostReminders(container, post);
    };
    seams.announce = [](PostPtr, QStringList, bool) -> QCoro::Task<void> { co_return; };
    seams.refreshNotificationAccess = [] {};
    seams.concludeStoppedRun = [weak](QString postId, std::exception_ptr error) -> QCoro::Task<void> {
        if (const auto container = weak.lock())
            co_await container->concludeStoppedRun(postId, error);
    };
    seams.applySkips = [weak](QString postId) -> QCoro::Task<PostPtr> {
        const auto container = weak.lock();
        if (!container)
            co_return PostPtr();
        co_return co_await container->applySkips(postId);
    };
    seams.discardIfComplete = [weak](QString postId, QList<Json> inUse) -> QCoro::Task<bool> {
        const auto container = weak.lock();
        if (!container)
            co_return false;
        co_return co_await container->discardIfComplete(postId, inUse);
    };
    seams.discardRemoved = [weak](PostPtr removed, QList<Json> inUse) -> QCoro::Task<void> {
        if (const auto container = weak.lock()) {
            const QList<PostPtr> gone { removed };
            co_await container->discardRemoved(gone, inUse);
        }
    };
    seams.discardPosts = [weak](QList<PostPtr> posts, QList<Json> inUse) -> QCoro::Task<void> {
        if (const auto container = weak.lock())
            co_await container->discardPosts(posts, inUse);
    };
    return seams;
}

} // namespace pelmora
