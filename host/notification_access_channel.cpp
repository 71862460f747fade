#include "notification_access_channel.h"

#include "platform/freedesktop_notifications.h"

#include <QVariantMap>

namespace pelmora::host {

NotificationAccessChannel::NotificationAccessChannel(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

QCoro::Task<QVariant> NotificationAccessChannel::invokeMethod(QString method, QVariant)
{
    if (method != u"read")
        throw HostChannelMissing(
            QStringLiteral("The host has no method \"%1\" on the notification access channel.").arg(method));
    bool answers = false;
    try {
        FreedesktopNotifications server(m_bus);
        const QString name = co_await server.connectToServer();
        Q_UNUSED(name);
        answers = true;
    } catch (const FreedesktopNotificationException&) {
        answers = false;
    }
    co_return QVariantMap { { QStringLiteral("status"),
        answers ? QStringLiteral("authorized") : QStringLiteral("denied") } };
}

void NotificationAccessChannel::setMethodCallHandler(Handler)
{ }

} // namespace pelmora::host
