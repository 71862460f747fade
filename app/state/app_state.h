#pragma once

#include "model/connected_account.h"
#include "platform/secure_secret_store.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/reconnecting_notifier.h"
#include "state/actions/post_actions.h"
#include "state/app_router.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/post_writing.h"
#include "state/device_move/device_move.h"
#include "state/document_thread_import.h"
#include "state/fonts/font_library.h"
#include "state/media_host_setup/media_host_setup.h"
#include "state/media_import.h"
#include "state/nav_history.h"
#include "state/notification_access_notifier.h"
#include "state/post_store.h"
#include "state/posts/post_reading.h"
#include "state/refresh_tick.h"
#include "state/run/publish_run_keeper.h"
#include "state/run/publish_run_state.h"
#include "state/run/publish_surface_notifier.h"
#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"
#include "state/signin/sign_in_watch.h"
#include "state/sync_setup/sync_setup_operation.h"
#include "state/update_check_notifier.h"
#include "util/clock.h"
#include "util/date_time.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace pelmora {

class AccountRepository;
class AdapterRegistry;
class AppScheduler;
class AppServices;
class AppStorage;
class CloudSync;
class ComposerMediaProviders;
class ComposerDraftKeeper;
class MediaLibrary;
class PostRepository;
class QuotaTracker;
class SecretStore;
class SignInStatusStore;

/// The keychain's availability, as the screens read it.
struct KeychainAvailabilityForeign {
    Q_GADGET
    QML_FOREIGN(pelmora::KeychainAvailability)
    QML_NAMED_ELEMENT(KeychainAvailability)
    QML_UNCREATABLE("One per process")
};

