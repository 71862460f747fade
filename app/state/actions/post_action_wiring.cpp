/*
 * Connects the post actions to the running application: runs appear on the run surface and are
 * held by the run keeper, reminders go to the scheduler and results to the announcement. For a
 * run, presentRun builds one observer that holds the post, opens a surface session once the post
 * is saved, feeds it progress and ends it when the run settles or fails. That session is shared
 * state: until saved has made it, progress is dropped and there is no pause signal. Keeper,
 * surface and scheduler are referenced weakly, and steps that need one that is gone are skipped.
 */
#include "state/actions/post_action_wiring.h"

#include "platform/debug_console.h"
#include "state/app_services.h"
#include "state/results/result_notices.h"
#include "state/run/publish_run_keeper.h"
#include "state/run/publish_run_session.h"
#include "state/run/publish_run_state.h"
#include "state/run/publish_surface.h"
#include "state/run/publish_surface_notifier.h"
#include "state/scheduler/announce.h"
#include "state/scheduler/app_scheduler.h"
#include "util/exceptions.h"

#include <QGuiApplication>

#include <functional>

namespace pelmora {

namespace {

using RunRetriesOf = std::function<PublishRunRetries(const Post& post)>;

/// Holds the session until its end is told, whoever lets go of it meanwhile.
QCoro::Task<void> endSession(std::shared_ptr<PublishRunSession> session, std::optional<PostProgress> progress,
    std::optional<QString> error, QSet<QString> unknown, PublishRunRetries retries = {})
{
    const PublishSurfaceState last
        = co_await session->finish(std::move(progress), std::move(error), std::move(unknown), std::move(retries));
    Q_UNUSED(last);
}

/// The keeper holds the post from the claim to the end of the run; the surface shows a session of it
/// from the moment the post is saved, which pauses the engine when the platform asks.
class HostRunObserver final : public PublishRunObserver {
public:
    HostRunObserver(std::weak_ptr<PublishRunKeeper> keeper, QPointer<PublishSurfaceNotifier> surface,
        const QString& postId, PostRunHostFeed feed, RunRetriesOf retriesOf)
        : m_keeper(std::move(keeper))
        , m_surface(std::move(surface))
        , m_postId(postId)
        , m_feed(std::move(feed))
        , m_retriesOf(std::move(retriesOf))
    { }

    /// Where every progress snapshot of the run goes.
    void progress(const PostProgress& progress)
    {
        // Snapshots that arrive before saved has opened a session, or when the surface was gone by
        // then, are dropped.
        if (m_session)
            m_session->progress(progress);
    }

    QCoro::Task<void> claimed(QString id) override
    {
        if (const auto k = m_keeper.lock())
            k->begin(id);
        // Marks that the claim was reached, so that finished gives back a hold only for a run that
        // took one.
        m_held = true;
        co_return;
    }

    void preparing(const QString&, const QString&) override
    {
        if (const auto k = m_keeper.lock())
            k->alive(m_postId);
    }

    QCoro::Task<void> saved(PostPtr post) override
    {
        // The surface can be destroyed while the networks are being listed. The guarded pointer
        // turns null in that case and is tested after the await, which leaves the run without a
        // session.
        const QPointer<PublishSurfaceNotifier> surface = m_surface;
        auto listing = m_feed.networksOf(post);
        const QList<PublishHostNetwork> networks = co_await std::move(listing);
        const QString title = publishSurfaceTitle(static_cast<int>(networks.size()));
        if (surface)
            m_session = surface->start(post->id, networks, title);
    }

    // Null until saved has opened a session, so the signal has to be asked for after that step to
    // get the session's own.
    PublishPauseSignalPtr pause() override { return m_session ? m_session->pauseSignal() : PublishPauseSignalPtr(); }

    void planned(const PublishRunPlan& plan) override
    {
        if (const auto k = m_keeper.lock())
            k->planned(m_postId, plan);
    }

    // Ends the session with the last progress, the accounts whose outcome is unknown and the
    // retries still to come. The post itself goes back unchanged, and without a session nothing
    // else happens.
    QCoro::Task<Post> settled(Post finalPost) override
    {
        if (const auto session = m_session) {
            QSet<QString> unknown;
            for (const auto& target : finalPost.targets) {
                // Both the result and its error are optional, so each is checked before the flag
                // is read. Of three targets where only b failed with an unknown outcome, the set
                // holds just b.
                if (target.result && target.result->error && target.result->error->outcomeUnknown)
                    unknown.insert(target.accountId);
            }
            // Made outside the awaited expression: its temporaries would go too early.
            std::optional<PostProgress> last;
            // The feed may come without this function, and calling an empty std::function would
            // throw.
            if (m_feed.progressNow)
                last = m_feed.progressNow();
            PublishRunRetries retries = m_retriesOf ? m_retriesOf(finalPost) : PublishRunRetries {};
            auto ending = endSession(session, std::move(last), std::nullopt, std::move(unknown), std::move(retries));
            co_await std::move(ending);
        }
        co_return finalPost;
    }

