/*
 * Finds out whether the system lets notifications through and turns the answer into a state, texts
 * and actions for the user. `platformNotificationAccess` picks the object that reads the raw
 * facts, and `notificationAccessFrom` reduces them to one `NotificationAccess`. The text, action
 * and banner functions depend only on their arguments, mostly a `NotificationAccessView` built
 * around that state. Both readers log a failure and report it inside the facts instead of
 * throwing, while permission requests and settings pages are passed to the shared
 * `NotificationService`.
 */
#include "platform/notification_access.h"

#include "platform/debug_console.h"
#include "platform/freedesktop_notifications.h"
#include "platform/host_channels.h"
#include "platform/notification_service.h"
#include "util/exceptions.h"

#include <QDBusConnection>

#include <QVariantMap>

namespace pelmora {

// Quiet delivery counts as off, because such notifications arrive without sound or banner and are
// easily missed.
bool NotificationAccessView::isOff() const
{
    switch (access) {
    case NotificationAccess::quiet:
    case NotificationAccess::notAsked:
    case NotificationAccess::canAskAgain:
    case NotificationAccess::askedUnclear:
    case NotificationAccess::blocked:
        return true;
    case NotificationAccess::granted:
    case NotificationAccess::notRequired:
        return false;
    }
    // Reached only by a value outside the enumeration. Leaving out a `default` case lets the
    // compiler warn when a new state is not handled above.
    return false;
}

QString notificationAccessName(NotificationAccess access)
{
    switch (access) {
    case NotificationAccess::notAsked:
        return QStringLiteral("notAsked");
    case NotificationAccess::granted:
        return QStringLiteral("granted");
    case NotificationAccess::quiet:
        return QStringLiteral("quiet");
    case NotificationAccess::blocked:
        return QStringLiteral("blocked");
    case NotificationAccess::canAskAgain:
        return QStringLiteral("canAskAgain");
    case NotificationAccess::askedUnclear:
        return QStringLiteral("askedUnclear");
    case NotificationAccess::notRequired:
        return QStringLiteral("notRequired");
    }
    return QStringLiteral("notRequired");
}

// `askedBefore` matters only for the channelled facts, where the system's answer alone cannot tell
// a first visit from an earlier refusal.
NotificationAccess notificationAccessFrom(const NotificationFacts& facts, bool askedBefore)
{
    if (std::holds_alternative<NoPromptFacts>(facts))
        return NotificationAccess::notRequired;
    if (const auto* channelled = std::get_if<ChannelledPermissionFacts>(&facts)) {
        if (channelled->enabled)
            return NotificationAccess::granted;
        // Android has a runtime prompt for notifications only from API level 33 on. Below that
        // there is nothing to ask, so disabled notifications can be changed only in the settings.
        if (channelled->apiLevel < 33)
            return NotificationAccess::blocked;
        if (channelled->canAskAgain)
            return NotificationAccess::canAskAgain;
        // Disabled and not askable again fits both a user who was never asked and one who refused
        // for good. Having asked before rules out the first but does not prove the second, hence
        // the unclear state.
        return askedBefore ? NotificationAccess::askedUnclear : NotificationAccess::notAsked;
    }
    // Relies on the two alternatives above having returned; with another one in the variant,
    // `std::get` would throw here.
    const QString& status = std::get<DarwinNotificationFacts>(facts).status;
    if (status == QLatin1String("notDetermined"))
        return NotificationAccess::notAsked;
    if (status == QLatin1String("authorized") || status == QLatin1String("ephemeral"))
        return NotificationAccess::granted;
    if (status == QLatin1String("provisional"))
        return NotificationAccess::quiet;
    // Catches every other status, including the "unknown" that `read()` fills in when the answer
    // has none. The user is then sent to the settings.
    return NotificationAccess::blocked;
}

// Each state that `isOff()` reports as off leads to some action, and the remaining two to none, so
// the two switches have to be changed together.
NotificationAccessAction primaryActionFor(NotificationAccess access)
{
    switch (access) {
    case NotificationAccess::notRequired:
    case NotificationAccess::granted:
        return NotificationAccessAction::none;
    case NotificationAccess::quiet:
    case NotificationAccess::notAsked:
    case NotificationAccess::canAskAgain:
        return NotificationAccessAction::explainThenAsk;
    case NotificationAccess::askedUnclear:
        return NotificationAccessAction::tryAsk;
    case NotificationAccess::blocked:
        return NotificationAccessAction::openSettings;
    }
    return NotificationAccessAction::none;
}

NotificationRowText notificationRowText(const NotificationAccessView& view, bool schedule, const QString& platform)
{
    const QString openSettings = QStringLiteral("Open settings");
    const QString turnOn = QStringLiteral("Turn on");
    const QString consequence = schedule
        ? QStringLiteral("Scheduled posts will not remind you at their time.")
        : QStringLiteral("PELMORA cannot tell you how a post went while you are away.");
    // Tested before the state, because a failed read arrives as `NoPromptFacts`, which becomes
    // `notRequired`, and that text would claim notifications are shown without asking.
    if (view.unreadable)
        return { openSettings, QStringLiteral("PELMORA could not read this setting from %1.").arg(platform),
            QStringLiteral("Notifications") };
    switch (view.access) {
    case NotificationAccess::notRequired:
        return { std::nullopt,
            QStringLiteral("This computer shows them without asking. Hand-off networks always get a reminder when it "
                           "is time to post."),
            QStringLiteral("Notifications") };
    case NotificationAccess::granted:
        // The permission can be granted while the one channel for publish results is off, so being
        // granted is not enough to say that all is well.
        if (view.resultsChannelOff)
            return { openSettings,
                QStringLiteral("Notifications are on, but the Publish results channel is off in %1 settings.")
                    .arg(platform),
                QStringLiteral("Publish results are off") };
        return { QStringLiteral("Manage"),
            schedule ? QStringLiteral("A notification at the scheduled time lets you publish with one click.")
                     : QStringLiteral("PELMORA tells you how each post went."),
            QStringLiteral("Notifications are on") };
    case NotificationAccess::quiet:
        return { turnOn, QStringLiteral("They go to Notification Center without a sound or a banner. ") + consequence,
            QStringLiteral("Notifications are quiet") };
    case NotificationAccess::notAsked:
    case NotificationAccess::canAskAgain:
    case NotificationAccess::askedUnclear:
        return { turnOn, consequence, QStringLiteral("Notifications are off") };
    case NotificationAccess::blocked:
        return { openSettings, consequence, QStringLiteral("%1 is blocking notifications").arg(platform) };
    }
    return { std::nullopt, consequence, QStringLiteral("Notifications") };
}

NotificationBannerText notificationBannerText(const NotificationAccessView& view, bool scheduledReminders)
{
    // `notificationBannerVisible` lets a view that is not off through only when its results
    // channel is off, so that is the one case left to describe here.
    if (!view.isOff())
        return { QStringLiteral("Open settings"),
            QStringLiteral("Publish results notifications are off in Android settings."), false };
    // Asking outright and explaining first share the label "Turn on"; the button names the
    // settings only when asking is no longer possible.
    const QString action = primaryActionFor(view.access) == NotificationAccessAction::openSettings
        ? QStringLiteral("Open settings")
        : QStringLiteral("Turn on");
    if (scheduledReminders)
        return { action, QStringLiteral("Scheduled posts will not remind you. Turn on notifications."), true };
    return { action,
        QStringLiteral("Notifications are off, so PELMORA cannot tell you how a post went while you are away."),
        false };
}

bool notificationBannerVisible(const NotificationAccessView& view, const std::optional<DateTime>& closedAt, bool demo,
    const std::optional<DateTime>& newestChange)
{
    // Nothing is shown while the access is not yet known, so the banner cannot appear on a guess
    // and vanish again.
    if (demo || !view.known)
        return false;
    if (!view.isOff() && !view.resultsChannelOff)
        return false;
    if (!closedAt)
        return true;
    // A closed banner comes back once something newer happened. Closed at 10:00, it returns for a
    // result at 10:05 but stays away for one at exactly 10:00, and a missing time on either side
    // does not bring it back.
    return (view.lastResultAt && *closedAt < *view.lastResultAt) || (newestChange && *closedAt < *newestChange);
}

QString notificationOsName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

ChannelNotificationAccessPlatform::ChannelNotificationAccessPlatform(
    HostChannel* channel, std::shared_ptr<NotificationService> notifications)
    : m_channel(channel)
    , m_notifications(std::move(notifications))
{ }

QCoro::Task<NotificationFacts> ChannelNotificationAccessPlatform::read()
{
    try {
        // Thrown so that a missing channel takes the same way out as a failed call: one log line
        // and facts marked with true.
        if (!m_channel)
            throw PelmoraException(QStringLiteral("The host has no notification access channel."));
        HostChannel* channel = m_channel;
        const QVariant answer = co_await channel->invokeMethod(QStringLiteral("read"), QVariant());
        if (!answer.isValid() || answer.isNull())
            co_return NoPromptFacts { true };
        const QVariantMap map = answer.toMap();
        const QVariant status = map.value(QStringLiteral("status"));
        co_return DarwinNotificationFacts { status.isValid() ? status.toString() : QStringLiteral("unknown") };
    } catch (...) {
        debugPrint(QStringLiteral("Could not read notification access: ") + exceptionMessage(std::current_exception()));
        co_return NoPromptFacts { true };
    }
}

QCoro::Task<bool> ChannelNotificationAccessPlatform::request()
{
    if (!m_notifications)
        co_return false;
    // The local copy lives in the coroutine's frame and keeps the service alive until the request
    // finishes, even if this object is destroyed meanwhile.
    const std::shared_ptr<NotificationService> notifications = m_notifications;
    co_return co_await notifications->requestPermission();
}

QCoro::Task<void> ChannelNotificationAccessPlatform::openSettings()
{
    if (!m_notifications)
        co_return;
    const std::shared_ptr<NotificationService> notifications = m_notifications;
    co_await notifications->openSystemSettings();
}

QCoro::Task<void> ChannelNotificationAccessPlatform::openResultsChannelSettings()
{
    return openSettings();
}

bool ChannelNotificationAccessPlatform::opensSettings() const
{
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    return false;
#else
    return true;
#endif
}

std::shared_ptr<NotificationAccessPlatform> platformNotificationAccess(
    std::shared_ptr<NotificationService> notifications)
{
    // A channel offered by the host takes precedence; without one, access is judged by whether a
    // notification server answers on the session bus.
    if (HostChannel* channel = hostChannels().notificationAccess())
        return std::make_shared<ChannelNotificationAccessPlatform>(channel, std::move(notifications));
    return std::make_shared<FreedesktopNotificationAccessPlatform>(std::move(notifications));
}

FreedesktopNotificationAccessPlatform::FreedesktopNotificationAccessPlatform(
    std::shared_ptr<NotificationService> notifications)
    : m_notifications(std::move(notifications))
{ }

QCoro::Task<NotificationFacts> FreedesktopNotificationAccessPlatform::read()
{
    // The client is a local of the coroutine, so it stays alive while the answer is awaited.
    FreedesktopNotifications client(QDBusConnection::sessionBus());
    const NotificationServerAnswer server = co_await client.reachServer();
    // Any answer is enough, since the facts returned say that no prompt is involved. Silence is
    // logged and marked as a failed read instead.
    if (server.answered())
        co_return NoPromptFacts {};
    debugPrint(QStringLiteral("Could not read notification access: ") + server.problem);
    co_return NoPromptFacts { true };
}

QCoro::Task<bool> FreedesktopNotificationAccessPlatform::request()
{
    if (!m_notifications)
        co_return false;
    const std::shared_ptr<NotificationService> notifications = m_notifications;
    co_return co_await notifications->requestPermission();
}

QCoro::Task<void> FreedesktopNotificationAccessPlatform::openSettings()
{
    if (!m_notifications)
        co_return;
    // Held locally for the same reason as in `request()`: the service must survive the wait.
    const std::shared_ptr<NotificationService> notifications = m_notifications;
    co_await notifications->openSystemSettings();
}

QCoro::Task<void> FreedesktopNotificationAccessPlatform::openResultsChannelSettings()
{
    return openSettings();
}

} // namespace pelmora