/// The state the screens see, over the current service container: QML reaches the container's stores
/// only through here. When the demo switch replaces the container, every store below starts afresh over
/// the new one (the old ones are deleted, so nothing keeps watching the old container).
class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ ready NOTIFY servicesChanged)
    Q_PROPERTY(bool demo READ demo NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::AccountStore* accountStore READ accountStore NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::AccountListModel* accounts READ accounts NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::PostStore* postStore READ postStore NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::PostListModel* posts READ posts NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::ActivePublishingNotifier* activePublishing READ activePublishing NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::PublishProgressNotifier* publishProgress READ publishProgress NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::PublishRunNotifier* publishRun READ publishRun NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::PublishSheetOpenNotifier* publishSheetOpen READ publishSheetOpen NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::PublishSurfaceNotifier* publishSurface READ publishSurface NOTIFY servicesChanged)
    Q_PROPERTY(
        pelmora::PublishKeepAliveRefused* publishKeepAliveRefused READ publishKeepAliveRefused NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::RefreshTick* refreshTick READ refreshTick NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::KeychainAvailability* keychain READ keychain CONSTANT)
    /// A workspace switch is building the new container.
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
    /// Why the last workspace switch did not happen; empty after one that did.
    Q_PROPERTY(QString switchError READ switchError NOTIFY switchErrorChanged)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* composerPreviews READ composerPreviews NOTIFY servicesChanged)
    /// The workspace's router and navigation history: a new workspace starts again at "/compose".
    Q_PROPERTY(pelmora::AppRouter* router READ router NOTIFY servicesChanged)
    Q_PROPERTY(pelmora::NavHistory* navHistory READ navHistory NOTIFY servicesChanged)
    /// The workspace's sign-in statuses, warning ledger, clock and minute tick.
    Q_PROPERTY(pelmora::SignInWatch* signIn READ signIn NOTIFY servicesChanged)
    /// The accounts being reconnected; one set for the whole application, across workspace switches.
    Q_PROPERTY(pelmora::ReconnectingNotifier* reconnecting READ reconnecting CONSTANT)
    /// Whether the platform lets the workspace notify.
    Q_PROPERTY(pelmora::NotificationAccessNotifier* notificationAccess READ notificationAccess NOTIFY servicesChanged)
    /// The check for a newer release.
    Q_PROPERTY(pelmora::UpdateCheckNotifier* updateCheck READ updateCheck NOTIFY servicesChanged)
    /// What the accounts screens do to the workspace's accounts; a new one with every workspace.
    Q_PROPERTY(pelmora::AccountOperations* accountOperations READ accountOperations NOTIFY servicesChanged)
    /// What the post screens and the hand-off sheet read of the workspace; a new one with every workspace.
    Q_PROPERTY(pelmora::PostReading* postReading READ postReading NOTIFY servicesChanged)
    /// What the settings screen, its rows and the window ask of the workspace; a new one with every workspace.
    Q_PROPERTY(pelmora::SettingsOperations* settingsOperations READ settingsOperations NOTIFY servicesChanged)
    /// What moving to another device asks of the workspace; a new one with every workspace.
    Q_PROPERTY(pelmora::DeviceMove* deviceMove READ deviceMove NOTIFY servicesChanged)
    /// What the media host settings ask of the workspace; a new one with every workspace.
    Q_PROPERTY(pelmora::MediaHostSetup* mediaHostSetup READ mediaHostSetup NOTIFY servicesChanged)
    /// What the sync settings ask of the workspace; a new one with every workspace.
    Q_PROPERTY(pelmora::SyncSetup* syncSetup READ syncSetup NOTIFY servicesChanged)
    /// What the compose screen and its sheets ask of the workspace while a post is written and sent.
    Q_PROPERTY(pelmora::PostWriting* postWriting READ postWriting NOTIFY servicesChanged)
    /// The compose screen's files: the media folder, covers and text card pictures.
    Q_PROPERTY(pelmora::ComposerFiles* composerFiles READ composerFiles NOTIFY servicesChanged)
    /// The workspace's fonts for the font screens.
    Q_PROPERTY(pelmora::FontLibrary* fonts READ fonts NOTIFY servicesChanged)
    /// Attaching files to posts: a new one with every workspace.
    Q_PROPERTY(pelmora::MediaImport* mediaImport READ mediaImport NOTIFY servicesChanged)
    /// Keeps the post being written; none in the demo workspace.
    Q_PROPERTY(pelmora::ComposerDraftKeeper* composerDraftKeeper READ draftKeeper NOTIFY servicesChanged)
    /// Making a thread from a document: a new one with every workspace.
    Q_PROPERTY(pelmora::DocumentThreadImport* documentImport READ documentImport NOTIFY servicesChanged)

