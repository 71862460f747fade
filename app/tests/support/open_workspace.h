#pragma once

#include <memory>

namespace pelmora {

class AccountOperations;
class AccountStore;
class ActivePublishingNotifier;
class AppRouter;
class AppServices;
class AppState;
class ComposerDraftKeeper;
class ComposerNotifier;
class DeviceMove;
class MediaHostSetup;
class NavHistory;
class NotificationAccessNotifier;
class PostActions;
class PostReading;
class PostStore;
class PublishKeepAliveRefused;
class PublishRunKeeper;
class PublishRunNotifier;
class PublishSheetOpenNotifier;
class PublishSurfaceNotifier;
class RefreshTick;
class ReconnectingNotifier;
class SettingsNotifier;
class SettingsOperations;
class SyncSetup;
class UpdateCheckNotifier;

namespace testing {

/// The stores the screens take, of the workspace the application has open; each is none while none is.
struct OpenWorkspace {
    SettingsOperations* settingsOperations = nullptr;
    DeviceMove* deviceMove = nullptr;
    MediaHostSetup* mediaHostSetup = nullptr;
    SyncSetup* syncSetup = nullptr;
    SettingsNotifier* settings = nullptr;
    AccountStore* accounts = nullptr;
    PostStore* posts = nullptr;
    ComposerNotifier* composer = nullptr;
    AppRouter* router = nullptr;
    NavHistory* navHistory = nullptr;
    RefreshTick* refreshTick = nullptr;
    ActivePublishingNotifier* activePublishing = nullptr;
    PublishRunNotifier* publishRun = nullptr;
    PublishSheetOpenNotifier* publishSheetOpen = nullptr;
    PublishKeepAliveRefused* publishKeepAliveRefused = nullptr;
    PublishSurfaceNotifier* publishSurface = nullptr;
    std::shared_ptr<PublishRunKeeper> publishRunKeeper;
    /// None in the demo workspace.
    ComposerDraftKeeper* draftKeeper = nullptr;
    NotificationAccessNotifier* notificationAccess = nullptr;
    UpdateCheckNotifier* updateCheck = nullptr;
    std::shared_ptr<PostActions> postActions;
    AccountOperations* accountOperations = nullptr;
    PostReading* postReading = nullptr;
    /// One set for the whole application, there also while no workspace is open.
    ReconnectingNotifier* reconnecting = nullptr;
    bool demo = false;
    /// The container it is open over.
    std::shared_ptr<AppServices> services;
};

/// Opens `services` as the application's workspace, every store afresh over it; none closes the open one.
void openWorkspace(std::shared_ptr<AppServices> services);
/// The stores of the workspace open now.
OpenWorkspace openedWorkspace();
/// The application's state, only to hand on to what readies the window over it.
AppState* applicationState();

} // namespace testing
} // namespace pelmora
