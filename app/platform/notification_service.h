#pragma once

#include "platform/notification_facility.h"
#include "platform/notification_intent.h"
#include "platform/publish_dead_man.h"
#include "platform/result_notice.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/delay.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// The notification categories and their buttons.
namespace notification_categories {
inline const QString post = QStringLiteral("pelmora.post");
inline const QString due = QStringLiteral("pelmora.due");
inline const QString dueOpen = QStringLiteral("pelmora.due.open");
inline const QString resultPosted = QStringLiteral("pelmora.result.posted");
inline const QString resultFailed = QStringLiteral("pelmora.result.failed");
} // namespace notification_categories

/// The notification channels, for platforms that group notifications by them.
namespace notification_channels {
inline const QString results = QStringLiteral("pelmora.results");
inline const QString scheduled = QStringLiteral("pelmora.scheduled");
inline const QString signIns = QStringLiteral("pelmora.signins");
} // namespace notification_channels

/// The five categories with their buttons.
QList<NotificationCategory> notificationCategories();

/// How a scheduled notification is presented.
struct ScheduleOptions {
    /// A due reminder with a "Publish now" button.
    bool publishAction = false;
    /// That button brings the application to the front (the post needs it).
    bool publishOpensApp = false;
    /// A sign-in warning: its own channel, and not counted as a waiting reminder.
    bool signIn = false;
};

/// The application's local notifications: keys that name notification slots and map to stable ids,
/// categories with their buttons, showing, scheduling and cancelling, and taps and button presses turned
/// back into intents for the shell.
///
/// Nothing is done until `init` succeeds; from then on the service stays ready. It never throws at its
/// callers: failures of the platform are printed to the debug console, or ignored when cancelling.
///
/// Scheduled notifications are kept by the service's own timers while the process runs (the desktop's
/// notification service cannot hold them); they are measured on the clock and rechecked at least every
/// minute, so a machine that slept or a clock that moved still shows them close to their time.
class NotificationService : public QObject {
    Q_OBJECT

public:
    /// Over the platform's facility; none: a device without local notifications (never ready).
    explicit NotificationService(
        std::shared_ptr<NotificationFacility> facility, Clock clock = systemClock, Delay delay = defaultDelay());
    ~NotificationService() override;

    /// The process's service, over the desktop's notification service.
    static std::shared_ptr<NotificationService> instance();

    /// Connects to the platform once; a failure prints "Notifications unavailable: <error>" and leaves the
    /// service not ready, so that a later call tries again.
    virtual QCoro::Task<void> init();
    bool ready() const { return m_ready; }

    /// Schedules the key's notification at `at`; a time not after now shows it at once (with the "Open"
    /// button only).
    virtual QCoro::Task<void> schedule(
        QString title, QString body, QString key, QString payload, DateTime at, ScheduleOptions options = {});
    /// Shows the key's notification now.
    virtual QCoro::Task<void> show(QString title, QString body, QString key, QString payload, bool signIn = false);
    /// Shows each notice in order; one that fails does not stop the next.
    virtual QCoro::Task<void> showResults(QList<ResultNotice> notices);
    /// Removes the key's waiting or shown notification.
    virtual QCoro::Task<void> cancel(QString key);
    /// Cancels "result:<postId>" and "result:<postId>:<accountId>" for each account id.
    virtual QCoro::Task<void> cancelResults(QString postId, QStringList accountIds);
    /// Withdraws every notification of the post (its reminder and its results, per target too), also
    /// shown ones of targets the post no longer has.
    virtual QCoro::Task<void> cancelPostNotifications(QString postId, QStringList accountIds);
    /// Scheduled notifications waiting, sign-in warnings not counted.
    virtual QCoro::Task<int> pendingCount();
    virtual QCoro::Task<bool> requestPermission();
    virtual QCoro::Task<void> openSystemSettings();

    /// Puts an intent to open the post on `intents`.
    void openPost(const QString& postId);

    /// The intent of the notification that launched the application; the shell takes it once.
    const std::optional<NotificationIntent>& launchIntent() const { return m_launchIntent; }
    std::optional<NotificationIntent> takeLaunchIntent();

    /// Receives the button presses that run without the application in front (the "Publish now" of a due
    /// reminder whose post can go out in the background). Start-up sets it before `init`.
    using BackgroundHandler = std::function<void(const NotificationResponse&)>;
    void setBackgroundHandler(BackgroundHandler handler) { m_backgroundHandler = std::move(handler); }

Q_SIGNALS:
    /// Taps and button presses that open the application, while it runs.
    void intents(const pelmora::NotificationIntent& intent);

private:
    struct Reminders;

    void deliver(const NotificationResponse& response);
    static QCoro::Task<void> waitForReminder(std::shared_ptr<Reminders> reminders, int id, quint64 generation);

    std::shared_ptr<NotificationFacility> m_facility;
    std::shared_ptr<Reminders> m_reminders;
    bool m_ready = false;
    bool m_initializing = false;
    std::optional<NotificationIntent> m_launchIntent;
    BackgroundHandler m_backgroundHandler;
};

/// A device without local notifications: the service never becomes ready.
class NoNotificationService final : public NotificationService {
public:
    NoNotificationService()
        : NotificationService(nullptr)
    { }
};

/// The notice of a run that stopped, as the local notification "paused:<postId>" that opens the post.
class NotificationPublishDeadMan final : public PublishDeadMan {
public:
    explicit NotificationPublishDeadMan(std::shared_ptr<NotificationService> notifications);

    QCoro::Task<void> arm(QString postId, PublishSurfaceNotice notice, DateTime at) override;
    QCoro::Task<void> show(QString postId, PublishSurfaceNotice notice) override;
    QCoro::Task<void> disarm(QString postId) override;

private:
    std::shared_ptr<NotificationService> m_notifications;
};

} // namespace pelmora
