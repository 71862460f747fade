#pragma once

#include "signin/sign_in_warning_service.h"
#include "util/clock.h"

#include <QString>

#include <memory>

namespace pelmora {

class AccountRepository;
class AdapterRegistry;
class NotificationService;

/// The notification channel of the sign-in warnings, for platforms that let the person manage channels.
struct SignInNotificationChannel {
    QString id;
    QString name;
    QString description;
};
SignInNotificationChannel signInNotificationChannel();

/// The payload of a sign-in warning: a tap opens the sign-ins page.
inline const QString signInNotificationPayload = QStringLiteral("signins");

/// Shows, schedules and withdraws the sign-in warnings as local notifications.
class SignInNotificationSink final : public SignInWarningSink {
public:
    SignInNotificationSink(std::shared_ptr<NotificationService> notifications,
        std::shared_ptr<AccountRepository> accounts, std::shared_ptr<AdapterRegistry> registry,
        Clock clock = systemClock);

    /// Scheduled notifications that are not sign-in warnings; 0 when notifications are off or the count fails.
    QCoro::Task<int> othersPending() override;
    QCoro::Task<void> schedule(const SignInWarningNotice& notice) override;
    QCoro::Task<void> show(const SignInWarningNotice& notice) override;
    QCoro::Task<void> cancel(const QString& key) override;

    struct Parts;

private:
    std::shared_ptr<Parts> m_parts;
};

} // namespace pelmora
