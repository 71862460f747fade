#pragma once

#include "model/post.h"
#include "util/cancellation.h"
#include "util/clock.h"
#include "util/delay.h"
#include "util/periodic.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <Qt>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class ActivePublishingNotifier;
class AppServices;
class PublishProgressNotifier;
class SignInWarningService;

/// The operating system's periodic task that publishes due posts while the application is not running.
struct PeriodicTaskRegistration {
    QString uniqueName = QStringLiteral("org.pelmora.publish_due");
    QString taskName = QStringLiteral("org.pelmora.publish_due");
    std::chrono::seconds frequency { 900 };
    bool needsNetwork = true;
    /// An existing registration is kept as it is.
    bool keepExisting = true;
};

/// Registers the periodic task with the platform's background task scheduler.
using PeriodicTaskRegistrar = std::function<QCoro::Task<void>(PeriodicTaskRegistration)>;
/// The platform's registrar. On the desktop the task is a systemd user timer that the installation puts
/// in place, so there is nothing to ask of anyone at run time.
QCoro::Task<void> registerPeriodicTask(PeriodicTaskRegistration registration);

/// Whether this device may publish the scheduled post now (cloud sync may give it to another device).
using DeviceMayPublish = std::function<QCoro::Task<bool>(PostPtr post)>;
/// Works the hand-offs of a finished run without the person (confirming, noting or cancelling them) and
/// gives the post as it is then.
using HandoffCompletion = std::function<QCoro::Task<Post>(Post post, CancellationSignalPtr signal, bool automatic)>;

/// What the scheduler is built over; every function left empty takes the application's own.
struct AppSchedulerSetup {
    std::shared_ptr<AppServices> services;
    QPointer<ActivePublishingNotifier> active;
    QPointer<PublishProgressNotifier> progress;
    /// The timers' waits; none: the event loop's.
    Delay delay {};
    /// The application's life-cycle state; none while not reported yet.
    std::function<std::optional<Qt::ApplicationState>()> applicationState {};
    DeviceMayPublish mayPublish {};
    HandoffCompletion completeHandoffs {};
    PeriodicTaskRegistrar registerPeriodic {};
    /// Reads again whether the application may show notifications.
    std::function<QCoro::Task<void>()> refreshNotificationAccess {};
};

/// Publishes scheduled posts on time while the application runs: a sweep of the due posts every 30 s
/// (with a sign-in warning pass), retention every hour and the settling of interrupted runs every five
/// minutes; plans and cancels the reminders of scheduled posts. Idle until `start`; `stop` (also on
/// destruction) makes it idle again. Main thread only.
class AppScheduler : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds duePeriod { 30 };
    static constexpr std::chrono::seconds retentionPeriod { 3600 };
    static constexpr std::chrono::seconds recoveryPeriod { 300 };

    explicit AppScheduler(AppSchedulerSetup setup, QObject* parent = nullptr);
    ~AppScheduler() override;

    /// Starts the timers, a first sweep, the sign-in warnings and the periodic task's registration. A
    /// second call while started does nothing.
    void start();
    /// Stops the timers and the sign-in warnings it started. Safe to call again.
    void stop();
    /// Whether the timers run.
    bool started() const { return m_due != nullptr; }
    /// A sweep is in progress.
    bool running() const;

    /// Publishes every due post once, one after another, and gives the posts as saved after their runs;
    /// empty when a sweep was already in progress or the sweep failed (printed as "Scheduler run failed: ").
    QCoro::Task<QList<PostPtr>> runDue(bool interactive = false);
    /// Plans the post's reminder and starts a sign-in warning pass.
    QCoro::Task<void> planReminders(PostPtr post);
    /// Cancels the post's reminder.
    QCoro::Task<void> cancelReminders(PostPtr post);
    /// Settles runs that died, sparing the posts being published now; the number settled (0 in demo mode
    /// or on failure).
    QCoro::Task<int> recoverInterruptedPublishing();
    /// Discards posts the retention setting has expired; the number discarded (0 in demo mode or on failure).
    QCoro::Task<int> applyRetention();

    struct State;

Q_SIGNALS:
    /// A run nobody pressed for ended and its result was kept for the "While you were away" prompt.
    void resultsRemembered();

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<Periodic> m_due;
    std::unique_ptr<Periodic> m_retention;
    std::unique_ptr<Periodic> m_recovery;
    std::shared_ptr<SignInWarningService> m_warnings;
    Delay m_delay;
};

} // namespace pelmora
