#pragma once

#include "adapters/adapter_registry.h"
#include "adapters/sign_in_renewal.h"
#include "signin/account_reconnector.h"
#include "signin/sign_in_status.h"
#include "state/accounts/account_operations.h"
#include "storage/secret_store.h"
#include "util/exceptions.h"

#include <QList>

#include <memory>
#include <optional>
#include <utility>

namespace pelmora::testing {

/// The accounts screens' operations as a test arranges them: what the screens read comes from the fields
/// below; what they do is passed on to `inner` (the operations over a test workspace) and fails without it.
class FakeAccountOperations : public AccountOperations {
public:
    static std::shared_ptr<FakeAccountOperations> make() { return std::make_shared<FakeAccountOperations>(); }

    bool isDemo = false;
    bool isSyncFailing = false;
    std::shared_ptr<AdapterRegistry> adapters;
    /// The keychain the connection views read; none: reading keys fails.
    std::shared_ptr<SecretStore> keychain;
    /// The sign-in statuses; none: reading them fails.
    std::shared_ptr<SignInStatusStore> statuses;
    QList<QuotaStatus> quota;
    std::shared_ptr<AccountOperations> inner;

    bool demo() const override { return isDemo; }
    bool syncFailing() const override { return isSyncFailing; }
    std::shared_ptr<AdapterRegistry> registry() const override
    {
        return adapters ? adapters : (inner ? inner->registry() : nullptr);
    }
    AdapterContextPtr connectContext(StatusCallback onProgress, CancellationSignalPtr cancellation) override
    {
        return passed()->connectContext(std::move(onProgress), std::move(cancellation));
    }
    QUrl redirectUri(const ConnectSpec& spec) const override { return inner ? inner->redirectUri(spec) : QUrl(); }
    void cancelBrowserSignIn() override
    {
        if (inner)
            inner->cancelBrowserSignIn();
    }
    QCoro::Task<ConnectedAccount> keepConnected(ConnectedAccount account, SecretMap secrets) override
    {
        return passed()->keepConnected(std::move(account), std::move(secrets));
    }
    QCoro::Task<SecretMap> keysOf(QString accountId) override
    {
        if (!keychain)
            return passed()->keysOf(std::move(accountId));
        return keysIn(keychain, std::move(accountId));
    }
    QCoro::Task<void> save(ConnectedAccount account) override { return passed()->save(std::move(account)); }
    QCoro::Task<int> releaseHeldCopies(QString accountId) override
    {
        return passed()->releaseHeldCopies(std::move(accountId));
    }
    QCoro::Task<void> signOut(ConnectedAccount account) override { return passed()->signOut(std::move(account)); }
    QCoro::Task<void> forget(QString accountId) override { return passed()->forget(std::move(accountId)); }
    QCoro::Task<std::optional<SubscriptionTier>> askPlan(ConnectedAccount account) override
    {
        return passed()->askPlan(std::move(account));
    }
    QCoro::Task<SignInStatusMap> signInStatuses() override
    {
        if (!statuses)
            return passed()->signInStatuses();
        return statuses->all();
    }
    QCoro::Task<SignInStatusPtr> signInStatusOf(QString accountId) override
    {
        if (!statuses)
            return passed()->signInStatusOf(std::move(accountId));
        return statuses->get(accountId);
    }
    QCoro::Task<QList<QuotaStatus>> quotaStatuses(QString, QList<ConnectedAccount>) override { return quotaNow(quota); }
    QCoro::Task<AllConnectionSetups> connectionSetups(
        QList<ConnectedAccount> accounts, QString deviceLabel, KeysTravel travel, ConnectionCopyTime time) override
    {
        if (!statuses || !keychain)
            return passed()->connectionSetups(std::move(accounts), std::move(deviceLabel), travel, std::move(time));
        return setupsIn(
            adapters, keychain, statuses, std::move(accounts), std::move(deviceLabel), travel, std::move(time));
    }

    QCoro::Task<SignInStatusPtr> checkSignIn(ConnectedAccount account) override
    {
        return passed()->checkSignIn(std::move(account));
    }
    QCoro::Task<SignInRenewalOutcome> renewSignIn(QString accountId) override
    {
        return passed()->renewSignIn(std::move(accountId));
    }
    QCoro::Task<void> refreshSignIns(QList<ConnectedAccount> accounts) override
    {
        return passed()->refreshSignIns(std::move(accounts));
    }
    QCoro::Task<ReconnectOutcome> reconnect(QString accountId) override
    {
        return passed()->reconnect(std::move(accountId));
    }

private:
    AccountOperations* passed() const
    {
        if (!inner)
            throw PelmoraException(QStringLiteral("The workspace is not ready."));
        return inner.get();
    }
    static QCoro::Task<SecretMap> keysIn(std::shared_ptr<SecretStore> keychain, QString accountId)
    {
        auto reading = keychain->read(accountId);
        co_return (co_await std::move(reading)).value_or(SecretMap {});
    }
    static QCoro::Task<QList<QuotaStatus>> quotaNow(QList<QuotaStatus> statuses) { co_return statuses; }
    static QCoro::Task<AllConnectionSetups> setupsIn(std::shared_ptr<AdapterRegistry> adapters,
        std::shared_ptr<SecretStore> keychain, std::shared_ptr<SignInStatusStore> statuses,
        QList<ConnectedAccount> accounts, QString deviceLabel, KeysTravel travel, ConnectionCopyTime time)
    {
        auto reading = statuses->all();
        const SignInStatusMap all = co_await std::move(reading);
        auto copying = allConnectionSetupsText(
            std::move(accounts), std::move(deviceLabel), adapters, keychain, all, travel, std::move(time));
        co_return co_await std::move(copying);
    }
};

} // namespace pelmora::testing
