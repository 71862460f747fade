#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>

namespace pelmora::testing {

/// What the watcher heard: the services that registered an item.
struct WatcherRecords {
    QMutex mutex;
    QStringList items;
};

/// The watcher's D-Bus object. It lives on a thread of its own: Qt asks the watcher whether a host is
/// registered with a blocking call from the application's thread, which an object on that thread could
/// never answer.
class StatusNotifierWatcherService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

public:
    explicit StatusNotifierWatcherService(std::shared_ptr<WatcherRecords> records)
        : m_records(std::move(records))
    { }

    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const
    {
        QMutexLocker lock(&m_records->mutex);
        return m_records->items;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& serviceOrPath)
    {
        QMutexLocker lock(&m_records->mutex);
        m_records->items.append(serviceOrPath);
    }
    void RegisterStatusNotifierHost(const QString&) { }

private:
    std::shared_ptr<WatcherRecords> m_records;
};

/// The tray side of a desktop: a StatusNotifierWatcher with a host registered, on the session bus of the
/// test (a private one that dbus-run-session starts), on a connection of its own, so that the item's
/// registration crosses the bus as it would to a desktop's panel.
class FakeStatusNotifierWatcher {
public:
    static QString service() { return QStringLiteral("org.kde.StatusNotifierWatcher"); }
    static QString path() { return QStringLiteral("/StatusNotifierWatcher"); }

    /// Takes the watcher's name on the bus; false when there is no bus or the name is taken.
    bool start()
    {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName()));
        m_thread.start();
        m_service = new StatusNotifierWatcherService(m_records);
        m_service->moveToThread(&m_thread);
        return m_bus->isConnected()
            && m_bus->registerObject(
                path(), m_service, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && m_bus->registerService(service());
    }
    /// Gives the watcher's name up, as a panel that ends does.
    void stop()
    {
        if (m_bus)
            m_bus->unregisterService(service());
    }
    ~FakeStatusNotifierWatcher()
    {
        if (m_bus) {
            m_bus->unregisterService(service());
            m_bus->unregisterObject(path());
            QDBusConnection::disconnectFromBus(connectionName());
        }
        if (m_service)
            QMetaObject::invokeMethod(m_service, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }

    QStringList items() const
    {
        QMutexLocker lock(&m_records->mutex);
        return m_records->items;
    }
    /// The watcher's own connection, to call the item over the bus as the panel would.
    QDBusConnection& bus() { return *m_bus; }

private:
    static QString connectionName() { return QStringLiteral("pelmora-fake-status-notifier-watcher"); }

    std::shared_ptr<WatcherRecords> m_records = std::make_shared<WatcherRecords>();
    std::unique_ptr<QDBusConnection> m_bus;
    QThread m_thread;
    StatusNotifierWatcherService* m_service = nullptr;
};

} // namespace pelmora::testing
