#pragma once

#include "model/connected_account.h"
#include "signin/sign_in_status.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace pelmora {

class WorkspaceParts;
struct ReconnectOutcome;
struct SignInRenewalOutcome;

// The sign-in work the screens start in the workspace whose parts they hold. Each holds that workspace for
// its whole run: the person may switch to another meanwhile. No parts, or parts whose workspace is gone, mean
// no workspace is open.

/// Asks the account's network now; none while no workspace is open.
QCoro::Task<SignInStatusPtr> checkSignInNow(WorkspaceParts* parts, ConnectedAccount account);
/// Renews the account's sign-in the way publishing would; throws while no workspace is open.
QCoro::Task<SignInRenewalOutcome> renewSignInNow(WorkspaceParts* parts, QString accountId);
/// Refreshes the sign-ins a page shows; a failure only reaches the console. Nothing while no workspace is open.
QCoro::Task<void> refreshShownSignIns(WorkspaceParts* parts, QList<ConnectedAccount> accounts);
/// Signs the account in again with a fresh reconnector; throws while no workspace is open.
QCoro::Task<ReconnectOutcome> reconnectInWorkspace(WorkspaceParts* parts, QString accountId);

} // namespace pelmora
