/*
 * Publishes due posts on a timer and runs the upkeep around it: retention, recovery of interrupted
 * runs, reminders and sign-in warnings. Each sweep lists the due posts, asks for each whether this
 * device may publish it, and passes it to the publish runner with an observer that feeds the
 * progress notifiers, completes hand-offs and announces the result. Coroutines hold the shared
 * state rather than the scheduler, so one under way can outlast it. The `running` flag in that
 * state keeps sweeps from overlapping, whether a timer or a caller started them.
 */
#include "state/scheduler/app_scheduler.h"

#include "state/scheduler/background_publish.h"

#include "platform/debug_console.h"
#include "platform/media_library.h"
#include "platform/notification_service.h"
#include "platform/url_opener.h"
#include "publish/publish_engine.h"
#include "publish/publish_service.h"
#include "signin/sign_in_warning_service.h"
#include "state/actions/automatic_handoff.h"
#include "state/actions/bridge_handoff_browser.h"
#include "state/app_services.h"
#include "state/cloud_sync.h"
#include "state/results/result_notices.h"
#include "state/run/publish_run_state.h"
#include "state/run/publish_runner.h"
#include "state/scheduler/announce.h"
#include "state/scheduler/reminders.h"
#include "util/exceptions.h"

#include <QGuiApplication>
#include <QScopeGuard>

namespace pelmora {

// Shared by the scheduler and its coroutines: a sweep owns a reference until it ends, while the
// sweep and retention timers hold weak ones. The constructor fills the functions that have
// defaults, so the code below calls those without testing them.
struct AppScheduler::State {
    std::shared_ptr<AppServices> services;
    // Both notifiers may be absent or destroyed during a run, so they are tested at each use.
    QPointer<ActivePublishingNotifier> active;
    QPointer<PublishProgressNotifier> progress;
    std::function<std::optional<Qt::ApplicationState>()> applicationState;
    DeviceMayPublish mayPublish;
    HandoffCompletion completeHandoffs;
    PeriodicTaskRegistrar registerPeriodic;
    std::function<QCoro::Task<void>()> refreshNotificationAccess;
    /// The waits of automatic hand-off; none: the event loop's.
    Delay delay;
    /// A sweep is in progress.
    bool running = false;
    /// Tells that a result was kept for the "While you were away" prompt.
    std::function<void()> remembered;
};

namespace {

// Stands in for an empty refresh function, so that a sweep can await it unconditionally.
QCoro::Task<void> nothingToRefresh()
{
    co_return;
}

// A scheduled run's hand-offs go out through the paired browser extension where the person allowed it;
// without one they wait for the person.
QCoro::Task<Post> handoffsThroughTheExtension(
    std::weak_ptr<AppServices> workspace, Delay delay, Post post, CancellationSignalPtr signal, bool automatic)
{
    const auto services = workspace.lock();
    // The post comes back unchanged when the services are gone or the run was interactive; in the
    // latter case the hand-offs stay with the person.
    if (!services || !automatic)
        co_return post;
    // The callbacks look the services up at each call, so they see the current setting and library
    // and do not themselves keep the services alive.
    const std::weak_ptr<AppServices> weak = services;
    AutomaticHandoffSetup setup;
    setup.services = services;
    setup.browser = bridgeHandoffBrowser(
        services->browserBridge(),
        [weak] {
            const auto held = weak.lock();
            // Asked anew at each call; services that are gone count as not allowed.
            return held && held->extensionFillsHandoffs();
        },
        [weak](MediaAttachment attachment) -> QCoro::Task<QByteArray> {
            const auto held = weak.lock();
            const std::shared_ptr<MediaLibrary> library = held ? held->mediaLibrary() : nullptr;
            if (!library)
                throw PelmoraException(QStringLiteral("The media library is not open."));
            auto reading = library->read(std::move(attachment));
            co_return co_await std::move(reading);
        });
    setup.openUrl = [](QUrl url) { return openUrlChecked(std::move(url)); };
    setup.cancelReminder = [weak](QString postId) -> QCoro::Task<void> {
        const auto held = weak.lock();
        if (!held)
            co_return;
        const auto notifications = held->notifications();
        // The same key as in cancelReminders, so both address the same notification.
        const QString key = reminderKey(postId);
        co_await notifications->cancel(key);
    };
    setup.journal = services->journal();
    setup.clock = services->clock();
    // An empty delay leaves the setup's own default in place.
    if (delay)
        setup.delay = std::move(delay);
    AutomaticHandoff handoff(std::move(setup));
    auto completing = handoff.complete(std::move(post), std::move(signal), automatic);
    // Awaited here rather than returned as a task: `handoff` lives in this frame and must outlast
    // the work it started.
    co_return co_await std::move(completing);
}

std::optional<Qt::ApplicationState> guiApplicationState()
{
    // Without an application object the state is unknown, which is passed on as empty rather than
    // as inactive.
    if (!qGuiApp)
        return std::nullopt;
    return QGuiApplication::applicationState();
}

// Takes the registrar by value because start() does not wait: the coroutine needs its own copy.
// Errors end in the debug output, as no caller is left to receive them.
QCoro::Task<void> registerGuarded(PeriodicTaskRegistrar registrar)
{
    try {
        const PeriodicTaskRegistration registration;
        co_await registrar(registration);
    } catch (...) {
        debugPrint(QStringLiteral("Periodic task not available: ") + exceptionMessage(std::current_exception()));
    }
}

// The sweep's observer of one due post: the active-run entry and the progress tracking while it runs;
// automatic hand-off finishes what it can; the result is announced against the post as listed.
class SweepRunObserver final : public PublishRunObserver {
public:
    // Copies what it needs out of the state, so the observer does not depend on the State object's
    // lifetime.
    SweepRunObserver(const AppScheduler::State& state, PostPtr listed, bool interactive)
        : m_services(state.services)
        , m_active(state.active)
        , m_progress(state.progress)
        , m_completeHandoffs(state.completeHandoffs)
        , m_applicationState(state.applicationState)
        , m_remembered(state.remembered)
        , m_listed(std::move(listed))
        , m_interactive(interactive)
    { }

