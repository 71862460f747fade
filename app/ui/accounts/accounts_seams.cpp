#include "accounts_seams.h"

#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"
#include "state/quota_status.h"
#include "state/signin/sign_in_watch.h"
#include "state/signin/subscription_card_line.h"
#include "state/workspace_parts.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

namespace {

QCoro::Task<SignInStatusMap> storedSignInStatuses(QPointer<SignInWatch> watch, QPointer<WorkspaceParts> parts)
{
    // The watched statuses once they are read; the store itself before.
    if (watch && watch->statusesLoaded())
        co_return watch->statuses();
    std::shared_ptr<SignInStatusStore> store = parts ? parts->signInStatusStore() : nullptr;
    if (!store)
        co_return SignInStatusMap {};
    auto reading = store->all();
    SignInStatusMap statuses = co_await std::move(reading);
    co_return statuses;
}

QCoro::Task<QList<QuotaStatus>> accountQuota(
    QPointer<WorkspaceParts> parts, QPointer<AccountStore> store, QString accountId)
{
    std::shared_ptr<QuotaTracker> quota = parts ? parts->quota() : nullptr;
    if (!quota || !store)
        co_return QList<QuotaStatus> {};
    auto reading = quotaStatus(std::move(quota), parts->registry(), store->accounts(), std::move(accountId));
    QList<QuotaStatus> statuses = co_await std::move(reading);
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
    s.operations = [parts = from.parts]() -> std::shared_ptr<AccountOperations> {
        return parts ? parts->accountOperations() : nullptr;
    };
    s.demo = [parts = from.parts] { return parts && parts->demo(); };
    s.updateSettings = [from = from.settings](SettingsNotifier::Change change) -> QCoro::Task<void> {
        QPointer<SettingsNotifier> settings = from;
        if (!settings)
            co_return;
        co_await settings->update(std::move(change));
    };
    s.composer = [composer = from.composer]() -> ComposerNotifier* { return composer; };
    s.signInStatuses = [watch = from.signIn, parts = from.parts] { return storedSignInStatuses(watch, parts); };
    s.clock = [watch = from.signIn] { return watch ? watch->now() : systemClock(); };
    s.quotaStatuses = [parts = from.parts, store = from.accounts](
                          QString accountId) { return accountQuota(parts, store, std::move(accountId)); };
    s.go = [router = from.router](const QString& location) {
        if (router)
            router->go(location);
    };
    return s;
}

} // namespace pelmora
