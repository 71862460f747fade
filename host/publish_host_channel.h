#pragma once

#include "platform/host_channels.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace pelmora {
class FreedesktopNotifications;
}

namespace pelmora::host {

/// The host's side of "pelmora/publish_host" on Linux: a running publish shows as one desktop
/// notification, updated in place (its "value" hint carries the percentage, which many servers draw as a
/// bar), with a "Cancel" button that asks the application to cancel the run and a click that opens the
/// post. The desktop has no limit for background work, so "timedOut" is never sent.
class PublishHostChannel final : public HostChannel {
public:
    explicit PublishHostChannel(std::shared_ptr<FreedesktopNotifications> notifications);
    ~PublishHostChannel() override;

    /// "begin" answers true once the run's notification is up, false when the desktop cannot show it;
    /// "update" and "end" answer nothing.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override;
    void setMethodCallHandler(Handler handler) override;

    /// The application's window is closing: the application hears of it while a run is shown.
    void windowClosing();
    /// Whether a run is being shown (between "begin" and "end").
    bool showsRun() const { return m_run.has_value(); }

private:
    struct Run {
        QString postId;
        QString title;
        quint32 serverId = 0;
        QString summary;
        QString body;
        std::optional<int> percent;
        bool dismissed = false;
    };

    QCoro::Task<bool> begin(QVariantMap arguments);
    QCoro::Task<void> update(QVariantMap snapshot);
    QCoro::Task<void> end(QVariantMap arguments);
    QCoro::Task<bool> connect();
    void callApp(const QString& method, const QString& postId);
    void onAction(quint32 serverId, const QString& key);
    void onClosed(quint32 serverId, quint32 reason);

    std::shared_ptr<FreedesktopNotifications> m_notifications;
    QObject m_context;
    Handler m_handler;
    bool m_connected = false;
    std::optional<Run> m_run;
    /// Finished runs still on screen, by the server's id: a click opens their post.
    QHash<quint32, QString> m_finished;
};

} // namespace pelmora::host
