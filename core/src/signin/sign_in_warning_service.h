#pragma once

#include "signin/sign_in_status.h"
#include "signin/sign_in_warnings.h"
#include "storage/account_repository.h"
#include "util/logger.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <list>
#include <memory>

namespace pelmora {

/// The local calendar date of a time as "d MMM y" (5 Mar 2026), month names by the default locale.
QString signInDay(DateTime time);
/// "on <date>" or, for an estimate, "about <date>"; then " at the latest" when the network may end it sooner.
QString signInEndWords(const SignInStatus& status, DateTime end);
QString signInDateWords(const SignInStatus& status, DateTime end);
/// Local calendar date of `to` minus that of `from`, in whole days.
int signInCalendarDays(DateTime from, DateTime to);

struct SignInWarningText {
    QString body;
    QString title;
};

/// The words of a warning. The status must have an end unless the notice is a refusal.
SignInWarningText signInWarningText(
    const SignInWarningNotice& notice, const std::optional<QString>& handle, const QString& networkName, DateTime now);

struct SignInBannerItem {
    SignInStatusPtr status;
    /// Changes at each new warning step, when the end moves to another date, and when refused or ended.
    QString key;
    std::optional<int> daysLeft;
    bool ended = false;
    bool refused = false;
};

/// The sign-ins that need the person now, most urgent first.
QList<SignInBannerItem> signInBannerItems(const QList<SignInStatusPtr>& statuses, DateTime now);
/// The items whose key differs from the one the person closed for their account.
QList<SignInBannerItem> openSignInBannerItems(const QList<SignInBannerItem>& items, const OrderedMap<QString>& closed);

/// How warnings reach the person; the application implements it over local notifications.
class SignInWarningSink {
public:
    virtual ~SignInWarningSink() = default;
    /// Pending notifications on the device that are not sign-in warnings.
    virtual QCoro::Task<int> othersPending() = 0;
    /// Delivers the notice at its time; a later notice with the same key replaces it.
    virtual QCoro::Task<void> schedule(const SignInWarningNotice& notice) = 0;
    virtual QCoro::Task<void> show(const SignInWarningNotice& notice) = 0;
    /// Withdraws the notice with that key; an unknown key is no error.
    virtual QCoro::Task<void> cancel(const QString& key) = 0;
};

/// A sink that shows, schedules and withdraws nothing: the demo workspace's, and a device's without
/// local notifications.
class SilentSignInSink final : public SignInWarningSink {
public:
    QCoro::Task<int> othersPending() override { co_return 0; }
    QCoro::Task<void> schedule(const SignInWarningNotice&) override { co_return; }
    QCoro::Task<void> show(const SignInWarningNotice&) override { co_return; }
    QCoro::Task<void> cancel(const QString&) override { co_return; }
};

/// Runs the planning passes of the sign-in warnings: one at start, one after every change of the
/// statuses, and one whenever asked. Passes never overlap and never fail.
class SignInWarningService : public QObject {
    Q_OBJECT

public:
    SignInWarningService(std::shared_ptr<SignInWarningStore> warnings, std::shared_ptr<SignInStatusStore> statuses,
        std::shared_ptr<AccountRepository> accounts, std::shared_ptr<SignInWarningSink> sink, bool schedulesAhead,
        Clock clock = systemClock, Logger logger = Logger(QStringLiteral("sign-in")));
    ~SignInWarningService() override;

    void start();
    void stop();
    /// Queues a pass behind the last one; completes when it has run.
    QCoro::Task<void> run();

    struct State;

private:
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_subscription;
    std::list<QCoro::Task<void>> m_started;
};

} // namespace pelmora
