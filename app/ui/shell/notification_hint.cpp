/*
 * Works out the notification hint line and records that it was shown. Changes to the inputs end in
 * `build`, which may claim the hint and then emits `changed`; the getters compute the hint afresh
 * from the access view and the claim. `press` starts the turning on of notifications, whose notice
 * leaves through `toast`.
 */
#include "notification_hint.h"

#include "state/notification_access_notifier.h"
#include "state/settings_notifier.h"

#include <QTimer>

namespace pelmora {

NotificationHintState::NotificationHintState(QObject* parent)
    : QObject(parent)
{ }

void NotificationHintState::setAccess(NotificationAccessNotifier* access)
{
    if (!holdStore(m_access, access))
        return;
    follow();
    Q_EMIT storesChanged();
}

void NotificationHintState::setSettings(SettingsNotifier* settings)
{
    if (!holdStore(m_settings, settings))
        return;
    build();
    Q_EMIT storesChanged();
}

void NotificationHintState::setForSchedule(bool forSchedule)
{
    if (forSchedule == m_forSchedule)
        return;
    m_forSchedule = forSchedule;
    build();
}

void NotificationHintState::follow()
{
    // Old watches go first, so a replaced access store no longer triggers `build`. With no store
    // there is nothing to watch, but the line is still rebuilt.
    m_watches.drop();
    if (m_access)
        m_watches.add(connect(m_access, &NotificationAccessNotifier::changed, this, &NotificationHintState::build));
    build();
}

void NotificationHintState::build()
{
    NotificationAccessNotifier* access = m_access;
    SettingsNotifier* settings = m_settings;
    // The stores are read only once `sameWorkspace` has accepted the pair. The claim is set before
    // `changed` is emitted, so readers of the hint see it, and later rebuilds do not record a
    // second time.
    if (!m_claimed && sameWorkspace(access, settings)
        && notificationHintClaims(access->view(), access->demo(), settings->settings())) {
        m_claimed = true;
        const DateTime shownAt = access->now();
        // Recorded once the line has been drawn, and only if it is still there.
        QTimer::singleShot(0, this, [this, shownAt] {
            // Looked up again because the store may be gone when the timer fires. The timer has
            // this object as its context, so it does not run after the object is destroyed.
            SettingsNotifier* holder = m_settings;
            if (!holder)
                return;
            SettingsNotifier::Change record = [shownAt](const AppSettings& current) {
                AppSettingsChanges changes;
                changes.notificationHintShownAt = shownAt;
                return current.copyWith(changes);
            };
            // Not awaited: the task is already running and goes on after this handle is dropped.
            auto saving = holder->update(std::move(record));
            Q_UNUSED(saving);
        });
    }
    Q_EMIT changed();
}

std::optional<NotificationHint> NotificationHintState::hint() const
{
    const NotificationAccessNotifier* access = m_access;
    if (!access)
        return std::nullopt;
    std::optional<NotificationHint> shown = notificationHintFor(access->view(), m_forSchedule, m_claimed);
    // "Open settings" only where the platform has a settings page to open.
    if (shown && shown->action == QLatin1String("Open settings")
        && !(access->platform() && access->platform()->opensSettings()))
        return std::nullopt;
    return shown;
}

QString NotificationHintState::text() const
{
    // No hint reads as an empty string, for the text and the action alike.
    const std::optional<NotificationHint> shown = hint();
    return shown ? shown->text : QString();
}

QString NotificationHintState::action() const
{
    const std::optional<NotificationHint> shown = hint();
    return shown ? shown->action : QString();
}

void NotificationHintState::press()
{
    auto running = turnOn();
    Q_UNUSED(running);
}

QCoro::Task<void> NotificationHintState::turnOn()
{
    // The object may be destroyed while the request is waiting. The guarded pointer answers
    // `stillShown` and is tested before the notice is emitted.
    QPointer<NotificationHintState> self(this);
    NotificationAccessNotifier* access = m_access;
    std::function<bool()> stillShown = [self] { return !self.isNull(); };
    const std::optional<TurnOnNotice> notice = co_await turnOnNotifications(access, std::move(stillShown));
    if (self && notice)
        Q_EMIT toast(notice->message, notice->icon);
}

SettingsNotifier* NotificationHintState::settings() const
{
    return m_settings;
}

} // namespace pelmora

#include "moc_notification_hint.cpp"
