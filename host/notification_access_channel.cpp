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
    FreedesktopNotifications server(m_bus);
    const NotificationServerAnswer reached = co_await server.reachServer();
    const bool answers = reached.answered();
    co_return QVariantMap { { QStringLiteral("status"),
        answers ? QStringLiteral("authorized") : QStringLiteral("denied") } };
}

void NotificationAccessChannel::setMethodCallHandler(Handler)
{ }

} // namespace pelmora::host
