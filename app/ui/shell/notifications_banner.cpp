/*
 * Decides when the notifications banner and the "Notifications off" pill show, and what their
 * buttons do. Free functions hold the banner's rules over plain values, while the two state
 * objects keep only guarded pointers to their stores and work out the answer afresh when a
 * property is read. A setter that takes a new store runs follow(), which ties the stores' change
 * signals to `changed`, so that QML reads the properties again. Presses start coroutines that
 * outlive the call and report back through `toast`.
 */
#include "notifications_banner.h"

#include "state/notification_access_notifier.h"
#include "state/post_store.h"
#include "state/settings_notifier.h"

#include <algorithm>

namespace pelmora {

namespace {

// A cancelled target counts like a pending one. The switch names its statuses without a default,
// so a compiler can warn when a new status is added and not sorted here.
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
    // Reached only by a value outside the cases above; it counts as needing the device.
    return true;
}

// False for a missing access or a missing platform, so a caller may go on to use
// access->platform() once this has returned true.
bool platformOpensSettings(const NotificationAccessNotifier* access)
{
    return access && access->platform() && access->platform()->opensSettings();
}

void openNotificationSettings(NotificationAccessNotifier* access)
{
    if (!platformOpensSettings(access))
        return;
    // The result is dropped: nothing here learns whether the page opened.
    auto opening = access->platform()->openSettings();
    Q_UNUSED(opening);
}

} // namespace

// Example: a post changed at 10:00 with targets published and pending, and one changed at 12:00
// with only published targets, give any = true and newestChange = 10:00, since the second post is
// passed over. A post without targets is passed over too. The list must hold no null posts.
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

// The order matters: a results channel that is off is answered first, whatever the general access
// says, because only the settings page helps there.
bool notificationsCanBeTurnedOnHere(const NotificationAccessView& access, bool opensSettings)
{
    if (access.resultsChannelOff)
        return opensSettings;
    const NotificationAccessAction action = primaryActionFor(access.access);
    // For these cases, too, the settings page is the only way. What is left below can be done from
    // the application itself, unless there is no action at all.
    if (access.unreadable || access.access == NotificationAccess::granted
        || action == NotificationAccessAction::openSettings)
        return opensSettings;
    return action != NotificationAccessAction::none;
}

// The two parts of `schedules` serve different ends: newestChange is weighed with closedAt in
// deciding whether the banner shows, and `any` only picks the wording. A hidden banner is the
// default view, with every text empty.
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
    // The time comes from the notifier's own clock and is taken before the wait, so it is the
    // moment of closing and not the moment the write is done.
    const DateTime closedAt = access->now();
    // Works on the settings it is handed when it runs, not on a copy taken here, so other changes
    // made in the meantime are kept. It captures the time by value because it may run after this
    // frame has moved on.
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

// follow() comes before storesChanged, so whoever handles that signal finds this object already
// connected to the new store. The other setters keep the same order.
void NotificationsBannerState::setAccess(NotificationAccessNotifier* access)
{
    if (!holdStore(m_access, access))
        return;
    follow();
    Q_EMIT storesChanged();
}

void NotificationsBannerState::setSettings(SettingsNotifier* settings)
{
    if (!holdStore(m_settings, settings))
        return;
    follow();
    Q_EMIT storesChanged();
}

void NotificationsBannerState::setPosts(PostStore* posts)
{
    if (!holdStore(m_posts, posts))
        return;
    follow();
    Q_EMIT storesChanged();
}

// Connects to all the stores anew, whichever one was replaced. The old watches must go first, or
// the stores that stayed would be connected twice and one change would emit `changed` twice.
void NotificationsBannerState::follow()
{
    m_watches.drop();
    if (m_access)
        m_watches.add(
            connect(m_access, &NotificationAccessNotifier::changed, this, &NotificationsBannerState::changed));
    if (m_settings)
        m_watches.add(
            connect(m_settings, &SettingsNotifier::settingsChanged, this, &NotificationsBannerState::changed));
    if (m_posts)
        m_watches.add(connect(m_posts, &PostStore::postsChanged, this, &NotificationsBannerState::changed));
    // Replacing a store can change the view although no store has signalled.
    Q_EMIT changed();
}

