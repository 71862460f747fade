#pragma once

#include "auth/secret_map.h"
#include "model/connected_account.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

/// What the engine asks of cloud sync: renewing a sign-in whose refresh token changes at every renewal, so
/// that one device renews and the others receive the keys through the sync file. The application's cloud
/// sync implements it while sync is configured.
class RenewalSync {
public:
    virtual ~RenewalSync() = default;

    /// Renews the keys handed over by the sync engine; none when nothing was renewed.
    using Renewal = std::function<QCoro::Task<std::optional<SecretMap>>(SecretMap keys)>;
    /// Whether keys are due for renewal.
    using DueTest = std::function<bool(const SecretMap& keys)>;

    /// The renewed keys, or none. Raises the adapter's AdapterException when the renewal is refused.
    virtual QCoro::Task<std::optional<SecretMap>> renew(
        ConnectedAccount account, SecretMap storedKeys, Renewal renewal, DueTest due)
        = 0;
};

} // namespace pelmora
