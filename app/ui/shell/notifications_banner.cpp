#include "notifications_banner.h"

#include "state/notification_access_notifier.h"
#include "state/post_store.h"
#include "state/settings_notifier.h"

#include <algorithm>

namespace pelmora {

namespace {

bool needsThisDevice(TargetStatus status)
{
    switch (status) {
    case TargetStatus::published:
    case TargetStatus::handedOff:
    case TargetStatus::skipped:
    case TargetStatus::heldByPlatform:
    case TargetStatus::failed:
        return false;
    case TargetStatus::pending:
    case TargetStatus::publishing:
    case TargetStatus::awaitingHandoff:
    case TargetStatus::cancelled:
        return true;
    }
    return true;
}

bool platformOpensSettings(const NotificationAccessNotifier* access)
{
    return access && access->platform() && access->platform()->opensSettings();
}

void openNotificationSettings(NotificationAccessNotifier* access)
{
    if (!platformOpensSettings(access))
        return;
    auto opening = access->platform()->openSettings();
    Q_UNUSED(opening);
}

} // namespace

DeviceDependentSchedules deviceDependentSchedules(const QList<PostPtr>& scheduled)
{
    DeviceDependentSchedules found;
    for (const PostPtr& post : scheduled) {
        const bool dependent = std::any_of(post->targets.cbegin(), post->targets.cend(),
            [](const PostTarget& target) { return needsThisDevice(target.status); });
        if (!dependent)
            continue;
        found.any = true;
        if (!found.newestChange || *found.newestChange < post->updatedAt)
            found.newestChange = post->updatedAt;
    }
    return found;
}

bool notificationsCanBeTurnedOnHere(const NotificationAccessView& access, bool opensSettings)
{
    if (access.resultsChannelOff)
        return opensSettings;
    const NotificationAccessAction action = primaryActionFor(access.access);
    if (access.unreadable || access.access == NotificationAccess::granted
        || action == NotificationAccessAction::openSettings)
        return opensSettings;
    return action != NotificationAccessAction::none;
}

NotificationsBannerView notificationsBannerView(const NotificationAccessView& access, bool opensSettings,
    const std::optional<DateTime>& closedAt, bool demo, const DeviceDependentSchedules& schedules)
{
    NotificationsBannerView view;
    if (!notificationBannerVisible(access, closedAt, demo, schedules.newestChange))
        return view;
    const NotificationBannerText text = notificationBannerText(access, schedules.any);
    view.shown = true;
    view.text = text.text;
    view.danger = text.warning;
    // A button that could not do anything here is not offered.
    if (notificationsCanBeTurnedOnHere(access, opensSettings))
        view.action = text.action;
    return view;
}

QCoro::Task<void> closeNotificationsBanner(NotificationAccessNotifier* access)
{
    if (!access)
        co_return;
    const DateTime closedAt = access->now();
    std::function<AppSettings(const AppSettings&)> record = [closedAt](const AppSettings& current) {
        AppSettingsChanges changes;
        changes.notificationBannerClosedAt = closedAt;
        return current.copyWith(changes);
    };
    co_await access->updateSettings(std::move(record));
}

NotificationsBannerState::NotificationsBannerState(QObject* parent)
    : QObject(parent)
{ }

void NotificationsBannerState::setState(AppState* state)
{
    if (m_watches.adopt(m_state, state, this, [this] { follow(); }))
        Q_EMIT stateChanged();
}

void NotificationsBannerState::follow()
{
    m_watches.dropWorkspace();
    if (m_state && m_state->notificationAccess())
        m_watches.add(connect(m_state->notificationAccess(), &NotificationAccessNotifier::changed, this,
            &NotificationsBannerState::changed));
    if (m_state && m_state->settings())
        m_watches.add(
            connect(m_state->settings(), &SettingsNotifier::settingsChanged, this, &NotificationsBannerState::changed));
    if (m_state && m_state->postStore())
        m_watches.add(
            connect(m_state->postStore(), &PostStore::postsChanged, this, &NotificationsBannerState::changed));
    Q_EMIT changed();
}

NotificationsBannerView NotificationsBannerState::view() const
{
    const NotificationAccessNotifier* access = m_state ? m_state->notificationAccess() : nullptr;
    const SettingsNotifier* settings = m_state ? m_state->settings() : nullptr;
    if (!access || !settings)
        return {};
    const PostStore* posts = m_state->postStore();
    const DeviceDependentSchedules schedules
        = posts ? deviceDependentSchedules(posts->view(PostView::scheduled)) : DeviceDependentSchedules {};
    return notificationsBannerView(access->view(), platformOpensSettings(access),
        settings->settings().notificationBannerClosedAt, m_state->demo(), schedules);
}

void NotificationsBannerState::press()
{
    auto running = turnOn();
    Q_UNUSED(running);
}

QCoro::Task<void> NotificationsBannerState::turnOn()
{
    QPointer<NotificationsBannerState> self(this);
    NotificationAccessNotifier* access = m_state ? m_state->notificationAccess() : nullptr;
    std::function<bool()> stillShown = [self] { return !self.isNull(); };
    const std::optional<TurnOnNotice> notice = co_await turnOnNotifications(access, std::move(stillShown));
    if (self && notice)
        Q_EMIT toast(notice->message, notice->icon, notice->openSettingsAction);
}

void NotificationsBannerState::close()
{
    auto closing = closeNotificationsBanner(m_state ? m_state->notificationAccess() : nullptr);
    Q_UNUSED(closing);
}

void NotificationsBannerState::openSettings()
{
    openNotificationSettings(m_state ? m_state->notificationAccess() : nullptr);
}

NotificationsOffPillState::NotificationsOffPillState(QObject* parent)
    : QObject(parent)
{ }

void NotificationsOffPillState::setState(AppState* state)
{
    if (m_watches.adopt(m_state, state, this, [this] { follow(); }))
        Q_EMIT stateChanged();
}

void NotificationsOffPillState::follow()
{
    m_watches.dropWorkspace();
    if (m_state && m_state->notificationAccess())
        m_watches.add(connect(m_state->notificationAccess(), &NotificationAccessNotifier::changed, this,
            &NotificationsOffPillState::changed));
    Q_EMIT changed();
}

bool NotificationsOffPillState::shown() const
{
    const NotificationAccessNotifier* access = m_state ? m_state->notificationAccess() : nullptr;
    return access && access->view().needsAttention();
}

bool NotificationsOffPillState::pressable() const
{
    const NotificationAccessNotifier* access = m_state ? m_state->notificationAccess() : nullptr;
    return shown() && notificationsCanBeTurnedOnHere(access->view(), platformOpensSettings(access));
}

void NotificationsOffPillState::press()
{
    if (!pressable())
        return;
    auto running = turnOn();
    Q_UNUSED(running);
}

QCoro::Task<void> NotificationsOffPillState::turnOn()
{
    QPointer<NotificationsOffPillState> self(this);
    NotificationAccessNotifier* access = m_state ? m_state->notificationAccess() : nullptr;
    std::function<bool()> stillShown = [self] { return !self.isNull(); };
    const std::optional<TurnOnNotice> notice = co_await turnOnNotifications(access, std::move(stillShown));
    if (self && notice)
        Q_EMIT toast(notice->message, notice->icon, notice->openSettingsAction);
}

void NotificationsOffPillState::openSettings()
{
    openNotificationSettings(m_state ? m_state->notificationAccess() : nullptr);
}

} // namespace pelmora

#include "moc_notifications_banner.cpp"
