#pragma once

#include "adapters/adapter_registry.h"
#include "signin/sign_in_status.h"
#include "storage/account_repository.h"
#include "storage/secret_store.h"
#include "util/delay.h"
#include "util/logger.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace pelmora {

/// Keeps every account's sign-in status current: after publishes, key changes, connections, on the
/// sign-ins page and at start-up.
class SignInStatusTracker {
public:
    SignInStatusTracker(std::shared_ptr<SignInStatusStore> statuses, std::shared_ptr<AccountRepository> accounts,
        std::shared_ptr<AdapterRegistry> registry, std::shared_ptr<SecretStore> keychain, Clock clock = systemClock,
        Logger logger = Logger(QStringLiteral("sign-in")), Delay delay = {});

    static constexpr std::chrono::hours serverReadInterval { 24 };

    QCoro::Task<void> publishFinished(
        const ConnectedAccount& account, AdapterContextPtr context, bool refused, bool succeeded);
    QCoro::Task<SignInStatusPtr> readFromServer(const ConnectedAccount& account, AdapterContextPtr context,
        bool force = false, std::optional<SecretMap> secrets = std::nullopt);
    QCoro::Task<SignInStatusPtr> accountConnected(
        const ConnectedAccount& account, const SecretMap& secrets, AdapterContextPtr context);
    QCoro::Task<SignInStatusPtr> secretsWritten(const QString& accountId, const SecretMap& secrets);
    QCoro::Task<void> secretsDeleted(const QString& accountId);
    QCoro::Task<void> seedMissing(std::chrono::milliseconds timeout = keychainReadLimit);
    QCoro::Task<void> refreshForPage(const QList<ConnectedAccount>& shown, AdapterContextPtr context);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

/// The secret store the rest of the system writes keys through: it forwards to the keychain and tells
/// the tracker, so that any change of keys updates the account's sign-in status.
class SignInStatusSecretStore final : public SecretStore {
public:
    SignInStatusSecretStore(std::shared_ptr<SecretStore> wrapped, std::shared_ptr<SignInStatusTracker> tracker,
        Logger logger = Logger(QStringLiteral("sign-in")));

    QCoro::Task<std::optional<SecretMap>> read(const QString& id) override;
    QCoro::Task<void> write(const QString& id, const SecretMap& secrets) override;
    QCoro::Task<void> delete_(const QString& id) override;

private:
    std::shared_ptr<SecretStore> m_wrapped;
    std::shared_ptr<SignInStatusTracker> m_tracker;
    Logger m_logger;
};

} // namespace pelmora
