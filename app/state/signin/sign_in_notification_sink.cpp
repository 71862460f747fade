/*
 * Delivers sign-in warnings as local notifications, now or at a set time, and withdraws them by
 * key. Showing and scheduling take the same path: the notice is copied, its account is looked up
 * to word the text, and the result goes to the notification service. The coroutines share one
 * Parts object, and each holds its own reference to it across its waits.
 */
#include "state/signin/sign_in_notification_sink.h"

#include "adapters/adapter_registry.h"
#include "platform/notification_service.h"
#include "storage/account_repository.h"

namespace pelmora {

SignInNotificationChannel signInNotificationChannel()
{
    return { notification_channels::signIns, QStringLiteral("Sign-ins"),
        QStringLiteral("When a sign-in is about to end and needs you") };
}

// Shared with the coroutines, which may outlive the sink.
struct SignInNotificationSink::Parts {
    std::shared_ptr<NotificationService> notifications;
    std::shared_ptr<AccountRepository> accounts;
    std::shared_ptr<AdapterRegistry> registry;
    Clock clock;
};

namespace {

// Both parameters are taken by value because the coroutine needs them after its first wait. The
// notice must carry a status, as its account id is read without a check.
QCoro::Task<SignInWarningText> noticeText(
    std::shared_ptr<SignInNotificationSink::Parts> parts, SignInWarningNotice notice)
{
    const std::optional<ConnectedAccount> account = co_await parts->accounts->get(notice.status->accountId);
    // These values stand when the account has been removed in the meantime: the warning still goes
    // out, with a general name and no handle.
    QString name = QStringLiteral("A network");
    std::optional<QString> handle;
    if (account) {
        const std::optional<PlatformDescriptor> descriptor = parts->registry->descriptor(account->platformId);
        name = descriptor ? descriptor->name : account->displayName;
        handle = account->handle;
    }
    // The clock gives the time at which the text is put together, for a scheduled notice too, not
    // the time it will appear.
    co_return signInWarningText(notice, handle, name, parts->clock());
}

} // namespace

SignInNotificationSink::SignInNotificationSink(std::shared_ptr<NotificationService> notifications,
    std::shared_ptr<AccountRepository> accounts, std::shared_ptr<AdapterRegistry> registry, Clock clock)
    : m_parts(std::make_shared<Parts>(
        Parts { std::move(notifications), std::move(accounts), std::move(registry), std::move(clock) }))
{ }

QCoro::Task<int> SignInNotificationSink::othersPending()
{
    // Keeps the services alive until the count is back, even if the sink is destroyed during the
    // wait.
    const auto parts = m_parts;
    try {
        // The service leaves out its own sign-in warnings (payload "signins").
        co_return co_await parts->notifications->pendingCount();
    } catch (...) {
        // A failed count is reported as zero, so the caller never sees the exception. The other
        // methods let theirs through.
        co_return 0;
    }
}

QCoro::Task<void> SignInNotificationSink::schedule(const SignInWarningNotice& notice)
{
    const auto parts = m_parts;
    // The frame of a coroutine stores only the reference, and the caller's notice may be gone
    // after the first wait.
    const SignInWarningNotice copy = notice;
    const SignInWarningText text = co_await noticeText(parts, copy);
    ScheduleOptions options;
    options.signIn = true;
    // The notice's own key identifies the notification, so cancel() can withdraw it later by that
    // key.
    co_await parts->notifications->schedule(
        text.title, text.body, copy.key, signInNotificationPayload, copy.at, options);
}

QCoro::Task<void> SignInNotificationSink::show(const SignInWarningNotice& notice)
{
    const auto parts = m_parts;
    const SignInWarningNotice copy = notice;
    const SignInWarningText text = co_await noticeText(parts, copy);
    co_await parts->notifications->show(text.title, text.body, copy.key, signInNotificationPayload, true);
}

QCoro::Task<void> SignInNotificationSink::cancel(const QString& key)
{
    const auto parts = m_parts;
    co_await parts->notifications->cancel(key);
}

} // namespace pelmora
