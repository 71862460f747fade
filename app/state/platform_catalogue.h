#pragma once

#include "model/connected_account.h"

#include <QList>
#include <QPointer>

#include <memory>

namespace pelmora {

class AccountOperations;
class AccountStore;
class AdapterRegistry;

/// What a list of networks is read from: the adapters a workspace has and the accounts it holds.
class PlatformCatalogue {
public:
    virtual ~PlatformCatalogue() = default;
    /// None while no workspace is open.
    virtual std::shared_ptr<AdapterRegistry> registry() const = 0;
    virtual QList<ConnectedAccount> accounts() const = 0;
};

/// The open workspace's: the registry of its account operations and the accounts of its store, each none
/// until handed.
class WorkspaceCatalogue final : public PlatformCatalogue {
public:
    QPointer<AccountOperations> operations;
    QPointer<AccountStore> accountStore;

    std::shared_ptr<AdapterRegistry> registry() const override;
    QList<ConnectedAccount> accounts() const override;
};

} // namespace pelmora
