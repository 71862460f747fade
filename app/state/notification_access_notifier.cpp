#include "state/notification_access_notifier.h"

#include <QPointer>
#include <QTimer>

namespace pelmora {

NotificationAccessNotifier::NotificationAccessNotifier(NotificationAccessSetup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_alive(std::make_shared<bool>(true))
{
    if (m_setup.demo) {
        m_view.known = true;
        return;
    }
    QTimer::singleShot(0, this, [this] {
        auto reading = refresh();
        Q_UNUSED(reading);
    });
}

NotificationAccessNotifier::~NotificationAccessNotifier()
{
    *m_alive = false;
}

QCoro::Task<void> NotificationAccessNotifier::refresh()
{
    if (m_setup.demo || !m_setup.platform)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<NotificationAccessPlatform> platform = m_setup.platform;
    const auto lastResultAt = m_setup.lastResultAt;
    const NotificationFacts facts = co_await platform->read();
    std::optional<DateTime> last;
    if (lastResultAt) {
        try {
            last = co_await lastResultAt();
        } catch (...) {
            last.reset();
        }
    }
    // A read of a platform that has since been replaced answers too late: the new one's read tells.
    if (!*alive || platform != m_setup.platform)
        co_return;
    NotificationAccessView next;
    next.access = notificationAccessFrom(facts, settings().notificationOsAskedAt.has_value());
    next.known = true;
    if (const auto* channelled = std::get_if<ChannelledPermissionFacts>(&facts))
        next.resultsChannelOff = channelled->enabled && channelled->resultsChannelOff;
    if (const auto* noPrompt = std::get_if<NoPromptFacts>(&facts))
        next.unreadable = noPrompt->unreadable;
    next.lastResultAt = last;
    if (next == m_view)
        co_return;
    m_view = next;
    Q_EMIT changed();
}

QCoro::Task<void> NotificationAccessNotifier::usePlatform(std::shared_ptr<NotificationAccessPlatform> platform)
{
    m_setup.platform = std::move(platform);
    co_await refresh();
}

QCoro::Task<void> NotificationAccessNotifier::updateSettings(std::function<AppSettings(const AppSettings&)> change)
{
    if (!m_setup.update)
        co_return;
    const auto update = m_setup.update;
    co_await update(std::move(change));
}

QCoro::Task<bool> NotificationAccessNotifier::ask()
{
    const std::shared_ptr<bool> alive = m_alive;
    const DateTime askedAt = now();
    std::function<AppSettings(const AppSettings&)> record = [askedAt](const AppSettings& current) {
        AppSettingsChanges changes;
        changes.notificationOsAskedAt = askedAt;
        return current.copyWith(changes);
    };
    co_await updateSettings(std::move(record));
    if (!*alive || !m_setup.platform)
        co_return false;
    const std::shared_ptr<NotificationAccessPlatform> platform = m_setup.platform;
    const bool granted = co_await platform->request();
    if (!*alive)
        co_return granted;
    co_await refresh();
    co_return granted;
}

QCoro::Task<std::optional<TurnOnNotice>> turnOnNotifications(
    NotificationAccessNotifier* notifier, std::function<bool()> stillShown)
{
    if (!notifier || !notifier->platform())
        co_return std::nullopt;
    QPointer<NotificationAccessNotifier> holder(notifier);
    const NotificationAccessView before = notifier->view();
    NotificationAccessPlatform* platform = notifier->platform();
    if (before.resultsChannelOff) {
        co_await platform->openResultsChannelSettings();
        co_return std::nullopt;
    }
    const NotificationAccessAction action = primaryActionFor(before.access);
    if (before.unreadable || before.access == NotificationAccess::granted
        || action == NotificationAccessAction::openSettings) {
        co_await platform->openSettings();
        co_return std::nullopt;
    }
    if (action == NotificationAccessAction::none)
        co_return std::nullopt;
    const bool allowed = co_await notifier->ask();
    if (!holder || (stillShown && !stillShown()))
        co_return std::nullopt;
    if (allowed)
        co_return TurnOnNotice { QStringLiteral("Notifications are on"), QStringLiteral("check"), false };
    if (before.access != NotificationAccess::askedUnclear && holder->view().access != NotificationAccess::blocked)
        co_return TurnOnNotice { QStringLiteral("Posting still works. Open Activity to see how it went."),
            QStringLiteral("info"), false };
    co_return TurnOnNotice { QStringLiteral(
                                 "Notifications are still off. If %1 did not ask, turn them on in its settings.")
                                 .arg(notificationOsName()),
        QStringLiteral("bell_slash"), holder->platform() && holder->platform()->opensSettings() };
}

std::optional<NotificationHint> notificationHintFor(const NotificationAccessView& view, bool forSchedule, bool claimed)
{
    if (forSchedule && view.access == NotificationAccess::blocked)
        return NotificationHint { QStringLiteral("No reminder will appear at this time."),
            QStringLiteral("Open settings") };
    if (claimed && view.isOff())
        return NotificationHint { forSchedule ? QStringLiteral("A notification lets you post at this time.")
                                              : QStringLiteral("A notification can tell you how this goes."),
            QStringLiteral("Turn on") };
    return std::nullopt;
}

bool notificationHintClaims(const NotificationAccessView& view, bool demo, const AppSettings& settings)
{
    return !demo && view.access == NotificationAccess::notAsked && !settings.notificationHintShownAt;
}

} // namespace pelmora

#include "moc_notification_access_notifier.cpp"
