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

#include <functional>
#include <memory>

namespace pelmora {

class AccountStore;
class AppRouter;
class AccountOperations;
class ComposerNotifier;
class PlatformAdapter;
class SignInWatch;
struct ConnectedAccount;

/// What the accounts page and its cards read and call, each at the moment they need it.
struct AccountsSeams {
    /// What the current workspace does to its accounts through their networks and the keychain, and what
    /// it reads of them (demo or not, sign-ins, quotas); none without a workspace.
    QPointer<AccountOperations> operations;
    /// The connected accounts in the order of the account store; empty while loading.
    std::function<QList<ConnectedAccount>()> accounts;
    /// The account list has not arrived yet.
    std::function<bool()> loading;
    std::function<void(bool demo)> setDemo;
    std::function<AppSettings()> settings;
    std::function<QCoro::Task<void>(SettingsNotifier::Change change)> updateSettings;
    /// The post being written; none when there is no composer.
    QPointer<ComposerNotifier> composer;
    /// Every stored sign-in status: the watched ones once they are read, else the operations' own.
    std::function<QCoro::Task<SignInStatusMap>()> signInStatuses;
    /// The line under a plan's name on a card; an empty line when not given.
    std::function<QString(const PlatformAdapter& adapter, const ConnectedAccount& account)> subscriptionCardLine;
    /// Where the page and its cards go; none: they stay.
    QPointer<AppRouter> router;
    std::function<void(const QString& text)> copyText;
    /// Shows a toast; when not given, the card's window shows it.
    std::function<void(const QString& message, const QString& icon)> toast;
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

/// The seams over the workspace's stores and operations, and the system clipboard. What is not given reads
/// as an empty workspace that can do nothing.
AccountsSeams applicationAccountsSeams(const AccountsSources& from);

} // namespace pelmora