    // Closes the run in a fixed order: tell the session about a failure, take it off the surface,
    // end it if it is still open, then give back the keeper's hold.
    QCoro::Task<void> finished(PublishRunEnd end) override
    {
        const std::weak_ptr<PublishRunKeeper> weakKeeper = m_keeper;
        const QPointer<PublishSurfaceNotifier> surface = m_surface;
        const QString id = end.postId;
        const auto session = m_session;
        if (end.failure && session) {
            // An error while ending the session is only logged, because the surface entry and the
            // keeper's hold below must be released even then.
            try {
                auto ending = endSession(session, std::nullopt, exceptionMessage(end.failure), {});
                co_await std::move(ending);
            } catch (...) {
                debugPrint(QStringLiteral("Could not end the run session of ") + id + QStringLiteral(": ")
                    + exceptionMessage(std::current_exception()));
            }
        }
        if (session) {
            if (surface)
                surface->remove(id, session);
            // Still open when settled did not end it or the attempt above failed. The task is not
            // awaited: it starts at once, runs on after its handle is dropped, and endSession's
            // own parameter keeps the session alive.
            if (!session->ended()) {
                auto ending = endSession(session, std::nullopt, QStringLiteral("ended"), {});
                Q_UNUSED(ending);
            }
        }
        if (m_held) {
            if (const auto k = weakKeeper.lock()) {
                auto releasing = k->end(id);
                Q_UNUSED(releasing);
            }
        }
    }

private:
    std::weak_ptr<PublishRunKeeper> m_keeper;
    QPointer<PublishSurfaceNotifier> m_surface;
    QString m_postId;
    PostRunHostFeed m_feed;
    RunRetriesOf m_retriesOf;
    // Set once in saved and kept until the observer goes, so finished can still check whether it
    // has ended.
    std::shared_ptr<PublishRunSession> m_session;
    bool m_held = false;
};

PostRunHostSteps presentOnHost(std::weak_ptr<PublishRunKeeper> weakKeeper, QPointer<PublishSurfaceNotifier> surface,
    const QString& postId, PostRunHostFeed feed, RunRetriesOf retriesOf)
{
    // The observer steps and the progress function share this one object, which is how snapshots
    // reach the session that saved opens. The closure also keeps the observer alive for as long as
    // the progress function is held.
    const auto observer = std::make_shared<HostRunObserver>(
        std::move(weakKeeper), std::move(surface), postId, std::move(feed), std::move(retriesOf));
    PostRunHostSteps steps;
    steps.observer = observer;
    steps.progress = [observer](const PostProgress& progress) { observer->progress(progress); };
    return steps;
}

} // namespace

// The keeper arrives as a shared pointer but is stored weakly, so these collaborators do not
// prolong its life.
AppPostActionCollaborators::AppPostActionCollaborators(std::shared_ptr<AppServices> services,
    std::shared_ptr<PublishRunKeeper> keeper, QPointer<PublishSurfaceNotifier> surface,
    QPointer<AppScheduler> scheduler, QPointer<PublishSheetOpenNotifier> sheetOpen)
    : ContainerPostActionCollaborators(std::move(services))
    , m_keeper(std::move(keeper))
    , m_surface(std::move(surface))
    , m_scheduler(std::move(scheduler))
    , m_sheetOpen(std::move(sheetOpen))
{ }

void AppPostActionCollaborators::holdHost(const QString& postId)
{
    if (const auto k = m_keeper.lock())
        k->begin(postId);
}

void AppPostActionCollaborators::releaseHost(const QString& postId)
{
    if (const auto k = m_keeper.lock()) {
        // The returned task is dropped on purpose, since this function is no coroutine and cannot
        // wait; the release runs on by itself.
        auto releasing = k->end(postId);
        Q_UNUSED(releasing);
    }
}

PostRunHostSteps AppPostActionCollaborators::presentRun(const QString& postId, PostRunHostFeed feed)
{
    // The retries the saved post waits for, in the person's clock.
    const std::weak_ptr<AppServices> weakServices = services();
    // Runs when the post settles, not when the run is presented, so the clock format and the time
    // are those of the end. One now is used for all retries of the post, which keeps their
    // wordings relative to the same moment.
    const RunRetriesOf retriesOf = [weakServices](const Post& post) {
        const auto container = weakServices.lock();
        if (!container)
            return PublishRunRetries {};
        const ClockFormat format = container->settings().clockFormat;
        const Clock clock = container->clock();
        const DateTime now = clock();
        return publishRunRetriesOf(
            post, now, [format, now](const DateTime& at) { return heldTimeWords(at, now, format); });
    };
    return presentOnHost(m_keeper, m_surface, postId, std::move(feed), retriesOf);
}

QCoro::Task<void> AppPostActionCollaborators::planReminders(PostPtr post)
{
    const QPointer<AppScheduler> scheduler = m_scheduler;
    if (scheduler)
        co_await scheduler->planReminders(post);
}

QCoro::Task<void> AppPostActionCollaborators::cancelReminders(PostPtr post)
{
    const QPointer<AppScheduler> scheduler = m_scheduler;
    if (scheduler)
        co_await scheduler->cancelReminders(post);
}

QCoro::Task<void> AppPostActionCollaborators::announce(PostPtr post, QStringList changed, bool discarded)
{
    const auto container = services().lock();
    if (!container)
        co_return;
    const QPointer<PublishSheetOpenNotifier> sheetOpen = m_sheetOpen;
    // Stays empty when there is no GUI application object, so the delivery is chosen without a
    // known application state.
    std::optional<Qt::ApplicationState> state;
    if (qGuiApp)
        state = qGuiApp->applicationState();
    // A notifier that is gone counts as a closed sheet; a value of 1 or more counts as open.
    const RunEndDelivery delivery = tappedRunDelivery(state, sheetOpen && sheetOpen->value() >= 1);
    const QSet<QString> changedIds(changed.begin(), changed.end());
    co_await announcePublishResult(container, post, changedIds, delivery, discarded);
}

} // namespace pelmora
