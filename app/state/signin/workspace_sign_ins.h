#pragma once

#include "model/connected_account.h"
#include "signin/sign_in_status.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace pelmora {

class AppState;
struct ReconnectOutcome;
struct SignInRenewalOutcome;

// The sign-in work the screens start in the open workspace. Each holds that workspace for its whole run:
// the person may switch to another meanwhile.

/// Asks the account's network now; none while no workspace is open.
QCoro::Task<SignInStatusPtr> checkSignInNow(AppState* state, ConnectedAccount account);
/// Renews the account's sign-in the way publishing would; throws while no workspace is open.
QCoro::Task<SignInRenewalOutcome> renewSignInNow(AppState* state, QString accountId);
/// Refreshes the sign-ins a page shows; a failure only reaches the console. Nothing while no workspace is open.
QCoro::Task<void> refreshShownSignIns(AppState* state, QList<ConnectedAccount> accounts);
/// Signs the account in again with a fresh reconnector; a workspace must be open.
QCoro::Task<ReconnectOutcome> reconnectInWorkspace(AppState* state, QString accountId);

} // namespace pelmora
