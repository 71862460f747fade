#pragma once

#include "quota/quota_tracker.h"
#include "settings/app_settings.h"
#include "signin/sign_in_status.h"
#include "state/accounts/account_operations.h"
#include "state/settings_notifier.h"
#include "util/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

namespace pelmora {

class AccountStore;
class AppRouter;
class AccountOperations;
class ComposerNotifier;
class DesktopActions;
class PlatformAdapter;
class SignInWatch;
struct ConnectedAccount;

/// What the accounts page and its cards are given beside the stores: the desktop they copy to and the
/// present moment when there is no sign-in watch to read it from.
struct AccountsSeams {
    /// The clipboard; none: nothing is copied.
    std::shared_ptr<DesktopActions> desktop;
    Clock clock = systemClock;
};

/// The workspace's stores the accounts page and its cards read and follow; each is none until it is given.
struct AccountsSources {
    QPointer<AccountStore> accounts;
    QPointer<SettingsNotifier> settings;
    QPointer<ComposerNotifier> composer;
    QPointer<SignInWatch> signIn;
    QPointer<AppRouter> router;
    QPointer<AccountOperations> operations;
};

/// The application's seams: the desktop PELMORA runs on and the system clock.
AccountsSeams applicationAccountsSeams();

// What the page and its cards read of the stores at this moment: an empty workspace while one is missing.
QList<ConnectedAccount> accountsIn(const AccountsSources& from);
/// The account list has not arrived yet.
bool accountsLoading(const AccountsSources& from);
AppSettings settingsIn(const AccountsSources& from);
/// Applies a change to the settings and stores them; nothing without settings.
QCoro::Task<void> updateSettingsIn(AccountsSources from, SettingsNotifier::Change change);
/// Every stored sign-in status: the watched ones once they are read, else the operations' own.
QCoro::Task<SignInStatusMap> signInStatusesIn(AccountsSources from);
/// The present moment: the sign-in watch's, else the seams' clock.
DateTime nowIn(const AccountsSources& from, const AccountsSeams& seams);

} // namespace pelmora