    QCoro::Task<void> claimed(QString postId) override
    {
        // The active-run entry, cancellation() and the hand-offs all share this one signal, so
        // cancelling through any of them concerns the same run.
        if (m_active)
            m_active->begin(postId, m_signal);
        // Without a progress notifier the tracker stays null, hence the tests in planned, event
        // and outcome.
        if (m_progress)
            m_tracker = m_progress->begin(postId, [](const PostProgress&) {});
        co_return;
    }

    CancellationSignalPtr cancellation() override { return m_signal; }

    void planned(const PublishRunPlan& plan) override
    {
        if (m_tracker)
            m_tracker->plan(plan);
    }

    void event(const QString& accountId, const ProgressEvent& event) override
    {
        if (m_tracker)
            m_tracker->event(accountId, event);
    }

    void outcome(const QString& accountId, TargetOutcome outcome) override
    {
        if (m_tracker)
            m_tracker->outcome(accountId, outcome);
    }

    QCoro::Task<Post> settled(Post published) override
    {
        // The local copy keeps the function object alive in this frame while its task is awaited.
        const HandoffCompletion complete = m_completeHandoffs;
        co_return co_await complete(std::move(published), m_signal, !m_interactive);
    }

    QCoro::Task<void> announce(std::shared_ptr<AppServices>, PublishRunEnd end) override
    {
        const auto services = m_services;
        const PostPtr listed = m_listed;
        const auto appState = m_applicationState ? m_applicationState() : std::nullopt;
        const RunEndDelivery delivery = sweepRunDelivery(appState, m_interactive);
        // The listed post is the picture from before the run, so the comparison finds the targets
        // this run changed. It needs the post as listed, not a fresh read.
        const QSet<QString> changed = targetsChangedByRun(*listed, *end.after);
        const auto remembered = m_remembered;
        co_await announcePublishResult(services, end.after, changed, delivery, end.discarded);
        // Comes after the await, so that a listener reading the stored results finds what the
        // announcement added. An announcement that throws gives no signal.
        if (delivery == RunEndDelivery::notifyAndRemember && remembered)
            remembered();
    }

