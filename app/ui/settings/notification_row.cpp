/*
 * Computes the row's title, text and button label afresh from the notifier on each read, so
 * nothing is cached and `changed` is what makes QML read them again. A press starts a coroutine
 * that keeps the row busy until the request ends, then emits a toast if there is a notice.
 */
#include "notification_row.h"

#include "platform/notification_access.h"
#include "state/notification_access_notifier.h"

namespace pelmora {

NotificationRowController::NotificationRowController(QObject* parent)
    : QObject(parent)
{ }

void NotificationRowController::setAccess(NotificationAccessNotifier* access)
{
    if (m_access == access)
        return;
    // Without this, the previous notifier, if still alive, would keep refreshing the row.
    disconnect(m_accessChanged);
    m_access = access;
    if (access)
        m_accessChanged
            = connect(access, &NotificationAccessNotifier::changed, this, &NotificationRowController::changed);
    Q_EMIT accessChanged();
    Q_EMIT changed();
}

NotificationRowText NotificationRowController::rowText() const
{
    const NotificationAccessNotifier* access = m_access;
    const NotificationAccessView view = access ? access->view() : NotificationAccessView {};
    NotificationRowText row = notificationRowText(view, true, notificationOsName());
    const bool opensSettings = access && access->platform() && access->platform()->opensSettings();
    const bool needsSettings = view.unreadable || view.access == NotificationAccess::granted
        || primaryActionFor(view.access) == NotificationAccessAction::openSettings;
    // With access granted and no settings page to open, the label goes, action() gives an empty
    // string and press() does nothing.
    if (needsSettings && !opensSettings)
        row.action.reset();
    return row;
}

QString NotificationRowController::title() const
{
    return rowText().title;
}

QString NotificationRowController::text() const
{
    return rowText().text;
}

QString NotificationRowController::action() const
{
    return rowText().action.value_or(QString());
}

void NotificationRowController::press()
{
    if (m_busy || action().isEmpty())
        return;
    auto running = turnOn();
    Q_UNUSED(running);
}

QCoro::Task<void> NotificationRowController::turnOn()
{
    // The row can be destroyed while the request is awaited, so members are touched again only
    // after this pointer is checked.
    QPointer<NotificationRowController> self(this);
    NotificationAccessNotifier* access = m_access;
    // Set before the first suspension, so a second press returns early.
    m_busy = true;
    Q_EMIT changed();
    std::function<bool()> stillShown = [self] { return !self.isNull(); };
    const std::optional<TurnOnNotice> notice = co_await turnOnNotifications(access, std::move(stillShown));
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    if (notice)
        Q_EMIT toast(notice->message, notice->icon, notice->openSettingsAction);
}

void NotificationRowController::openSettings()
{
    NotificationAccessNotifier* access = m_access;
    if (!access || !access->platform() || !access->platform()->opensSettings())
        return;
    // The task is not awaited; dropping the handle does not cancel it.
    auto opening = access->platform()->openSettings();
    Q_UNUSED(opening);
}

} // namespace pelmora

#include "moc_notification_row.cpp"
