#pragma once

#include "model/post.h"
#include "platform/notification_access.h"
#include "state/store_watch.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

class NotificationAccessNotifier;
class PostStore;
class SettingsNotifier;

/// What the scheduled posts ask of this device at their time: whether any still needs it (a target that
/// is not published, handed off, skipped, held by its network or failed), and the newest change among
/// those that do.
struct DeviceDependentSchedules {
    bool any = false;
    std::optional<DateTime> newestChange;
};
DeviceDependentSchedules deviceDependentSchedules(const QList<PostPtr>& scheduled);

/// What the shell's notifications banner shows; empty text: nothing.
struct NotificationsBannerView {
    bool shown = false;
    QString text;
    /// The button's label; empty: no button, because the platform has no page that it could open.
    QString action;
    bool danger = false;
};
NotificationsBannerView notificationsBannerView(const NotificationAccessView& access, bool opensSettings,
    const std::optional<DateTime>& closedAt, bool demo, const DeviceDependentSchedules& schedules);

/// The shell's notifications banner: notifications are off, or their results channel is, and the person
/// has not closed the banner since the last result or device-dependent scheduled post came.
class NotificationsBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("state/notification_access_notifier.h")
    Q_MOC_INCLUDE("state/post_store.h")
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_PROPERTY(pelmora::NotificationAccessNotifier* access READ access WRITE setAccess NOTIFY storesChanged)
    /// When the banner was closed.
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    /// The scheduled posts that need this device at their time.
    Q_PROPERTY(pelmora::PostStore* posts READ posts WRITE setPosts NOTIFY storesChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString action READ action NOTIFY changed)
    Q_PROPERTY(bool danger READ danger NOTIFY changed)

public:
    explicit NotificationsBannerState(QObject* parent = nullptr);

    NotificationAccessNotifier* access() const;
    void setAccess(NotificationAccessNotifier* access);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    PostStore* posts() const;
    void setPosts(PostStore* posts);

    bool shown() const { return view().shown; }
    QString text() const { return view().text; }
    QString action() const { return view().action; }
    bool danger() const { return view().danger; }

    /// The banner's button: turns notifications on, and tells how it went through `toast`.
    Q_INVOKABLE void press();
    /// The close button: records the notification clock's time as "notificationBannerClosedAt".
    Q_INVOKABLE void close();
    /// The toast's "Open settings".
    Q_INVOKABLE void openSettings();

Q_SIGNALS:
    void storesChanged();
    void changed();
    /// `withOpenSettings`: the toast carries "Open settings".
    void toast(const QString& message, const QString& icon, bool withOpenSettings);

private:
    void follow();
    NotificationsBannerView view() const;
    QCoro::Task<void> turnOn();

    QPointer<NotificationAccessNotifier> m_access;
    QPointer<SettingsNotifier> m_settings;
    QPointer<PostStore> m_posts;
    StoreWatch m_watches;
};

/// Records the notification clock's current time as "notificationBannerClosedAt".
QCoro::Task<void> closeNotificationsBanner(NotificationAccessNotifier* access);

/// The "Notifications off" pill of the activity screen's header: shown while notifications are off or
/// their results channel is; it turns them on when pressed where that can be done from here.
class NotificationsOffPillState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pelmora::NotificationAccessNotifier* access READ access WRITE setAccess NOTIFY storesChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    /// Pressing it does something on this platform.
    Q_PROPERTY(bool pressable READ pressable NOTIFY changed)

public:
    explicit NotificationsOffPillState(QObject* parent = nullptr);

    NotificationAccessNotifier* access() const;
    void setAccess(NotificationAccessNotifier* access);
    bool shown() const;
    bool pressable() const;

    Q_INVOKABLE void press();
    /// The toast's "Open settings".
    Q_INVOKABLE void openSettings();

Q_SIGNALS:
    void storesChanged();
    void changed();
    /// `withOpenSettings`: the toast carries "Open settings".
    void toast(const QString& message, const QString& icon, bool withOpenSettings);

private:
    void follow();
    QCoro::Task<void> turnOn();

    QPointer<NotificationAccessNotifier> m_access;
    StoreWatch m_watches;
};

/// Whether "Turn on" or "Open settings" does something for this access on a platform that does (or does
/// not) have a settings page to open.
bool notificationsCanBeTurnedOnHere(const NotificationAccessView& access, bool opensSettings);

} // namespace pelmora
