#include "accounts_seams.h"

#include "state/account_store.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/composer/composer_notifier.h"
#include "state/post_store.h"
#include "state/quota_status.h"
#include "state/signin/sign_in_watch.h"
#include "state/signin/subscription_card_line.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

namespace {

QCoro::Task<SignInStatusMap> storedSignInStatuses()
{
    // The watched statuses once they are read; the store itself before.
    if (SignInWatch* watch = AppState::instance()->signIn(); watch && watch->statusesLoaded())
        co_return watch->statuses();
    std::shared_ptr<AppServices> services = AppState::instance()->services();
    std::shared_ptr<SignInStatusStore> store = services ? services->signInStatusStore() : nullptr;
    if (!store)
        co_return SignInStatusMap {};
    auto reading = store->all();
    SignInStatusMap statuses = co_await std::move(reading);
    co_return statuses;
}

QCoro::Task<QList<QuotaStatus>> accountQuota(QString accountId)
{
    std::shared_ptr<AppServices> services = AppState::instance()->services();
    AccountStore* store = AppState::instance()->accountStore();
    if (!services || !store)
        co_return QList<QuotaStatus> {};
    auto reading = quotaStatus(services->quota(), services->registry(), store->accounts(), std::move(accountId));
    QList<QuotaStatus> statuses = co_await std::move(reading);
    co_return statuses;
}

} // namespace

AccountsSeams applicationAccountsSeams()
{
    AccountsSeams s;
    s.services = [] { return AppState::instance()->services(); };
    s.accounts = [] {
        AccountStore* store = AppState::instance()->accountStore();
        return store ? store->accounts() : QList<ConnectedAccount>();
    };
    s.loading = [] {
        AccountStore* store = AppState::instance()->accountStore();
        return !store || !store->loaded();
    };
    s.demo = [] { return AppState::instance()->demo(); };
    s.setDemo = [](bool demo) { AppState::instance()->setDemo(demo); };
    s.settings = [] {
        SettingsNotifier* settings = AppState::instance()->settings();
        return settings ? settings->settings() : AppSettings();
    };
    s.updateSettings = [](SettingsNotifier::Change change) -> QCoro::Task<void> {
        QPointer<SettingsNotifier> settings = AppState::instance()->settings();
        if (!settings)
            co_return;
        co_await settings->update(std::move(change));
    };
    s.composer = [] { return AppState::instance()->composer(); };
    s.signInStatuses = storedSignInStatuses;
    s.clock = [] {
        SignInWatch* watch = AppState::instance()->signIn();
        return watch ? watch->now() : systemClock();
    };
    s.subscriptionCardLine = [](const PlatformAdapter& adapter, const ConnectedAccount& account) {
        return subscriptionCardLine(&adapter, account);
    };
    s.quotaStatuses = accountQuota;
    s.go = [](const QString& location) {
        if (AppRouter* router = AppState::instance()->router())
            router->go(location);
    };
    s.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    return s;
}

} // namespace pelmora
