#pragma once

#include "adapters/adapter_context.h"
#include "adapters/subscription_tiers.h"
#include "auth/secret_map.h"
#include "model/connected_account.h"
#include "util/cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace pelmora {

class AdapterRegistry;
class AppServices;
struct ConnectSpec;

/// What the accounts screens do to one workspace's accounts through their networks and the keychain:
/// connecting, keeping a connected account, signing out and forgetting one, asking for its plan.
class AccountOperations {
public:
    virtual ~AccountOperations();

    /// The workspace's adapters.
    virtual std::shared_ptr<AdapterRegistry> registry() const = 0;
    /// A context for connecting an account: its requests end early when `cancellation` (if given) is
    /// cancelled, and `onProgress` hears what the adapter waits for.
    virtual AdapterContextPtr connectContext(StatusCallback onProgress = {}, CancellationSignalPtr cancellation = {})
        = 0;
    /// The address the browser sign-in of `spec` returns to; empty without a browser sign-in.
    virtual QUrl redirectUri(const ConnectSpec& spec) const = 0;
    /// Gives up the browser sign-in waiting for the person.
    virtual void cancelBrowserSignIn() = 0;
    /// Keeps a connected account: its keys stamped with the new sign-in, the account without its last
    /// error, and the sign-in tracker told. The account as stored.
    virtual QCoro::Task<ConnectedAccount> keepConnected(ConnectedAccount account, SecretMap secrets) = 0;
    /// The account's keys on this device; empty when none are stored. Throws when they cannot be read.
    virtual QCoro::Task<SecretMap> keysOf(QString accountId) = 0;
    /// Stores the account as given.
    virtual QCoro::Task<void> save(ConnectedAccount account) = 0;
    /// Lets go of the copies the networks hold for later for the account; how many could not be let go of.
    /// Throws when the posts cannot be read.
    virtual QCoro::Task<int> releaseHeldCopies(QString accountId) = 0;
    /// The network's own sign-out with the account's keys; a failure is the caller's to judge.
    virtual QCoro::Task<void> signOut(ConnectedAccount account) = 0;
    /// Deletes the account's keys, then the account.
    virtual QCoro::Task<void> forget(QString accountId) = 0;
    /// Asks the network which plan the account has; none when it did not say.
    virtual QCoro::Task<std::optional<SubscriptionTier>> askPlan(ConnectedAccount account) = 0;
};

/// The operations over one workspace's container.
std::shared_ptr<AccountOperations> accountOperationsOver(std::shared_ptr<AppServices> workspace);

} // namespace pelmora
