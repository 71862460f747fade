#pragma once

#include "model/connected_account.h"
#include "signin/account_reconnector.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/accounts/reconnecting_notifier.h")
Q_MOC_INCLUDE("state/app_router.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountStore;
class AppRouter;
class AccountOperations;
class DesktopActions;
class ReconnectingNotifier;

/// The sentence a reconnect ends with; none for a result it does not know.
std::optional<QString> reconnectWords(const QString& networkName, const ReconnectOutcome& outcome);

/// The add-account wizard's connect form for the account: "/accounts/add?platform=<id>" and, with the tier,
/// "&tier=<tier name>", the values query-encoded.
QString reconnectFormLocation(const ConnectedAccount& account, bool withTier = true);

/// What a reconnect reaches outside itself.
struct ReconnectSeams {
    /// The workspace's reconnector and the names of its networks; the demo workspace reconnects nothing: it
    /// only opens the form. None: no workspace is open.
    QPointer<AccountOperations> operations;
    QPointer<ReconnectingNotifier> reconnecting;
    /// Where the connect form opens; none: it does not.
    QPointer<AppRouter> router;
    /// Shows the outcome's toast in the context's window; none: nothing is shown.
    std::shared_ptr<DesktopActions> desktop;
};

/// The workspace's account operations, the one reconnecting set and the router a reconnect reaches; each is
/// none until it is given.
struct ReconnectSources {
    QPointer<AccountOperations> operations;
    QPointer<ReconnectingNotifier> reconnecting;
    QPointer<AppRouter> router;
};

/// The seams over the workspace's account operations, the reconnecting set and the router, toasting in the
/// application's windows.
ReconnectSeams applicationReconnectSeams(const ReconnectSources& from);

/// Brings the account back with the least the network needs, else sends the person to the connect form.
/// True only when it was renewed or reconnected. A second call for an account being reconnected returns
/// false at once. The context is the screen that asked: once it is gone the reconnect ends quietly. A
/// failure the reconnector throws reaches the caller, after the account left the reconnecting set.
QCoro::Task<bool> reconnectAccount(ReconnectSeams seams, QPointer<QObject> context, ConnectedAccount account);

/// Reconnecting from QML:
/// `Reconnect.account(AppState.accountOperations, AppState.accountStore, AppState.reconnecting, AppState.router,
/// accountId, item)`.
class Reconnect : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// Reconnects the account of the workspace with that id; the item is the screen that asks.
    Q_INVOKABLE void account(pelmora::AccountOperations* operations, pelmora::AccountStore* accounts,
        pelmora::ReconnectingNotifier* reconnecting, pelmora::AppRouter* router, const QString& accountId,
        QObject* context);
};

} // namespace pelmora
