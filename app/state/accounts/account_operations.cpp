#include "state/accounts/account_operations.h"

#include "adapters/adapter_registry.h"
#include "adapters/connect_spec.h"
#include "adapters/platform_adapter.h"
#include "adapters/sign_in_renewal.h"
#include "auth/oauth2.h"
#include "auth/sign_in_lifetime.h"
#include "platform/app_auth_broker.h"
#include "platform/debug_console.h"
#include "publish/publish_engine.h"
#include "signin/account_reconnector.h"
#include "signin/sign_in_status_tracker.h"
#include "state/app_services.h"
#include "state/quota_status.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "util/exceptions.h"

#include <QSet>

#include <algorithm>

namespace pelmora {

AccountOperations::AccountOperations() = default;

AccountOperations::~AccountOperations() = default;

std::shared_ptr<AccountOperations> AccountOperations::held(AccountOperations* operations)
{
    return operations ? operations->weak_from_this().lock() : nullptr;
}

namespace {

// The account is kept whatever the tracker does; a tracker that fails says so in its own log.
QCoro::Task<void> tellTracker(
    std::shared_ptr<SignInStatusTracker> tracker, ConnectedAccount account, SecretMap keys, AdapterContextPtr context)
{
    try {
        auto telling = tracker->accountConnected(account, keys, std::move(context));
        co_await std::move(telling);
    } catch (...) { }
}

class WorkspaceAccountOperations final : public AccountOperations {
public:
    explicit WorkspaceAccountOperations(std::shared_ptr<AppServices> workspace)
        : m_workspace(std::move(workspace))
    { }

    bool demo() const override { return m_workspace->demo(); }

    std::shared_ptr<AdapterRegistry> registry() const override { return m_workspace->registry(); }

    std::shared_ptr<SignInWarningStore> signInWarnings() const override { return m_workspace->signInWarningStore(); }

    AdapterContextPtr connectContext(StatusCallback onProgress, CancellationSignalPtr cancellation) override
    {
        return m_workspace->connectContext(std::move(onProgress), std::move(cancellation));
    }

    QUrl redirectUri(const ConnectSpec& spec) const override
    {
        if (!m_workspace->authBroker())
            return {};
        return m_workspace->authBroker()->chooseRedirectUri(
            spec.allowsCustomScheme, spec.allowsLoopback, spec.fixedRedirect);
    }

    void cancelBrowserSignIn() override
    {
        if (m_workspace->authSession())
            m_workspace->authSession()->cancel();
    }

    QCoro::Task<ConnectedAccount> keepConnected(ConnectedAccount account, SecretMap secrets) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        const SecretMap keys = stampNewSignIn(secrets, services->clock()());
        auto writing = services->secrets()->write(account.id, keys);
        co_await std::move(writing);
        ConnectedAccountChanges clearing;
        clearing.clearLastError = true;
        account = account.copyWith(clearing);
        auto storing = services->accounts()->upsert(account);
        co_await std::move(storing);
        auto telling = tellTracker(services->signInTracker(), account, keys, services->connectContext());
        Q_UNUSED(telling);
        co_return account;
    }

    QCoro::Task<SecretMap> keysOf(QString accountId) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        auto reading = services->secrets()->read(accountId);
        co_return (co_await std::move(reading)).value_or(SecretMap {});
    }

