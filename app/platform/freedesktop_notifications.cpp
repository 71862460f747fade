#include "platform/freedesktop_notifications.h"

#include <QCoro/QCoroDBus>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace pelmora {

const QString FreedesktopNotifications::service = QStringLiteral("org.freedesktop.Notifications");
const QString FreedesktopNotifications::path = QStringLiteral("/org/freedesktop/Notifications");
const QString FreedesktopNotifications::interface = QStringLiteral("org.freedesktop.Notifications");

namespace {

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(
        FreedesktopNotifications::service, FreedesktopNotifications::path, FreedesktopNotifications::interface, method);
}

// The reply, or the sentence that says why there is none.
struct Reply {
    QDBusMessage message;
    QString problem;
};

QCoro::Task<Reply> tryCall(QDBusConnection bus, QDBusMessage message)
{
    if (!bus.isConnected())
        co_return Reply { {}, QStringLiteral("There is no session bus to reach the notification server.") };
    QDBusPendingCall pending = bus.asyncCall(message);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        co_return Reply { {},
            QStringLiteral("The notification server refused %1: %2").arg(message.member(), reply.errorMessage()) };
    co_return Reply { reply, {} };
}

// The reply, or an exception that says what went wrong.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message)
{
    auto task = tryCall(std::move(bus), std::move(message));
    Reply reply = co_await std::move(task);
    if (!reply.problem.isEmpty())
        throw FreedesktopNotificationException(reply.problem);
    co_return std::move(reply.message);
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{ }

QCoro::Task<NotificationServerAnswer> FreedesktopNotifications::reachServer()
{
    if (!m_listening && m_bus.isConnected()) {
        const bool actions = m_bus.connect(
            service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        const bool closed = m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
            SLOT(onNotificationClosed(uint, uint)));
        m_listening = actions && closed;
    }
    const QDBusConnection bus = m_bus;
    const QDBusMessage request = methodCall(QStringLiteral("GetServerInformation"));
    const Reply reply = co_await tryCall(bus, request);
    if (!reply.problem.isEmpty())
        co_return NotificationServerAnswer { {}, reply.problem };
    const QList<QVariant> answer = reply.message.arguments();
    co_return NotificationServerAnswer { answer.isEmpty() ? QString() : answer.first().toString(), {} };
}

QCoro::Task<quint32> FreedesktopNotifications::notify(FreedesktopNotification notification)
{
    QDBusMessage request = methodCall(QStringLiteral("Notify"));
    request << notification.appName << notification.replacesId << notification.appIcon << notification.summary
            << notification.body << notification.actions << notification.hints << notification.expireTimeout;
    const QDBusConnection bus = m_bus;
    const QDBusMessage reply = co_await call(bus, request);
    const QList<QVariant> answer = reply.arguments();
    if (answer.isEmpty() || !answer.first().canConvert<uint>())
        throw FreedesktopNotificationException(
            QStringLiteral("The notification server gave no id for the notification."));
    co_return answer.first().toUInt();
}

QCoro::Task<void> FreedesktopNotifications::close(quint32 id)
{
    QDBusMessage request = methodCall(QStringLiteral("CloseNotification"));
    request << id;
    const QDBusConnection bus = m_bus;
    co_await call(bus, request);
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    Q_EMIT actionInvoked(id, actionKey);
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint reason)
{
    Q_EMIT notificationClosed(id, reason);
}

} // namespace pelmora

#include "moc_freedesktop_notifications.cpp"
