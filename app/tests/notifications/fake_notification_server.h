#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace pelmora::testing {

/// A notification server on the session bus of the test (a private one that dbus-run-session starts),
/// on a connection of its own, so that every call crosses the bus as it would to a desktop's server.
/// It records the calls it receives and sends the signals a person's clicks would.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notified {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // the id this server answered
    };

    QList<Notified> notified;
    QList<uint> closed;

    /// Takes the server's name on the bus; false when there is no bus or the name is taken.
    bool start()
    {
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("pelmora-fake-notification-server")));
        return m_bus->isConnected() && m_bus->registerObject(path(), this, QDBusConnection::ExportAllSlots)
            && m_bus->registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~FakeNotificationServer() override
    {
        if (!m_bus)
            return;
        m_bus->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus->unregisterObject(path());
        QDBusConnection::disconnectFromBus(QStringLiteral("pelmora-fake-notification-server"));
    }

    /// The person pressed an action ("default": the notification itself).
    void invokeAction(uint id, const QString& key) { send(QStringLiteral("ActionInvoked"), { id, key }); }
    /// The person put the notification away.
    void dismiss(uint id) { send(QStringLiteral("NotificationClosed"), { id, 2u }); }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        const uint id = replacesId != 0 ? replacesId : m_nextId++;
        notified.append({ appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id });
        return id;
    }
    void CloseNotification(uint id)
    {
        closed.append(id);
        send(QStringLiteral("NotificationClosed"), { id, 3u });
    }
    QStringList GetCapabilities() { return { QStringLiteral("actions"), QStringLiteral("body") }; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Pelmora tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }
    void send(const QString& name, const QList<QVariant>& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path(), QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        m_bus->send(signal);
    }

    std::unique_ptr<QDBusConnection> m_bus;
    uint m_nextId = 100;
};

} // namespace pelmora::testing
