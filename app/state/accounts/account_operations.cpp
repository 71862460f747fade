#include "state/accounts/account_operations.h"

#include "adapters/adapter_registry.h"
#include "adapters/connect_spec.h"
#include "adapters/platform_adapter.h"
#include "auth/oauth2.h"
#include "auth/sign_in_lifetime.h"
#include "platform/app_auth_broker.h"
#include "publish/publish_engine.h"
#include "signin/sign_in_status_tracker.h"
#include "state/app_services.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"

#include <QSet>

#include <algorithm>

namespace pelmora {

AccountOperations::~AccountOperations() = default;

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

    std::shared_ptr<AdapterRegistry> registry() const override { return m_workspace->registry(); }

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
