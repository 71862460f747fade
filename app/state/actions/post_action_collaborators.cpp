/*
 * Carries out the post actions' side work through the service container, which is held weakly:
 * each forwarded call locks it first and does nothing, or returns an empty result, once the
 * container is gone. The host methods present nothing, and comparing two states of a post needs no
 * container at all.
 */
#include "state/actions/post_action_collaborators.h"

#include "state/app_services.h"
#include "state/results/result_notices.h"
#include "state/scheduler/reminders.h"

namespace pelmora {

namespace {

// A host that shows nothing; its runs pause on a signal of their own that nobody raises.
class StandInHostObserver final : public PublishRunObserver {
public:
    // The same signal is returned on every call, so all who ask this observer share one pause
    // state.
    PublishPauseSignalPtr pause() override { return m_pause; }

private:
    PublishPauseSignalPtr m_pause = std::make_shared<PublishPauseSignal>();
};

} // namespace

// Keeping a weak pointer means these collaborators never extend the container's life.
ContainerPostActionCollaborators::ContainerPostActionCollaborators(std::shared_ptr<AppServices> services)
    : m_services(std::move(services))
{ }

void ContainerPostActionCollaborators::holdHost(const QString&)
{ }

void ContainerPostActionCollaborators::releaseHost(const QString&)
{ }

PostRunHostSteps ContainerPostActionCollaborators::presentRun(const QString&, PostRunHostFeed)
{
    PostRunHostSteps steps;
    // A new observer per run gives each run its own pause signal; `progress` stays empty, so
    // callers must test it before calling.
    steps.observer = std::make_shared<StandInHostObserver>();
    return steps;
}

QCoro::Task<void> ContainerPostActionCollaborators::planReminders(PostPtr post)
{
    // The locked pointer lives in the coroutine until the wait ends, so the container can't be
    // destroyed halfway through.
    if (const auto container = m_services.lock())
        co_await planPostReminders(container, post);
}

QCoro::Task<void> ContainerPostActionCollaborators::cancelReminders(PostPtr)
{
    co_return;
}

QStringList ContainerPostActionCollaborators::changedByRun(const PostPtr& before, const PostPtr& after)
{
    // A set has no dependable order, so the targets of `after` are walked instead: with targets a,
    // b, c and changes {c, a} the result is a, c. A changed id that `after` no longer has is left
    // out.
    const QSet<QString> changed = targetsChangedByRun(*before, *after);
    // In the order of the post's targets.
    QStringList ordered;
    for (const auto& target : after->targets) {
        if (changed.contains(target.accountId))
            ordered.append(target.accountId);
    }
    return ordered;
}

QCoro::Task<void> ContainerPostActionCollaborators::announce(PostPtr, QStringList, bool)
{
    co_return;
}

void ContainerPostActionCollaborators::refreshNotificationAccess()
{ }

QCoro::Task<void> ContainerPostActionCollaborators::concludeStoppedRun(QString postId, std::exception_ptr error)
{
    if (const auto container = m_services.lock())
        co_await container->concludeStoppedRun(postId, error);
}

QCoro::Task<PostPtr> ContainerPostActionCollaborators::applySkips(QString postId)
{
    const auto container = m_services.lock();
    // Null is also the answer when no skips were remembered, so callers can't tell the two apart.
    if (!container)
        co_return PostPtr();
    co_return co_await container->applySkips(postId);
}

QCoro::Task<bool> ContainerPostActionCollaborators::discardIfComplete(QString postId, QList<Json> inUse)
{
    const auto container = m_services.lock();
    // False reports that nothing was discarded.
    if (!container)
        co_return false;
    co_return co_await container->discardIfComplete(postId, inUse);
}

bool ContainerPostActionCollaborators::discardsRemoved() const
{
    return true;
}

QCoro::Task<void> ContainerPostActionCollaborators::discardRemoved(PostPtr removed, QList<Json> inUse)
{
    if (const auto container = m_services.lock()) {
        // The container takes a list, so the single post is wrapped; the list is a local that
        // outlives the wait.
        const QList<PostPtr> gone { removed };
        co_await container->discardRemoved(gone, inUse);
    }
}

QCoro::Task<void> ContainerPostActionCollaborators::discardPosts(QList<PostPtr> posts, QList<Json> inUse)
{
    if (const auto container = m_services.lock())
        co_await container->discardPosts(posts, inUse);
}

} // namespace pelmora
