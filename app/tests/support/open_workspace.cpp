/*
 * Gives tests access to the application-wide AppState: one function swaps the container it runs
 * over, one copies its current store pointers into a plain OpenWorkspace, and one hands out the
 * state itself. The raw pointers in that snapshot own nothing, so take a new snapshot after a swap
 * instead of keeping an old one.
 */
#include "open_workspace.h"

#include "state/app_services.h"
#include "state/app_state.h"

namespace pelmora::testing {

void openWorkspace(std::shared_ptr<AppServices> services)
{
    AppState::instance()->setServices(std::move(services));
}

OpenWorkspace openedWorkspace()
{
    const AppState* state = AppState::instance();
    OpenWorkspace open;
    open.accountOperations = state->accountOperations();
    open.postReading = state->postReading();
    open.settingsOperations = state->settingsOperations();
    open.deviceMove = state->deviceMove();
    open.mediaHostSetup = state->mediaHostSetup();
    open.syncSetup = state->syncSetup();
    open.settings = state->settings();
    open.accounts = state->accountStore();
    open.posts = state->postStore();
    open.composer = state->composer();
    open.router = state->router();
    open.navHistory = state->navHistory();
    open.refreshTick = state->refreshTick();
    open.activePublishing = state->activePublishing();
    open.publishRun = state->publishRun();
    open.publishSheetOpen = state->publishSheetOpen();
    open.publishKeepAliveRefused = state->publishKeepAliveRefused();
    open.publishSurface = state->publishSurface();
    open.publishRunKeeper = state->publishRunKeeper();
    open.draftKeeper = state->draftKeeper();
    open.notificationAccess = state->notificationAccess();
    open.updateCheck = state->updateCheck();
    open.postActions = state->postActions();
    open.reconnecting = state->reconnecting();
    open.demo = state->demo();
    // The container is asked for only when the state is ready; otherwise `services` stays null,
    // which lets a test take a snapshot while no workspace is open.
    if (state->ready())
        open.services = state->services();
    return open;
}

AppState* applicationState()
{
    return AppState::instance();
}

} // namespace pelmora::testing
