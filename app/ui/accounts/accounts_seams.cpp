#include "accounts_seams.h"

#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"
#include "state/signin/sign_in_watch.h"
#include "widgets/system_desktop.h"

namespace pelmora {

AccountsSeams applicationAccountsSeams()
{
    AccountsSeams s;
    s.desktop = systemDesktop();
    return s;
}

QList<ConnectedAccount> accountsIn(const AccountsSources& from)
{
    return from.accounts ? from.accounts->accounts() : QList<ConnectedAccount>();
}

bool accountsLoading(const AccountsSources& from)
{
    return !from.accounts || !from.accounts->loaded();
}

AppSettings settingsIn(const AccountsSources& from)
{
    return from.settings ? from.settings->settings() : AppSettings();
}

QCoro::Task<void> updateSettingsIn(AccountsSources from, SettingsNotifier::Change change)
{
    QPointer<SettingsNotifier> settings = from.settings;
    if (!settings)
        co_return;
    co_await settings->update(std::move(change));
}

QCoro::Task<SignInStatusMap> signInStatusesIn(AccountsSources from)
{
    // The watched statuses once they are read; the stored ones before.
    if (from.signIn && from.signIn->statusesLoaded())
        co_return from.signIn->statuses();
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(from.operations);
    if (!operations)
        co_return SignInStatusMap {};
    auto reading = operations->signInStatuses();
    SignInStatusMap statuses = co_await std::move(reading);
    co_return statuses;
}

DateTime nowIn(const AccountsSources& from, const AccountsSeams& seams)
{
    if (from.signIn)
        return from.signIn->now();
    return seams.clock ? seams.clock() : systemClock();
}

} // namespace pelmora
