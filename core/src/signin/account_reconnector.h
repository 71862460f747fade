#pragma once

#include "adapters/adapter_registry.h"
#include "adapters/sign_in_renewal.h"
#include "storage/account_repository.h"
#include "storage/secret_store.h"
#include "util/logger.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace pelmora {

enum class ReconnectResult { renewed, reconnected, needsForm, otherAccount, unreachable, failed, cancelled };

template<>
inline constexpr std::array enumNames<ReconnectResult> = {
    EnumName<ReconnectResult> { ReconnectResult::renewed, "renewed" },
    EnumName<ReconnectResult> { ReconnectResult::reconnected, "reconnected" },
    EnumName<ReconnectResult> { ReconnectResult::needsForm, "needsForm" },
    EnumName<ReconnectResult> { ReconnectResult::otherAccount, "otherAccount" },
    EnumName<ReconnectResult> { ReconnectResult::unreachable, "unreachable" },
    EnumName<ReconnectResult> { ReconnectResult::failed, "failed" },
    EnumName<ReconnectResult> { ReconnectResult::cancelled, "cancelled" },
};

struct ReconnectOutcome {
    ReconnectResult result = ReconnectResult::failed;
    std::optional<QString> message {};
    /// The account as it now stands, for `renewed` and `reconnected`.
    std::optional<ConnectedAccount> account {};
};

/// Reconnects an account with the least the network needs: a renewal with the stored keys, else the
/// browser sign-in with the saved app keys, else the connect form. Changes nothing when the network
/// cannot be reached or the person signs in as someone else.
class AccountReconnector {
public:
    using Renew = std::function<QCoro::Task<SignInRenewalOutcome>(const QString& accountId)>;
    using OnReconnected = std::function<QCoro::Task<void>(const ConnectedAccount& account, const SecretMap& secrets)>;

    AccountReconnector(std::shared_ptr<AdapterRegistry> registry, std::shared_ptr<AccountRepository> accounts,
        std::shared_ptr<SecretStore> secrets, Renew renew, OnReconnected onReconnected, Clock clock = systemClock,
        Logger logger = Logger(QStringLiteral("reconnect")));

    QCoro::Task<ReconnectOutcome> reconnect(const QString& accountId, AdapterContextPtr context);

    /// The same account: the same id, or the same non-empty handle (trimmed, case ignored). Two accounts
    /// without handles are different accounts unless their ids match.
    static bool sameAccount(const ConnectedAccount& a, const ConnectedAccount& b);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pelmora