public:
    /// The one instance, made on first use; owned by the application, never by the QML engine.
    static AppState* instance();
    static AppState* create(QQmlEngine*, QJSEngine*);

    /// The live container. Reading it before start-up placed one is a programming error.
    const std::shared_ptr<AppServices>& services() const;
    /// Places a container and builds the stores over it; the previous stores go.
    void setServices(std::shared_ptr<AppServices> services);

    /// Switches between the person's own workspace and the demo one: builds the new container over the same
    /// data folder, writes "mode.json", stops the old browser bridge, starts the new container's bridge and
    /// sync, places it (every store starts afresh) and disposes the old one. Asking for the workspace that
    /// is live, or while a switch runs, does nothing. A switch that fails on the way leaves the old
    /// workspace running, disposes what it built and says why in `switchError`.
    QCoro::Task<void> switchWorkspace(bool demo);
    Q_INVOKABLE void setDemo(bool demo);

    /// Asks the keychain again whether it answers (the banner's "Check again").
    Q_INVOKABLE void checkKeychain();

    bool ready() const { return m_services != nullptr; }
    bool switching() const { return m_switching; }
    const QString& switchError() const { return m_switchError; }
    bool demo() const;
    SettingsNotifier* settings() const { return m_settings; }
    AccountStore* accountStore() const { return m_accountStore; }
    AccountListModel* accounts() const { return m_accounts; }
    PostStore* postStore() const { return m_postStore; }
    PostListModel* posts() const { return m_posts; }
    ActivePublishingNotifier* activePublishing() const { return m_activePublishing; }
    PublishProgressNotifier* publishProgress() const { return m_publishProgress; }
    PublishRunNotifier* publishRun() const { return m_publishRun; }
    PublishSheetOpenNotifier* publishSheetOpen() const { return m_publishSheetOpen; }
    RefreshTick* refreshTick() const { return m_refreshTick; }
    /// The run sessions of the workspace and the latest surface state.
    PublishSurfaceNotifier* publishSurface() const { return m_publishSurface; }
    /// The workspace's one owner of the publish host.
    const std::shared_ptr<PublishRunKeeper>& publishRunKeeper() const { return m_publishRunKeeper; }
    PublishKeepAliveRefused* publishKeepAliveRefused() const { return m_publishKeepAliveRefused; }
    KeychainAvailability* keychain() const;
    ComposerNotifier* composer() const { return m_composer; }
    ComposerPreviewsNotifier* composerPreviews() const { return m_composerPreviews; }
    /// What the composer learns of its videos and GIFs (probes, animations, preview frames); none between
    /// workspaces.
    ComposerMediaProviders* composerMedia() const { return m_composerMedia; }
    AppRouter* router() const { return m_router; }
    NavHistory* navHistory() const { return m_navHistory; }
    SignInWatch* signIn() const { return m_signIn; }
    ReconnectingNotifier* reconnecting() const { return m_reconnecting; }
    NotificationAccessNotifier* notificationAccess() const { return m_notificationAccess; }
    /// The check for a newer release; armed for its automatic check when the workspace is placed.
    UpdateCheckNotifier* updateCheck() const { return m_updateCheck; }
    /// What the accounts screens do to the workspace's accounts; none before start-up placed a workspace.
    AccountOperations* accountOperations() const { return m_accountOperations.get(); }
    /// What the post screens read of the workspace; none before start-up placed a workspace.
    PostReading* postReading() const { return m_postReading.get(); }
    /// What the settings screen, its rows and the window ask of the workspace; none before start-up.
    SettingsOperations* settingsOperations() const { return m_settingsOperations; }
    /// What moving to another device asks of the workspace; none before start-up.
    DeviceMove* deviceMove() const { return m_deviceMove; }
    /// What the media host settings ask of the workspace; none before start-up.
    MediaHostSetup* mediaHostSetup() const { return m_mediaHostSetup; }
    /// What the sync settings ask of the workspace; none before start-up.
    SyncSetup* syncSetup() const { return m_syncSetup; }
    /// The compose screen's operations; none before start-up placed a workspace.
    PostWriting* postWriting() const { return m_postWriting; }
    ComposerFiles* composerFiles() const { return m_composerFiles; }
    FontLibrary* fonts() const { return m_fonts; }
    MediaImport* mediaImport() const { return m_mediaImport; }
    DocumentThreadImport* documentImport() const { return m_documentImport; }
    /// Keeps the post being written on disk; none in demo mode.
    ComposerDraftKeeper* draftKeeper() const { return m_draftKeeper; }
    /// The actions on posts of the current workspace; a new one after every switch.
    const std::shared_ptr<PostActions>& postActions() const { return m_postActions; }
    /// Publishes the workspace's scheduled posts once started (by the shell); a new one, idle, with every
    /// new container.
    AppScheduler* scheduler() const { return m_scheduler; }

    // What the screens read of the live workspace beside its stores; none before start-up placed one.
    /// The data folder.
    std::shared_ptr<AppStorage> storage() const;
    /// The workspace's adapters.
    std::shared_ptr<AdapterRegistry> registry() const;
    /// The workspace's media files.
    std::shared_ptr<MediaLibrary> mediaLibrary() const;
    /// The stored sign-in statuses.
    std::shared_ptr<SignInStatusStore> signInStatusStore() const;
    /// The stored posts as the workspace reads them.
    std::shared_ptr<PostRepository> storedPosts() const;
    /// The stored accounts as the workspace reads them.
    std::shared_ptr<AccountRepository> storedAccounts() const;
    /// The keychain-backed store of the accounts' secrets.
    std::shared_ptr<SecretStore> secrets() const;
    /// The networks' posting limits as the workspace counts them.
    std::shared_ptr<QuotaTracker> quota() const;
    /// The workspace's time; the system's before start-up.
    DateTime now() const;
    /// The workspace's clock itself, for what reads the time again later; the system's before start-up.
    Clock clock() const;
    /// The cloud sync; none before start-up or when the workspace has none.
    std::shared_ptr<CloudSync> cloudSync() const;
    /// Whether the browser extension finishes hand-offs to `account` by itself, as the workspace was built.
    bool automaticHandoffApplies(const ConnectedAccount& account, const QList<ConnectedAccount>& accounts) const;
    /// Lets the reads and maintenance held for the first frame through, then, once the workspace's
    /// services have started, the scheduler.
    QCoro::Task<void> startWorkspace();
    /// The window's first page is drawn: starts the services a start held for it (the browser bridge, cloud
    /// sync, the keychain check), once.
    void firstPageShown();

