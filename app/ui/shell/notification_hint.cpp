#include "notification_hint.h"

#include "state/notification_access_notifier.h"
#include "state/settings_notifier.h"

#include <QTimer>

namespace pelmora {

NotificationHintState::NotificationHintState(QObject* parent)
    : QObject(parent)
{ }

void NotificationHintState::setState(AppState* state)
{
    if (m_watches.adopt(m_state, state, this, [this] { follow(); }))
        Q_EMIT stateChanged();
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
    m_watches.dropWorkspace();
    if (m_state && m_state->notificationAccess())
        m_watches.add(connect(
            m_state->notificationAccess(), &NotificationAccessNotifier::changed, this, &NotificationHintState::build));
    build();
}

void NotificationHintState::build()
{
    NotificationAccessNotifier* access = m_state ? m_state->notificationAccess() : nullptr;
    SettingsNotifier* settings = m_state ? m_state->settings() : nullptr;
    if (!m_claimed && access && settings
        && notificationHintClaims(access->view(), m_state->demo(), settings->settings())) {
        m_claimed = true;
        const DateTime shownAt = access->now();
        // Recorded once the line has been drawn, and only if it is still there.
        QTimer::singleShot(0, this, [this, shownAt] {
            SettingsNotifier* holder = m_state ? m_state->settings() : nullptr;
            if (!holder)
                return;
            SettingsNotifier::Change record = [shownAt](const AppSettings& current) {
                AppSettingsChanges changes;
                changes.notificationHintShownAt = shownAt;
                return current.copyWith(changes);
            };
            auto saving = holder->update(std::move(record));
            Q_UNUSED(saving);
        });
    }
    Q_EMIT changed();
}

std::optional<NotificationHint> NotificationHintState::hint() const
{
    const NotificationAccessNotifier* access = m_state ? m_state->notificationAccess() : nullptr;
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
    QPointer<NotificationHintState> self(this);
    NotificationAccessNotifier* access = m_state ? m_state->notificationAccess() : nullptr;
    std::function<bool()> stillShown = [self] { return !self.isNull(); };
    const std::optional<TurnOnNotice> notice = co_await turnOnNotifications(access, std::move(stillShown));
    if (self && notice)
        Q_EMIT toast(notice->message, notice->icon);
}

} // namespace pelmora

#include "moc_notification_hint.cpp"