// Runs once for each property read, so nothing is cached that could go stale. Without access or
// settings the banner stays hidden; without posts it is judged as if nothing were scheduled.
NotificationsBannerView NotificationsBannerState::view() const
{
    const NotificationAccessNotifier* access = m_access;
    const SettingsNotifier* settings = m_settings;
    if (!access || !settings)
        return {};
    const PostStore* posts = m_posts;
    const DeviceDependentSchedules schedules
        = posts ? deviceDependentSchedules(posts->view(PostView::scheduled)) : DeviceDependentSchedules {};
    return notificationsBannerView(access->view(), platformOpensSettings(access),
        settings->settings().notificationBannerClosedAt, access->demo(), schedules);
}

void NotificationsBannerState::press()
{
    // The coroutine runs on after its task object is gone; its outcome arrives through `toast`.
    auto running = turnOn();
    Q_UNUSED(running);
}

QCoro::Task<void> NotificationsBannerState::turnOn()
{
    // This object may be deleted while the request is waited for, for example when its screen
    // closes. The guarded pointer is therefore asked again before the signal is emitted, and
    // `stillShown` lets turnOnNotifications ask the same. No notice means no toast.
    QPointer<NotificationsBannerState> self(this);
    NotificationAccessNotifier* access = m_access.data();
    std::function<bool()> stillShown = [self] { return !self.isNull(); };
    const std::optional<TurnOnNotice> notice = co_await turnOnNotifications(access, std::move(stillShown));
    if (self && notice)
        Q_EMIT toast(notice->message, notice->icon, notice->openSettingsAction);
}

// Hides nothing itself: the view goes by the recorded time, which it reads again after
// settingsChanged.
void NotificationsBannerState::close()
{
    auto closing = closeNotificationsBanner(m_access.data());
    Q_UNUSED(closing);
}

void NotificationsBannerState::openSettings()
{
    openNotificationSettings(m_access.data());
}

NotificationsOffPillState::NotificationsOffPillState(QObject* parent)
    : QObject(parent)
{ }

void NotificationsOffPillState::setAccess(NotificationAccessNotifier* access)
{
    if (!holdStore(m_access, access))
        return;
    follow();
    Q_EMIT storesChanged();
}

// Only the access is watched, since the pill reads nothing else: closing the banner or scheduling
// a post does not touch it.
void NotificationsOffPillState::follow()
{
    m_watches.drop();
    if (m_access)
        m_watches.add(
            connect(m_access, &NotificationAccessNotifier::changed, this, &NotificationsOffPillState::changed));
    Q_EMIT changed();
}

bool NotificationsOffPillState::shown() const
{
    const NotificationAccessNotifier* access = m_access.data();
    return access && access->view().needsAttention();
}

// shown() is false for a null access, so it must stay first: it guards the use of `access` after
// it.
bool NotificationsOffPillState::pressable() const
{
    const NotificationAccessNotifier* access = m_access.data();
    return shown() && notificationsCanBeTurnedOnHere(access->view(), platformOpensSettings(access));
}

// Asked here as well as in QML, so a call made when nothing can be done starts no request.
void NotificationsOffPillState::press()
{
    if (!pressable())
        return;
    auto running = turnOn();
    Q_UNUSED(running);
}

QCoro::Task<void> NotificationsOffPillState::turnOn()
{
    // Guards against deletion during the wait, as in the banner's turnOn().
    QPointer<NotificationsOffPillState> self(this);
    NotificationAccessNotifier* access = m_access.data();
    std::function<bool()> stillShown = [self] { return !self.isNull(); };
    const std::optional<TurnOnNotice> notice = co_await turnOnNotifications(access, std::move(stillShown));
    if (self && notice)
        Q_EMIT toast(notice->message, notice->icon, notice->openSettingsAction);
}

void NotificationsOffPillState::openSettings()
{
    openNotificationSettings(m_access.data());
}

// This getter and the ones below are defined here because the header only forward-declares the
// stores, and QPointer needs the complete class to convert to it.
NotificationAccessNotifier* NotificationsBannerState::access() const
{
    return m_access;
}

SettingsNotifier* NotificationsBannerState::settings() const
{
    return m_settings;
}

PostStore* NotificationsBannerState::posts() const
{
    return m_posts;
}

NotificationAccessNotifier* NotificationsOffPillState::access() const
{
    return m_access;
}

} // namespace pelmora

#include "moc_notifications_banner.cpp"
