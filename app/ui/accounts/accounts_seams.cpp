#include "accounts_seams.h"

#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"
#include "state/signin/sign_in_watch.h"
#include "state/signin/subscription_card_line.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

namespace {

QCoro::Task<SignInStatusMap> storedSignInStatuses(QPointer<SignInWatch> watch, QPointer<AccountOperations> from)
{
    // The watched statuses once they are read; the stored ones before.
    if (watch && watch->statusesLoaded())
        co_return watch->statuses();
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(from);
    if (!operations)
        co_return SignInStatusMap {};
    auto reading = operations->signInStatuses();
    SignInStatusMap statuses = co_await std::move(reading);
    co_return statuses;
}

} // namespace

AccountsSeams applicationAccountsSeams(const AccountsSources& from)
{
    AccountsSeams s;
    s.accounts = [store = from.accounts] { return store ? store->accounts() : QList<ConnectedAccount>(); };
    s.loading = [store = from.accounts] { return !store || !store->loaded(); };
    s.settings = [settings = from.settings] { return settings ? settings->settings() : AppSettings(); };
    s.subscriptionCardLine = [](const PlatformAdapter& adapter, const ConnectedAccount& account) {
        return subscriptionCardLine(&adapter, account);
    };
    s.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    s.operations = from.operations;
    s.updateSettings = [from = from.settings](SettingsNotifier::Change change) -> QCoro::Task<void> {
        QPointer<SettingsNotifier> settings = from;
        if (!settings)
            co_return;
        co_await settings->update(std::move(change));
    };
    s.composer = from.composer;
    s.signInStatuses
        = [watch = from.signIn, operations = from.operations] { return storedSignInStatuses(watch, operations); };
    s.clock = [watch = from.signIn] { return watch ? watch->now() : systemClock(); };
    s.router = from.router;
    return s;
}

} // namespace pelmora