    QCoro::Task<void> save(ConnectedAccount account) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        auto saving = services->accounts()->upsert(account);
        co_await std::move(saving);
    }

    QCoro::Task<int> releaseHeldCopies(QString accountId) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        int held = 0;
        auto listing = services->posts()->all();
        const QList<PostPtr> posts = co_await std::move(listing);
        for (const PostPtr& post : posts) {
            const bool heldHere = std::any_of(post->targets.cbegin(), post->targets.cend(), [&](const PostTarget& t) {
                return t.accountId == accountId && t.status == TargetStatus::heldByPlatform;
            });
            if (!heldHere)
                continue;
            std::shared_ptr<PublishEngine> publisher = services->publisher();
            auto releasing = publisher->releaseSchedules(post->id, QSet<QString> { accountId });
            const ReleaseOutcome outcome = co_await std::move(releasing);
            held += static_cast<int>(outcome.failures.size());
        }
        co_return held;
    }

    QCoro::Task<void> signOut(ConnectedAccount account) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        auto reading = services->secrets()->read(account.id);
        const SecretMap keys = (co_await std::move(reading)).value_or(SecretMap {});
        if (const auto adapter = services->registry()->byId(account.platformId)) {
            AdapterContextPtr context = services->connectContext();
            auto signingOut = adapter->disconnect(account, keys, *context);
            co_await std::move(signingOut);
        }
    }

    QCoro::Task<void> forget(QString accountId) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        auto deletingKeys = services->secrets()->delete_(accountId);
        co_await std::move(deletingKeys);
        auto deletingAccount = services->accounts()->delete_(accountId);
        co_await std::move(deletingAccount);
    }

    QCoro::Task<std::optional<SubscriptionTier>> askPlan(ConnectedAccount account) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        const auto adapter = services->registry()->byId(account.platformId);
        if (!adapter)
            co_return std::nullopt;
        auto reading = services->secrets()->read(account.id);
        const SecretMap keys = (co_await std::move(reading)).value_or(SecretMap {});
        AdapterContextPtr context = services->connectContext();
        auto asking = adapter->readSubscriptionTier(account, keys, *context);
        co_return co_await std::move(asking);
    }

    QCoro::Task<SignInStatusMap> signInStatuses() override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        const std::shared_ptr<SignInStatusStore> store = services->signInStatusStore();
        if (!store)
            co_return SignInStatusMap {};
        auto reading = store->all();
        co_return co_await std::move(reading);
    }

    QCoro::Task<SignInStatusPtr> signInStatusOf(QString accountId) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        const std::shared_ptr<SignInStatusStore> store = services->signInStatusStore();
        if (!store)
            co_return SignInStatusPtr {};
        auto reading = store->get(accountId);
        co_return co_await std::move(reading);
    }

    QCoro::Task<QList<QuotaStatus>> quotaStatuses(QString accountId, QList<ConnectedAccount> accounts) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        std::shared_ptr<QuotaTracker> quota = services->quota();
        if (!quota)
            co_return QList<QuotaStatus> {};
        auto reading = quotaStatus(std::move(quota), services->registry(), std::move(accounts), std::move(accountId));
        co_return co_await std::move(reading);
    }

    QCoro::Task<AllConnectionSetups> connectionSetups(
        QList<ConnectedAccount> accounts, QString deviceLabel, KeysTravel travel, ConnectionCopyTime time) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        const std::shared_ptr<SignInStatusStore> store = services->signInStatusStore();
        const std::shared_ptr<SecretStore> secrets = services->secrets();
        if (!store || !secrets)
            throw PelmoraException(QStringLiteral("The workspace is not ready."));
        auto reading = store->all();
        const SignInStatusMap statuses = co_await std::move(reading);
        // Built before it is awaited: temporaries inside an awaited call would be destroyed twice.
        auto copying = allConnectionSetupsText(std::move(accounts), std::move(deviceLabel), services->registry(),
            secrets, statuses, travel, std::move(time));
        co_return co_await std::move(copying);
    }

    QCoro::Task<SignInStatusPtr> checkSignIn(ConnectedAccount account) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        const std::shared_ptr<SignInStatusTracker> tracker = services->signInTracker();
        auto reading = tracker->readFromServer(account, services->connectContext(), true);
        co_return co_await std::move(reading);
    }

    QCoro::Task<SignInRenewalOutcome> renewSignIn(QString accountId) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        const std::shared_ptr<PublishEngine> publisher = services->publisher();
        auto renewing = publisher->renewSignIn(std::move(accountId));
        co_return co_await std::move(renewing);
    }

    QCoro::Task<void> refreshSignIns(QList<ConnectedAccount> accounts) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        try {
            const std::shared_ptr<SignInStatusTracker> tracker = services->signInTracker();
            auto refreshing = tracker->refreshForPage(accounts, services->connectContext());
            co_await std::move(refreshing);
        } catch (...) {
            debugPrint(QStringLiteral("Refreshing the sign-ins failed: ") + exceptionMessage(std::current_exception()));
        }
    }

    QCoro::Task<ReconnectOutcome> reconnect(QString accountId) override
    {
        const std::shared_ptr<AppServices> services = m_workspace;
        const std::shared_ptr<AccountReconnector> reconnector = services->reconnector();
        const AdapterContextPtr connectContext = services->connectContext();
        auto reconnecting = reconnector->reconnect(accountId, connectContext);
        co_return co_await std::move(reconnecting);
    }

private:
    std::shared_ptr<AppServices> m_workspace;
};

} // namespace

std::shared_ptr<AccountOperations> accountOperationsOver(std::shared_ptr<AppServices> workspace)
{
    if (!workspace)
        return nullptr;
    return std::make_shared<WorkspaceAccountOperations>(std::move(workspace));
}

} // namespace pelmora

#include "moc_account_operations.cpp"
