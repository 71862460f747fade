#pragma once

#include "adapters/adapter_context.h"
#include "adapters/subscription_tiers.h"
#include "auth/secret_map.h"
#include "model/connected_account.h"
#include "quota/quota_tracker.h"
#include "signin/sign_in_status.h"
#include "state/accounts/account_connection.h"
#include "util/cancellation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pelmora {

class SignInWarningStore;
class AdapterRegistry;
class AppServices;
struct ConnectSpec;
struct ReconnectOutcome;
struct SignInRenewalOutcome;

/// What the accounts screens do to one workspace's accounts through their networks and the keychain:
/// connecting, keeping a connected account, signing out and forgetting one, asking for its plan, and what
/// they read of the accounts beside the account store: their sign-ins, quotas and copied setups. The
/// application's state makes one with each workspace; a screen holds it while a call runs, and a call
/// started before the workspace went fails or reads empty.
class AccountOperations : public QObject, public std::enable_shared_from_this<AccountOperations> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    AccountOperations();
    ~AccountOperations() override;

    /// This very object as shared by its owner; none when `operations` is none or owned by no shared
    /// pointer.
    static std::shared_ptr<AccountOperations> held(AccountOperations* operations);

    /// Whether the workspace is the demo.
    virtual bool demo() const = 0;
    /// Sync is set up and its last run failed, so the keys do not travel. Sync has no engine in this build,
    /// so its status never reaches the error phase.
    virtual bool syncFailing() const { return false; }

    /// The workspace's adapters.
    virtual std::shared_ptr<AdapterRegistry> registry() const = 0;
    /// The workspace's ledger of the sign-in warnings already shown; none where it keeps none.
    virtual std::shared_ptr<SignInWarningStore> signInWarnings() const { return nullptr; }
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
    /// Every stored sign-in status.
    virtual QCoro::Task<SignInStatusMap> signInStatuses() = 0;
    /// The stored sign-in status of one account; none when none is stored.
    virtual QCoro::Task<SignInStatusPtr> signInStatusOf(QString accountId) = 0;
    /// The quota state of the account among `accounts`, in the order its network lists the rules.
    virtual QCoro::Task<QList<QuotaStatus>> quotaStatuses(QString accountId, QList<ConnectedAccount> accounts) = 0;
    /// The copied setups of `accounts` with this workspace's keys and sign-ins (see
    /// `allConnectionSetupsText`). Throws when the sign-ins cannot be read.
    virtual QCoro::Task<AllConnectionSetups> connectionSetups(
        QList<ConnectedAccount> accounts, QString deviceLabel, KeysTravel travel, ConnectionCopyTime time)
        = 0;
    /// Asks the account's network now whether its sign-in holds; the status as stored.
    virtual QCoro::Task<SignInStatusPtr> checkSignIn(ConnectedAccount account) = 0;
    /// Renews the account's sign-in the way publishing would.
    virtual QCoro::Task<SignInRenewalOutcome> renewSignIn(QString accountId) = 0;
    /// Refreshes the sign-ins a page shows; a failure only reaches the console.
    virtual QCoro::Task<void> refreshSignIns(QList<ConnectedAccount> accounts) = 0;
    /// Signs the account in again with a fresh reconnector.
    virtual QCoro::Task<ReconnectOutcome> reconnect(QString accountId) = 0;
};

/// The operations over one workspace's container, which they hold only while it lives: once it is gone a
/// call fails, and what reads reads empty.
std::shared_ptr<AccountOperations> accountOperationsOver(std::shared_ptr<AppServices> workspace);

} // namespace pelmora
