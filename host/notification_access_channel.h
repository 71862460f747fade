#pragma once

#include "platform/host_channels.h"

#include <QDBusConnection>

namespace pelmora::host {

/// The host's side of "pelmora/notification_access" on Linux. A desktop asks no permission for
/// notifications: they show exactly while the session's notification server ("org.freedesktop.Notifications")
/// answers. "read" answers {"status": "authorized"} while one answers and {"status": "denied"} while none
/// does, for nothing could show then.
class NotificationAccessChannel final : public HostChannel {
public:
    explicit NotificationAccessChannel(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override;
    /// The host never calls the application on this channel.
    void setMethodCallHandler(Handler handler) override;

private:
    QDBusConnection m_bus;
};

} // namespace pelmora::host
