#include "state/scheduler/app_scheduler.h"

#include "state/scheduler/background_publish.h"

#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "publish/publish_service.h"
#include "signin/sign_in_warning_service.h"
#include "state/app_services.h"
#include "state/cloud_sync.h"
#include "state/publish_run_state.h"
#include "state/results/result_notices.h"
#include "state/scheduler/announce.h"
#include "state/scheduler/fit_photos.h"
#include "state/scheduler/reminders.h"
#include "util/exceptions.h"

#include <QGuiApplication>

namespace pelmora {

struct AppScheduler::State {
    std::shared_ptr<AppServices> services;
    QPointer<ActivePublishingNotifier> active;
    QPointer<PublishProgressNotifier> progress;
    std::function<std::optional<Qt::ApplicationState>()> applicationState;
    DeviceMayPublish mayPublish;
    PhotoFitting fitPhotos;
    HandoffCompletion completeHandoffs;
    PeriodicTaskRegistrar registerPeriodic;
    std::function<QCoro::Task<void>()> refreshNotificationAccess;
    /// A sweep is in progress.
    bool running = false;
};

namespace {

QCoro::Task<void> nothingToRefresh()
{
    co_return;
}

QCoro::Task<Post> handoffsUnchanged(Post post, CancellationSignalPtr, bool)
{
    // Automatic hand-off is not part of this build: the run's hand-offs wait for the person.
    co_return post;
}

std::optional<Qt::ApplicationState> guiApplicationState()
{
    if (!qGuiApp)
        return std::nullopt;
    return QGuiApplication::applicationState();
}

QCoro::Task<void> registerGuarded(PeriodicTaskRegistrar registrar)
{
    try {
        const PeriodicTaskRegistration registration;
        co_await registrar(registration);
    } catch (...) {
        debugPrint(QStringLiteral("Periodic task not available: ") + exceptionMessage(std::current_exception()));
    }
}

// One run of one due post: publishes its due targets, then lets automatic hand-off finish what it can.
// A run that throws is settled before the error goes on; the active-run entry and the progress tracking
// go in every case.
QCoro::Task<Post> runOne(std::shared_ptr<AppScheduler::State> state, PublishClaimPtr claim, PostPtr post,
                         bool interactive)
{
    const auto services = state->services;
    const QString postId = post->id;
    const auto signal = std::make_shared<CancellationSignal>();
    if (state->active)
        state->active->begin(postId, signal);
    std::shared_ptr<PublishProgressTracker> tracker;
    if (state->progress)
        tracker = state->progress->begin(postId, [](const PostProgress&) {});
    const auto fit = state->fitPhotos;
    co_await fit(postId);

    std::optional<Post> saved;
    std::exception_ptr failure;
    try {
        PublishRunOptions options;
        options.cancellation = signal;
        options.claim = claim;
        if (tracker) {
            options.onPlan = [tracker](const PublishRunPlan& plan) { tracker->plan(plan); };
            options.onEvent = [tracker](const QString& accountId, const ProgressEvent& event) {
                tracker->event(accountId, event);
            };
            options.onOutcome = [tracker](const QString& accountId, TargetOutcome outcome) {
                tracker->outcome(accountId, outcome);
            };
        }
        const auto publisher = services->publisher();
        Post published = co_await publisher->publish(postId, true, interactive, false, std::move(options));
        const auto complete = state->completeHandoffs;
        Post completed = co_await complete(std::move(published), signal, !interactive);
        saved = std::move(completed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await services->concludeStoppedRun(postId, failure);
    if (state->active)
        state->active->end(postId, signal);
    if (state->progress && tracker)
        state->progress->end(postId, tracker);
    if (failure)
        std::rethrow_exception(failure);
    co_return *saved;
}

QCoro::Task<QList<PostPtr>> sweep(std::shared_ptr<AppScheduler::State> state, bool interactive)
{
    if (state->running)
        co_return QList<PostPtr>{};
    state->running = true;
    QList<PostPtr> results;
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
                const bool mine = co_await mayPublish(listed);
                if (!mine)
                    continue;
                // The list is a snapshot: the claim looks at the post as it stands now, and refuses it
                // while a run of it (Publish now, the periodic task) is alive.
                const ClaimAnswer claimed = co_await services->publisher()->claim(listed->id, stillDue(services));
                if (!claimed.claim)
                    continue;
                const PostPtr before = claimed.post ? claimed.post : listed;
                Post run = co_await runOne(state, claimed.claim, before, interactive);
                const auto after = std::make_shared<const Post>(std::move(run));
                results.append(after);
                const QString postId = before->id;
                const bool discarded = co_await services->discardIfComplete(postId);
                const auto appState = state->applicationState ? state->applicationState() : std::nullopt;
                const RunEndDelivery delivery = tappedRunDelivery(appState, false);
                const QSet<QString> changed = targetsChangedByRun(*listed, *after);
                co_await announcePublishResult(services, after, changed, delivery, discarded);
                co_await planNextReminders(services, after);
            } catch (...) {
                debugPrint(QStringLiteral("Scheduler run of ") + listed->id + QStringLiteral(" failed: ")
                           + exceptionMessage(std::current_exception()));
            }
        }
        if (!due.isEmpty()) {
            const auto refresh = state->refreshNotificationAccess;
            co_await refresh();
        }
    } catch (...) {
        debugPrint(QStringLiteral("Scheduler run failed: ") + exceptionMessage(std::current_exception()));
        state->running = false;
        co_return QList<PostPtr>{};
    }
    state->running = false;
    co_return results;
}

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
        debugPrint(QStringLiteral("Recovery of interrupted runs failed: ") + exceptionMessage(std::current_exception()));
        co_return 0;
    }
}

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

AppScheduler::AppScheduler(AppSchedulerSetup setup, QObject* parent)
    : QObject(parent), m_state(std::make_shared<State>())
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
    if (setup.fitPhotos) {
        s.fitPhotos = std::move(setup.fitPhotos);
    } else {
        const std::weak_ptr<AppServices> weak = s.services;
        s.fitPhotos = [weak](QString postId) { return fitPhotosOfSavedPost(weak.lock(), std::move(postId)); };
    }
    s.completeHandoffs = setup.completeHandoffs ? std::move(setup.completeHandoffs) : handoffsUnchanged;
    s.registerPeriodic = setup.registerPeriodic ? std::move(setup.registerPeriodic) : registerPeriodicTask;
    s.refreshNotificationAccess = setup.refreshNotificationAccess ? std::move(setup.refreshNotificationAccess)
                                                                  : nothingToRefresh;
    m_delay = setup.delay;
}

AppScheduler::~AppScheduler()
{
    stop();
}

bool AppScheduler::running() const
{
    return m_state->running;
}

void AppScheduler::start()
{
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
            auto sweeping = sweep(state, false);
            Q_UNUSED(sweeping);
            auto pass = warnings->run();
            Q_UNUSED(pass);
        },
        m_delay);
    m_due->start();
    auto first = sweep(m_state, false);
    Q_UNUSED(first);
    warnings->start();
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
    if (m_warnings) {
        m_warnings->stop();
        m_warnings.reset();
    }
}

QCoro::Task<QList<PostPtr>> AppScheduler::runDue(bool interactive)
{
    return sweep(m_state, interactive);
}

QCoro::Task<void> AppScheduler::planReminders(PostPtr post)
{
    const auto services = m_state->services;
    co_await planPostReminders(services, std::move(post));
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
