#pragma once

#include "live_activity.h"
#include "live_activity_feed.h"
#include "platform/host_channels.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {
class FreedesktopNotifications;
}

namespace pelmora::host {

/// What the desktop host gives its publish channel besides the notification server.
struct PublishHostOptions {
    /// Shows a run in the tray, or (none) the tray as it is without one; unset: no tray.
    std::function<void(const std::optional<TrayActivity>&)> showInTray {};
    /// The time now, in milliseconds since the Unix epoch.
    std::function<qint64()> now {};
    /// How long after an update its content counts as out of date, unless another update replaces it.
    std::chrono::milliseconds staleAfter = std::chrono::minutes(5);
};

/// The host's side of "pelmora/publish_host" on Linux: a running publish is a live activity, whose content
/// state each "update" snapshot replaces, shown as the activity's views would show it: one desktop
/// notification, updated in place, with the headline, the stage and failure lines, the mark's icon and the
/// progress bar as the "value" hint (which many servers draw as a bar), and the tray icon's tooltip and
/// overlay. The notification has a "Cancel" button that asks the application to cancel the run and a click
/// that opens the post; "end" ends the activity: the tray shows no run and the notification says how it
/// ended. The desktop has no limit for background work, so "timedOut" is never sent.
class PublishHostChannel final : public HostChannel {
public:
    explicit PublishHostChannel(
        std::shared_ptr<FreedesktopNotifications> notifications, PublishHostOptions options = {});
    ~PublishHostChannel() override;

    /// "begin" answers true once the run's notification is up, false when the desktop cannot show it;
    /// "update" and "end" answer nothing.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override;
    void setMethodCallHandler(Handler handler) override;

    /// The application's window is closing: the application hears of it while a run is shown.
    void windowClosing();
    /// Whether a run is being shown (between "begin" and "end").
    bool showsRun() const { return m_run.has_value(); }
    /// The activity's content state while a run is shown.
    std::optional<live_activity::ContentState> contentState() const;

private:
    struct Run {
        live_activity::PublishActivityAttributes attributes;
        QString title;
        quint32 serverId = 0;
        /// What the notification shows now.
        ActivityNotification shown;
        /// What the tray shows now.
        std::optional<live_activity::Presentation> inTray;
        live_activity::ContentState state;
        bool stale = false;
        bool dismissed = false;
        /// Its first notification is not yet up.
        bool beginning = false;
    };

    QCoro::Task<bool> begin(QVariantMap arguments);
    QCoro::Task<void> update(QVariantMap snapshot);
    QCoro::Task<void> end(QVariantMap arguments);
    QCoro::Task<bool> connect();
    void callApp(const QString& method, const QString& postId);
    void onAction(quint32 serverId, const QString& key);
    void onClosed(quint32 serverId, quint32 reason);
    double updatedAtNow() const;
    /// Shows the run's content state with its stale flag, in the tray and, unless unchanged, the notification.
    void present();
    QCoro::Task<void> showNotification(ActivityNotification shown);
    void showRunInTray(const live_activity::Presentation& shown);
    void showInTray(const std::optional<TrayActivity>& activity);

    std::shared_ptr<FreedesktopNotifications> m_notifications;
    PublishHostOptions m_options;
    QObject m_context;
    /// Marks the shown content out of date.
    QTimer m_staleTimer;
    Handler m_handler;
    bool m_connected = false;
    std::optional<Run> m_run;
    /// Finished runs still on screen, by the server's id: a click opens their post.
    QHash<quint32, QString> m_finished;
};

} // namespace pelmora::host
