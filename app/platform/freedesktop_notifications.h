#pragma once

#include "util/exceptions.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace pelmora {

/// The desktop's notification server did not answer, or refused a call.
class FreedesktopNotificationException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// What asking for the notification server's name found. A session without a server (no bus, or no one
/// owning the name) is an ordinary desktop's case, so it is an answer, not a failure.
struct NotificationServerAnswer {
    /// The server's name, when one answered.
    QString name;
    /// Why no server could be reached, in a sentence; empty when one answered.
    QString problem;

    bool answered() const { return problem.isEmpty(); }
};

/// The arguments of one "Notify" call.
struct FreedesktopNotification {
    QString appName = QStringLiteral("PELMORA");
    /// The server's id of the notification to replace in place; 0: a new one.
    quint32 replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    /// Action keys and their labels, in pairs; the key "default" is a click on the notification itself.
    QStringList actions;
    /// "urgency" (a byte), "suppress-sound", "value" (a percentage, drawn as a bar by many servers), ...
    QVariantMap hints;
    /// -1: the server decides; 0: never.
    qint32 expireTimeout = -1;
};

/// A client of the desktop's notification server, "org.freedesktop.Notifications" on the session bus.
/// Shared by the application's notifications and the desktop host's progress display.
class FreedesktopNotifications : public QObject {
    Q_OBJECT

public:
    static const QString service;
    static const QString path;
    static const QString interface;

    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    /// Starts listening to the server's signals and asks for its name; says so when no server answers.
    QCoro::Task<NotificationServerAnswer> reachServer();
    /// Shows (or replaces) a notification; the server's id of it.
    QCoro::Task<quint32> notify(FreedesktopNotification notification);
    /// Removes a notification from the screen.
    QCoro::Task<void> close(quint32 id);

Q_SIGNALS:
    /// The person pressed one of a notification's actions ("default": the notification itself).
    void actionInvoked(quint32 id, const QString& actionKey);
    /// A notification left the screen: 1 expired, 2 dismissed, 3 closed by a call, 4 other.
    void notificationClosed(quint32 id, quint32 reason);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_listening = false;
};

} // namespace pelmora
