#pragma once

#include "state/notification_access_notifier.h"
#include "state/store_watch.h"

#include <QCoro/QCoroTask>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class SettingsNotifier;

/// One notification hint line: under a schedule picker (`forSchedule`) or in the publish progress sheet.
/// The first line shown while notifications were never asked for claims the one-time hint and records
/// "notificationHintShownAt"; a blocked access shows under every schedule picker.
class NotificationHintState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_PROPERTY(pelmora::NotificationAccessNotifier* access READ access WRITE setAccess NOTIFY storesChanged)
    /// Where the one-time hint is recorded.
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    Q_PROPERTY(bool forSchedule READ forSchedule WRITE setForSchedule NOTIFY changed)
    /// The line's text; empty: the line shows nothing.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString action READ action NOTIFY changed)

public:
    explicit NotificationHintState(QObject* parent = nullptr);

    NotificationAccessNotifier* access() const { return m_access; }
    void setAccess(NotificationAccessNotifier* access);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    bool forSchedule() const { return m_forSchedule; }
    void setForSchedule(bool forSchedule);
    QString text() const;
    QString action() const;
    bool claimed() const { return m_claimed; }

    /// The line's button: turns notifications on and tells how it went through `toast`.
    Q_INVOKABLE void press();

Q_SIGNALS:
    void storesChanged();
    void changed();
    void toast(const QString& message, const QString& icon);

private:
    void follow();
    void build();
    std::optional<NotificationHint> hint() const;
    QCoro::Task<void> turnOn();

    QPointer<NotificationAccessNotifier> m_access;
    QPointer<SettingsNotifier> m_settings;
    StoreWatch m_watches;
    bool m_forSchedule = false;
    bool m_claimed = false;
};

} // namespace pelmora
