#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

/// A button on a notification. An action that opens the application brings it to the front and reaches
/// the shell as an intent; the others run in the background.
struct NotificationAction {
    QString id;
    QString title;
    bool opensApp = true;

    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

/// A kind of notification and the buttons it carries.
struct NotificationCategory {
    QString id;
    QList<NotificationAction> actions;

    friend bool operator==(const NotificationCategory&, const NotificationCategory&) = default;
};

/// One notification to put on screen, with its stable id: showing an id again replaces it.
struct NotificationRequest {
    int id = 0;
    QString title;
    QString body;
    QString payload;
    /// One of the registered categories: it gives the buttons.
    QString category;
    /// "pelmora.results", "pelmora.scheduled" or "pelmora.signins", for platforms that group by channel.
    QString channel;
    /// The post whose notifications the platform groups together; empty: no group.
    QString threadId;
    /// Without a sound, and not presented while the application is in front.
    bool silent = false;
    /// Breaks through the person's focus settings (due reminders).
    bool timeSensitive = false;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

/// A tap on a notification (empty `actionId`) or a press of one of its buttons.
struct NotificationResponse {
    int id = 0;
    QString payload;
    QString actionId;
    /// The category the notification was shown with.
    QString category;

    friend bool operator==(const NotificationResponse&, const NotificationResponse&) = default;
};

/// A notification that is on screen now.
struct ShownNotification {
    int id = 0;
    QString payload;
};

/// The platform's own local-notification facility, as narrow as the notification service needs it.
/// Every operation may throw on a failure; the service catches and prints.
class NotificationFacility {
public:
    virtual ~NotificationFacility() = default;

    using ResponseHandler = std::function<void(const NotificationResponse&)>;
    /// Reaches the platform's notification service and registers the categories; taps and button presses
    /// go to `onResponse` from then on. Empty when notifications can show; otherwise why the platform cannot
    /// show them (no notification service: an answer, not a failure).
    virtual QCoro::Task<QString> initialize(QList<NotificationCategory> categories, ResponseHandler onResponse) = 0;
    /// Shows the notification now, replacing the one of the same id.
    virtual QCoro::Task<void> show(NotificationRequest request) = 0;
    /// Removes the notification of the id from the screen.
    virtual QCoro::Task<void> cancel(int id) = 0;
    /// The notifications of this application on screen now.
    virtual QCoro::Task<QList<ShownNotification>> shown() = 0;
    /// The tap that launched the application, if one did.
    virtual QCoro::Task<std::optional<NotificationResponse>> launchResponse() = 0;
    /// Asks the person for permission to notify; whether it was granted.
    virtual QCoro::Task<bool> requestPermission() = 0;
    /// Opens the platform's notification settings of the application.
    virtual QCoro::Task<void> openSettings() = 0;
};

} // namespace pelmora
