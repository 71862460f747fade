#pragma once

#include "state/notification_access_notifier.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// The notification row of the settings: its title, text and button from the workspace's notification
/// access, with the wording about scheduled reminders and this system's name. A button the platform
/// cannot honour ("Open settings" where there is no settings page to open) is not offered.
class NotificationRowController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    /// The workspace's notification access; a new one with each workspace.
    Q_PROPERTY(pelmora::NotificationAccessNotifier* access READ access WRITE setAccess NOTIFY accessChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    /// The button's label; empty for no button.
    Q_PROPERTY(QString action READ action NOTIFY changed)
    /// "Turn on" is running.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit NotificationRowController(QObject* parent = nullptr);

    NotificationAccessNotifier* access() const { return m_access; }
    void setAccess(NotificationAccessNotifier* access);

    QString title() const;
    QString text() const;
    QString action() const;
    bool busy() const { return m_busy; }

    /// The button: opens the platform's settings or asks, and tells how it went through `toast`.
    Q_INVOKABLE void press();
    /// The toast's "Open settings".
    Q_INVOKABLE void openSettings();

Q_SIGNALS:
    void accessChanged();
    void changed();
    /// `withOpenSettings`: the toast carries "Open settings".
    void toast(const QString& message, const QString& icon, bool withOpenSettings);

private:
    NotificationRowText rowText() const;
    QCoro::Task<void> turnOn();

    QPointer<NotificationAccessNotifier> m_access;
    QMetaObject::Connection m_accessChanged;
    bool m_busy = false;
};

} // namespace pelmora
