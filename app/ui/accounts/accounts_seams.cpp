#include "accounts_seams.h"

#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_state.h"
#include "state/composer/composer_notifier.h"
#include "state/post_store.h"
#include "state/quota_status.h"
#include "state/signin/sign_in_watch.h"
#include "state/signin/subscription_card_line.h"
#include "state/workspace_parts.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

namespace {

QCoro::Task<SignInStatusMap> storedSignInStatuses(AppState* state)
{
    // The watched statuses once they are read; the store itself before.
    if (SignInWatch* watch = state->signIn(); watch && watch->statusesLoaded())
        co_return watch->statuses();
    std::shared_ptr<SignInStatusStore> store = state->signInStatusStore();
    if (!store)
        co_return SignInStatusMap {};
    auto reading = store->all();
    SignInStatusMap statuses = co_await std::move(reading);
    co_return statuses;
}

QCoro::Task<QList<QuotaStatus>> accountQuota(AppState* state, QString accountId)
{
    std::shared_ptr<QuotaTracker> quota = state->quota();
    AccountStore* store = state->accountStore();
    if (!quota || !store)
        co_return QList<QuotaStatus> {};
    auto reading = quotaStatus(std::move(quota), state->registry(), store->accounts(), std::move(accountId));
    QList<QuotaStatus> statuses = co_await std::move(reading);
    co_return statuses;
}

} // namespace

AccountsSeams applicationAccountsSeams(AppState* state)
{
    AccountsSeams s;
    s.accounts = [state] {
        AccountStore* store = state ? state->accountStore() : nullptr;
        return store ? store->accounts() : QList<ConnectedAccount>();
    };
    s.loading = [state] {
        AccountStore* store = state ? state->accountStore() : nullptr;
        return !store || !store->loaded();
    };
    s.settings = [state] {
        SettingsNotifier* settings = state ? state->settings() : nullptr;
        return settings ? settings->settings() : AppSettings();
    };
    s.subscriptionCardLine = [](const PlatformAdapter& adapter, const ConnectedAccount& account) {
        return subscriptionCardLine(&adapter, account);
    };
    s.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    // Before its state arrives a screen reads an empty workspace and can do nothing.
    if (!state)
        return s;
    s.operations = [state]() -> std::shared_ptr<AccountOperations> {
        WorkspaceParts* parts = state->parts();
        return parts ? parts->accountOperations() : nullptr;
    };
    s.demo = [state] { return state->demo(); };
    s.setDemo = [state](bool demo) { state->setDemo(demo); };
    s.updateSettings = [state](SettingsNotifier::Change change) -> QCoro::Task<void> {
        QPointer<SettingsNotifier> settings = state->settings();
        if (!settings)
            co_return;
        co_await settings->update(std::move(change));
    };
    s.composer = [state] { return state->composer(); };
    s.signInStatuses = [state] { return storedSignInStatuses(state); };
    s.clock = [state] {
        SignInWatch* watch = state->signIn();
        return watch ? watch->now() : systemClock();
    };
    s.quotaStatuses = [state](QString accountId) { return accountQuota(state, std::move(accountId)); };
    s.go = [state](const QString& location) {
        if (AppRouter* router = state->router())
            router->go(location);
    };
    return s;
}

} // namespace pelmora