Q_SIGNALS:
    void servicesChanged();
    void switchingChanged();
    void switchErrorChanged();
    /// The workspace's scheduler kept a result for the "While you were away" prompt.
    void resultsRemembered();

private:
    explicit AppState(QObject* parent = nullptr)
        : QObject(parent)
        , m_reconnecting(new ReconnectingNotifier(this))
    { }
    void dropStores();
    void setSwitching(bool switching);
    void setSwitchError(QString error);

    std::shared_ptr<AppServices> m_services;
    bool m_switching = false;
    QString m_switchError;
    // The stores of the current container, children of a scope object that goes with the container.
    QPointer<QObject> m_scope;
    SettingsNotifier* m_settings = nullptr;
    NotificationAccessNotifier* m_notificationAccess = nullptr;
    UpdateCheckNotifier* m_updateCheck = nullptr;
    SettingsOperations* m_settingsOperations = nullptr;
    DeviceMove* m_deviceMove = nullptr;
    MediaHostSetup* m_mediaHostSetup = nullptr;
    SyncSetup* m_syncSetup = nullptr;
    PostWriting* m_postWriting = nullptr;
    ComposerFiles* m_composerFiles = nullptr;
    FontLibrary* m_fonts = nullptr;
    MediaImport* m_mediaImport = nullptr;
    DocumentThreadImport* m_documentImport = nullptr;
    AccountStore* m_accountStore = nullptr;
    AccountListModel* m_accounts = nullptr;
    PostStore* m_postStore = nullptr;
    PostListModel* m_posts = nullptr;
    ActivePublishingNotifier* m_activePublishing = nullptr;
    PublishProgressNotifier* m_publishProgress = nullptr;
    PublishRunNotifier* m_publishRun = nullptr;
    PublishSheetOpenNotifier* m_publishSheetOpen = nullptr;
    RefreshTick* m_refreshTick = nullptr;
    std::shared_ptr<PublishRunKeeper> m_publishRunKeeper;
    PublishKeepAliveRefused* m_publishKeepAliveRefused = nullptr;
    PublishSurfaceNotifier* m_publishSurface = nullptr;
    ComposerNotifier* m_composer = nullptr;
    ComposerMediaProviders* m_composerMedia = nullptr;
    ComposerPreviewsNotifier* m_composerPreviews = nullptr;
    ComposerDraftKeeper* m_draftKeeper = nullptr;
    AppRouter* m_router = nullptr;
    NavHistory* m_navHistory = nullptr;
    SignInWatch* m_signIn = nullptr;
    ReconnectingNotifier* m_reconnecting = nullptr;
    std::shared_ptr<PostActions> m_postActions;
    AppScheduler* m_scheduler = nullptr;
    std::shared_ptr<AccountOperations> m_accountOperations;
    std::shared_ptr<PostReading> m_postReading;
};

} // namespace pelmora
