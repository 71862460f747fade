/*
 * Starts sign-in work in the workspace behind the given parts. Each function first turns the parts
 * into a shared AppServices and holds it in the coroutine until the work ends, so switching
 * workspaces does not pull the services away. The raw parts pointer is used only before the first
 * wait. With no workspace, the check returns a null status, the refresh does nothing, and the
 * other two throw.
 */
#include "state/signin/workspace_sign_ins.h"

#include "adapters/sign_in_renewal.h"
#include "platform/debug_console.h"
#include "publish/publish_engine.h"
#include "signin/account_reconnector.h"
#include "signin/sign_in_status_tracker.h"
#include "state/app_services.h"
#include "state/workspace_of.h"
#include "state/workspace_parts.h"
#include "util/exceptions.h"

#include <memory>
#include <utility>

namespace pelmora {

QCoro::Task<SignInStatusPtr> checkSignInNow(WorkspaceParts* parts, ConnectedAccount account)
{
    const std::shared_ptr<AppServices> services = parts ? workspaceOf(*parts) : nullptr;
    if (!services)
        co_return SignInStatusPtr {};
    // Held by name across the wait, as is the account, which was taken by value for the same
    // reason.
    const std::shared_ptr<SignInStatusTracker> tracker = services->signInTracker();
    co_return co_await tracker->readFromServer(account, services->connectContext(), true);
}

QCoro::Task<SignInRenewalOutcome> renewSignInNow(WorkspaceParts* parts, QString accountId)
{
    const std::shared_ptr<AppServices> services = parts ? workspaceOf(*parts) : nullptr;
    // Thrown inside a coroutine, so the caller meets the exception when awaiting the task, not at
    // the call.
    if (!services)
        throw PelmoraException(QStringLiteral("No workspace is open"));
    const std::shared_ptr<PublishEngine> publisher = services->publisher();
    co_return co_await publisher->renewSignIn(std::move(accountId));
}

QCoro::Task<void> refreshShownSignIns(WorkspaceParts* parts, QList<ConnectedAccount> accounts)
{
    const std::shared_ptr<AppServices> services = parts ? workspaceOf(*parts) : nullptr;
    if (!services)
        co_return;
    // Getting the tracker and the context is inside the try as well, so a failure there is also
    // only printed and the task still completes normally.
    try {
        const std::shared_ptr<SignInStatusTracker> tracker = services->signInTracker();
        co_await tracker->refreshForPage(accounts, services->connectContext());
    } catch (...) {
        debugPrint(QStringLiteral("Refreshing the sign-ins failed: ") + exceptionMessage(std::current_exception()));
    }
}

QCoro::Task<ReconnectOutcome> reconnectInWorkspace(WorkspaceParts* parts, QString accountId)
{
    const std::shared_ptr<AppServices> services = parts ? workspaceOf(*parts) : nullptr;
    if (!services)
        throw PelmoraException(QStringLiteral("No workspace is open"));
    const std::shared_ptr<AccountReconnector> reconnector = services->reconnector();
    // Fetched before the wait and kept in the coroutine, so the context lasts as long as the
    // reconnect.
    const AdapterContextPtr connectContext = services->connectContext();
    co_return co_await reconnector->reconnect(accountId, connectContext);
}

} // namespace pelmora