    QCoro::Task<void> finished(PublishRunEnd end) override
    {
        // Ends the entry with the signal and tracker it began with, not with the post's id alone.
        if (m_active)
            m_active->end(end.postId, m_signal);
        if (m_progress && m_tracker)
            m_progress->end(end.postId, m_tracker);
        co_return;
    }

private:
    std::shared_ptr<AppServices> m_services;
    QPointer<ActivePublishingNotifier> m_active;
    QPointer<PublishProgressNotifier> m_progress;
    HandoffCompletion m_completeHandoffs;
    decltype(AppScheduler::State::applicationState) m_applicationState;
    std::function<void()> m_remembered;
    PostPtr m_listed;
    bool m_interactive = false;
    // One signal for each observer, and so for each post: cancelling one run leaves the rest of
    // the sweep alone.
    CancellationSignalPtr m_signal = std::make_shared<CancellationSignal>();
    std::shared_ptr<PublishProgressTracker> m_tracker;
};

QCoro::Task<QList<PostPtr>> sweep(std::shared_ptr<AppScheduler::State> state, bool interactive)
{
    // No suspension lies between this test and setting the flag, so on the main thread two sweeps
    // cannot both pass. The second caller gets an empty list at once instead of waiting.
    if (state->running)
        co_return QList<PostPtr> {};
    state->running = true;
    QList<PostPtr> results;
    // A keychain that did not answer one target in time is not asked again by every other.
    const auto engine = state->services->publisher();
    engine->beginKeychainSweep();
    // Pairs the call above on every way out, including the error return and an exception.
    const auto sweepEnded = qScopeGuard([engine] { engine->endKeychainSweep(); });
    try {
        const auto services = state->services;
        const auto posts = services->posts();
        // Read once: what falls due during the sweep waits for the next one.
        const DateTime now = services->clock()();
        const QList<PostPtr> due = co_await posts->due(now);
        for (const auto& listed : due) {
            // One post's failure leaves the others to go out on time.
            try {
                const auto mayPublish = state->mayPublish;
                // The gate is asked just before each post rather than once for the list, since
                // earlier runs may have taken a while. A refused post is left as it is and missing
                // from the results.
                const bool mine = co_await mayPublish(listed);
                if (!mine)
                    continue;
                // The list is a snapshot: the claim looks at the post as it stands now, and refuses it
                // while a run of it (Publish now, the periodic task) is alive.
                PublishRunRequest request;
                request.postId = listed->id;
                // Checked again at the claim: a post listed as due at 10:00 but moved to 11:00 in
                // the meantime is refused.
                request.wanted = stillDue(services);
                request.dueOnly = true;
                request.interactive = interactive;
                const auto runner = services->publishRunner();
                const std::optional<Post> ran = co_await runner->run(
                    std::move(request), std::make_shared<SweepRunObserver>(*state, listed, interactive));
                // Empty means that the claim was refused and nothing ran.
                if (ran)
                    results.append(std::make_shared<const Post>(*ran));
            } catch (...) {
                debugPrint(QStringLiteral("Scheduler run of ") + listed->id + QStringLiteral(" failed: ")
                    + exceptionMessage(std::current_exception()));
            }
        }
        // Follows any sweep that found due posts, even if none of them ran. An error here counts
        // as a failure of the whole sweep, so the list comes back empty.
        if (!due.isEmpty()) {
            const auto refresh = state->refreshNotificationAccess;
            co_await refresh();
        }
    } catch (...) {
        debugPrint(QStringLiteral("Scheduler run failed: ") + exceptionMessage(std::current_exception()));
        // The flag must be cleared on this path too, or every later sweep would return at once.
        state->running = false;
        co_return QList<PostPtr> {};
    }
    state->running = false;
    co_return results;
}

// `exclude` names the posts whose runs are alive and must not be settled as dead. Errors are
// printed and become 0, so timers can drop the task, but callers cannot tell a failure from
// nothing to settle.
QCoro::Task<int> recoverGuarded(std::shared_ptr<AppScheduler::State> state, QSet<QString> exclude)
{
    const auto services = state->services;
    if (services->demo())
        co_return 0;
    try {
        RecoveryOptions options;
        options.exclude = std::move(exclude);
        const int settled = co_await services->recoverInterruptedPublishing(std::move(options));
        co_return settled;
    } catch (...) {
        debugPrint(
            QStringLiteral("Recovery of interrupted runs failed: ") + exceptionMessage(std::current_exception()));
        co_return 0;
    }
}

// Guarded like recoverGuarded, for the same reason: the timer drops the task and would never see
// an error.
QCoro::Task<int> retentionGuarded(std::shared_ptr<AppScheduler::State> state)
{
    const auto services = state->services;
    if (services->demo())
        co_return 0;
    try {
        const int discarded = co_await services->applyRetention();
        co_return discarded;
    } catch (...) {
        debugPrint(QStringLiteral("Retention run failed: ") + exceptionMessage(std::current_exception()));
        co_return 0;
    }
}

} // namespace

QCoro::Task<void> registerPeriodicTask(PeriodicTaskRegistration)
{
    co_return;
}

// Needs `setup.services`: the default publishing gate reads cloud sync from it right here.
// Functions given in the setup replace the defaults one by one.
AppScheduler::AppScheduler(AppSchedulerSetup setup, QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    auto& s = *m_state;
    s.services = std::move(setup.services);
    s.active = setup.active;
    s.progress = setup.progress;
    s.applicationState = setup.applicationState ? std::move(setup.applicationState) : guiApplicationState;
    if (setup.mayPublish) {
        s.mayPublish = std::move(setup.mayPublish);
    } else {
        const auto sync = s.services->cloudSync();
        s.mayPublish = [sync](PostPtr post) { return sync->mayPublish(std::move(post)); };
    }
    if (setup.completeHandoffs) {
        s.completeHandoffs = std::move(setup.completeHandoffs);
    } else {
        const std::weak_ptr<AppServices> workspace = s.services;
        // The delay is copied, not moved, because `m_delay` takes it again below.
        s.completeHandoffs = [workspace, delay = setup.delay](Post post, CancellationSignalPtr signal, bool automatic) {
            return handoffsThroughTheExtension(workspace, delay, std::move(post), std::move(signal), automatic);
        };
    }
    s.registerPeriodic = setup.registerPeriodic ? std::move(setup.registerPeriodic) : registerPeriodicTask;
    s.refreshNotificationAccess
        = setup.refreshNotificationAccess ? std::move(setup.refreshNotificationAccess) : nothingToRefresh;
    m_delay = setup.delay;
    // A sweep may end after the scheduler is destroyed; the guarded pointer is then null and no
    // signal is emitted.
    const QPointer<AppScheduler> self(this);
    s.remembered = [self] {
        if (self)
            Q_EMIT self->resultsRemembered();
    };
}

AppScheduler::~AppScheduler()
{
    // The recovery timer captures `this`, so it must be gone before the members are. A sweep in
    // progress is not cancelled and finishes on its own reference to the state.
    stop();
}

bool AppScheduler::running() const
{
    return m_state->running;
}

void AppScheduler::start()
{
    // `m_due` doubles as the started flag; a second set of timers would double the sweeps.
    if (m_due)
        return;
    const std::weak_ptr<State> weak = m_state;
    const auto warnings = m_state->services->signInWarnings();
    m_due = std::make_unique<Periodic>(
        duePeriod,
        [weak, warnings] {
            const auto state = weak.lock();
            if (!state)
                return;
            // A QCoro task runs on after its object is dropped, so the tick does not wait. A tick
            // that falls into a longer sweep returns at once through the `running` test.
            auto sweeping = sweep(state, false);
            Q_UNUSED(sweeping);
            auto pass = warnings->run();
            Q_UNUSED(pass);
        },
        m_delay);
    m_due->start();
    // Posts that fell due while the scheduler was idle go out now instead of after the first 30 s.
    auto first = sweep(m_state, false);
    Q_UNUSED(first);
    warnings->start();
    // Remembered so that stop() ends just the warnings that were started here.
    m_warnings = warnings;
    auto registering = registerGuarded(m_state->registerPeriodic);
    Q_UNUSED(registering);
    m_retention = std::make_unique<Periodic>(
        retentionPeriod,
        [weak] {
            if (const auto state = weak.lock()) {
                auto retaining = retentionGuarded(state);
                Q_UNUSED(retaining);
            }
        },
        m_delay);
    m_retention->start();
    // May capture `this`, unlike the timers above, because stop() destroys it before the scheduler
    // goes. It needs the member function to collect the posts that are busy.
    m_recovery = std::make_unique<Periodic>(
        recoveryPeriod,
        [this] {
            auto recovering = recoverInterruptedPublishing();
            Q_UNUSED(recovering);
        },
        m_delay);
    m_recovery->start();
}

void AppScheduler::stop()
{
    m_due.reset();
    m_retention.reset();
    m_recovery.reset();
    // Set only by start(), so a repeated stop, or one without a start, does nothing here.
    if (m_warnings) {
        m_warnings->stop();
        m_warnings.reset();
    }
}

QCoro::Task<QList<PostPtr>> AppScheduler::runDue(bool interactive)
{
    // Shares the `running` flag with the timer, so a call during a timed sweep gives an empty
    // list.
    return sweep(m_state, interactive);
}

QCoro::Task<void> AppScheduler::planReminders(PostPtr post)
{
    const auto services = m_state->services;
    co_await planPostReminders(services, std::move(post));
    // Not awaited: the returned task ends once the reminder is planned, while the warning pass may
    // still be going.
    auto pass = services->signInWarnings()->run();
    Q_UNUSED(pass);
}

QCoro::Task<void> AppScheduler::cancelReminders(PostPtr post)
{
    if (!post)
        co_return;
    const auto notifications = m_state->services->notifications();
    const QString key = reminderKey(post->id);
    co_await notifications->cancel(key);
}

QCoro::Task<int> AppScheduler::recoverInterruptedPublishing()
{
    // Posts being published now are spared: their runs are alive in this process.
    QSet<QString> busy;
    // Read when the call is made, before any suspension; the keys are the post ids the observers
    // registered in claimed(). Without a notifier the set is empty and no post is spared.
    if (m_state->active) {
        const auto& runs = m_state->active->state();
        for (auto it = runs.cbegin(); it != runs.cend(); ++it)
            busy.insert(it.key());
    }
    return recoverGuarded(m_state, std::move(busy));
}

QCoro::Task<int> AppScheduler::applyRetention()
{
    return retentionGuarded(m_state);
}

} // namespace pelmora

#include "moc_app_scheduler.cpp"
