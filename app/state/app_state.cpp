/*
 * Holds the one application-wide object that QML and C++ share, and rebuilds everything that hangs
 * on the current service container whenever that container is replaced. Placing a container first
 * drops the old set of stores, then builds the new one under a single scope object, in dependency
 * order, and announces it at the end. Switching between the demo and the person's own workspace
 * builds the second container beside the running one and swaps them only when that has succeeded.
 * Coroutines started here hold their container strongly, while callbacks kept by the stores hold
 * it weakly, so that a replaced workspace can go.
 */
#include "state/app_state.h"

#include "state/results/unseen_results.h"

#include <QRandomGenerator>

#include "documents/pdf_reader.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/io_browser_bridge.h"
#include "platform/platform_facts.h"
#include "platform/secure_secret_store.h"
#include "platform/video_compositor.h"
#include "state/account_store.h"
#include "state/actions/automatic_handoff.h"
#include "state/actions/post_action_wiring.h"
#include "state/app_services.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_media_facts.h"
#include "state/composer/composer_wiring.h"
#include "state/post_store.h"
#include "state/refresh_tick.h"
#include "state/run/publish_run_state.h"
#include "state/run/publish_run_wiring.h"
#include "state/scheduler/app_scheduler.h"
#include "state/settings_notifier.h"
#include "state/workspace_mode.h"
#include "util/exceptions.h"

#include <QJSEngine>

#include <stdexcept>

namespace pelmora {

AppState* AppState::instance()
{
    // Created at the first call and never deleted, so pointers to it stay valid until the process
    // ends.
    static AppState* state = new AppState;
    return state;
}

AppState* AppState::create(QQmlEngine*, QJSEngine*)
{
    auto* state = instance();
    // Without this the QML engine could take ownership of the object its factory returns and
    // delete it along with itself, although C++ code still uses the same instance.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

const std::shared_ptr<AppServices>& AppState::services() const
{
    // Throws instead of returning an empty pointer, so callers may use the result unchecked. The
    // accessors further down return null or a default in the same situation.
    if (!m_services)
        throw std::logic_error("The service container is read before start-up placed one");
    return m_services;
}

KeychainAvailability* AppState::keychain() const
{
    return &SecureSecretStore::availability();
}

namespace {

// The workspace's notification access, over the host's channel or the desktop's notification server.
NotificationAccessNotifier* makeNotificationAccess(
    const std::shared_ptr<AppServices>& services, SettingsNotifier* settings, QObject* scope)
{
    NotificationAccessSetup setup;
    setup.platform = platformNotificationAccess(services->notifications());
    setup.demo = services->demo();
    // The callbacks may run after the settings holder is deleted with its workspace. The guarded
    // pointer is then null: reading gives default settings, and updating does nothing.
    const QPointer<SettingsNotifier> holder(settings);
    setup.settings = [holder] { return holder ? holder->settings() : AppSettings(); };
    setup.update = [holder](std::function<AppSettings(const AppSettings&)> change) -> QCoro::Task<void> {
        if (!holder)
            co_return;
        SettingsNotifier::Change wanted = std::move(change);
        co_await holder->update(std::move(wanted));
    };
    setup.clock = services->clock();
    // Held weakly, since the notifier must not keep a replaced container alive.
    const std::weak_ptr<AppServices> weak = services;
    setup.lastResultAt = [weak]() -> QCoro::Task<std::optional<DateTime>> {
        const auto container = weak.lock();
        // Without a container or its storage there is no time to report, which the caller gets as
        // an empty optional, not as an error.
        if (!container || !container->storage())
            co_return std::nullopt;
        UnseenResults unseen(container->storage());
        const UnseenResultsFile file = co_await unseen.read();
        co_return file.lastAt;
    };
    return new NotificationAccessNotifier(std::move(setup), scope);
}

// The workspace's update check over the feed of the build's site.
UpdateCheckNotifier* makeUpdateCheck(
    const std::shared_ptr<AppServices>& services, SettingsNotifier* settings, QObject* scope)
{
    UpdateCheckSetup setup;
    setup.demo = services->demo();
    setup.available = updateChecksAvailable();
    const QPointer<SettingsNotifier> holder(settings);
    setup.settings = [holder] { return holder ? holder->settings() : AppSettings(); };
    setup.update = [holder](std::function<AppSettings(const AppSettings&)> change) -> QCoro::Task<void> {
        if (!holder)
            co_return;
        SettingsNotifier::Change wanted = std::move(change);
        co_await holder->update(std::move(wanted));
    };
    setup.clock = services->clock();
    setup.delay = UpdateCheckNotifier::workspaceDelay();
    // The address is worked out at each fetch and nothing is captured, so the request depends
    // neither on the container nor on the settings holder.
    setup.fetch = []() -> QCoro::Task<LatestRelease> {
        const QUrl feed = updateFeedAddress(updateSite());
        co_return co_await fetchLatestRelease(feed);
    };
    // The upper bound is exclusive: the result lies between 0 and 6600.
    setup.spread = [] { return static_cast<int>(QRandomGenerator::global()->bounded(6601)); };
    return new UpdateCheckNotifier(std::move(setup), scope);
}

} // namespace

// Lets go of everything built for the current workspace. The stores are children of one scope
// object, so deleting that deletes them; the pointers are cleared at once, so nobody reaches an
// object that only waits for deletion.
void AppState::dropStores()
{
    // Deferred to the event loop, because this can run inside a signal or call from one of the
    // very objects being dropped.
    if (m_scope)
        m_scope->deleteLater();
    m_scope = nullptr;
    m_settings = nullptr;
    m_notificationAccess = nullptr;
    // The automatic check goes with its workspace, before the scope's deferred deletion.
    if (m_updateCheck)
        m_updateCheck->dispose();
    m_updateCheck = nullptr;
    m_settingsOperations = nullptr;
    m_deviceMove = nullptr;
    m_mediaHostSetup = nullptr;
    m_syncSetup = nullptr;
    m_postWriting = nullptr;
    m_composerFiles = nullptr;
    m_fonts = nullptr;
    m_mediaImport = nullptr;
    m_documentImport = nullptr;
    m_accountStore = nullptr;
    m_accounts = nullptr;
    m_postStore = nullptr;
    m_posts = nullptr;
    m_activePublishing = nullptr;
    m_publishProgress = nullptr;
    m_publishRun = nullptr;
    m_publishSheetOpen = nullptr;
    m_refreshTick = nullptr;
    m_signIn = nullptr;
    // The keeper goes with its workspace: it stops listening to the host and disposes it.
    if (m_publishRunKeeper)
        m_publishRunKeeper->dispose();
    // Held by shared pointer and not owned by the scope, so it is released by hand, as are the
    // post actions, account operations and post reading below. Other holders, such as the publish
    // surface, may keep it a little longer.
    m_publishRunKeeper.reset();
    m_publishKeepAliveRefused = nullptr;
    m_publishSurface = nullptr;
    m_composer = nullptr;
    m_composerMedia = nullptr;
    m_composerPreviews = nullptr;
    m_draftKeeper = nullptr;
    // Disposed now, as its deletion waits for the event loop and it would otherwise stay active
    // over a router that is being dropped.
    if (m_navHistory)
        m_navHistory->dispose();
    m_router = nullptr;
    m_navHistory = nullptr;
    m_postActions.reset();
    m_scheduler = nullptr;
    m_accountOperations.reset();
    m_postReading.reset();
}

// Replaces the workspace: drops the old stores, builds the new ones and announces the change. A
// null container is allowed and leaves every store empty.
void AppState::setServices(std::shared_ptr<AppServices> services)
{
    // Placing the same container again keeps the stores and their state, and emits nothing.
    if (services == m_services)
        return;
    // Comes before the assignment, so the old stores are shut down while this object still holds
    // the container they were built on.
    dropStores();
    m_services = std::move(services);
    if (m_services) {
        // A new scope for each container: deleting one workspace's scope cannot touch the stores
        // of the next.
        auto* scope = new QObject(this);
        m_scope = scope;
        m_composerFiles = composerFilesOver(m_services, scope);
        m_fonts = fontLibraryOver(m_services, scope);
        m_mediaImport = new MediaImport(m_services->mediaLibrary(), scope);
        const std::weak_ptr<AppServices> weak = m_services;
        // This lambda is no coroutine, as it uses a plain return. The exception for a lost
        // container therefore leaves at the call itself, not at the await, and the save is not
        // mistaken for a success.
        SettingsNotifier::Saver saver = [weak](AppSettings settings) -> QCoro::Task<void> {
            const auto container = weak.lock();
            if (!container)
                throw std::logic_error("Settings are saved after their container was replaced");
            return container->saveSettings(std::move(settings));
        };
        m_settings = new SettingsNotifier(m_services->settings(), std::move(saver), scope);
        // Settings stored without the holder (cloud sync) reach the screens too; the holder's own saves
        // come back equal and change nothing.
        auto* settings = m_settings;
        // Captured raw on purpose of lifetime: the connection belongs to the container, so a
        // shared pointer in it would keep the container alive. Qt drops the connection when either
        // the container or the settings holder is deleted, so the raw pointer is not used after
        // that.
        auto* container = m_services.get();
        connect(container, &AppServices::settingsChanged, settings,
            [settings, container] { settings->adopt(container->settings()); });
        // The desktop keeps the application in the tray or not, as the setting says: from the workspace's
        // own value on, and at each change.
        const auto tellDesktop = [settings] {
            auto telling = desktopIntegration().minimizeToTrayChanged(settings->minimizeToTray());
            Q_UNUSED(telling);
        };
        connect(settings, &SettingsNotifier::minimizeToTrayChanged, settings, tellDesktop);
        // The signal reports later changes only, so the starting value is told by this direct
        // call.
        tellDesktop();
        m_notificationAccess = makeNotificationAccess(m_services, m_settings, scope);
        m_updateCheck = makeUpdateCheck(m_services, m_settings, scope);
        // Connected before the check is scheduled, so a setting changed from then on reaches it.
        connect(m_settings, &SettingsNotifier::settingsChanged, m_updateCheck, &UpdateCheckNotifier::settingsChanged);
        m_updateCheck->schedule();
        // The account and post stores come before the composer, its previews and the scheduler,
        // which are built from them or work beside them; moving them down would hand null pointers
        // on.
        m_accountStore = new AccountStore(m_services->accounts(), defaultDelay(), scope);
        m_accounts = new AccountListModel(m_accountStore, scope);
        m_postStore = new PostStore(m_services->posts(), defaultDelay(), &m_services->posts()->changes(), scope);
        m_posts = new PostListModel(m_postStore, PostView::all, scope);
        m_activePublishing = new ActivePublishingNotifier(scope);
        m_publishProgress = new PublishProgressNotifier(m_services->clock(), m_services->options().publishDelay, scope);
        m_publishRun = new PublishRunNotifier(scope);
        m_publishSheetOpen = new PublishSheetOpenNotifier(scope);
        m_refreshTick = new RefreshTick(scope);
        m_publishKeepAliveRefused = new PublishKeepAliveRefused(scope);
        // The keeper takes the active-publishing, run and refusal objects as plain pointers, so
        // these must exist by now. The keeper in turn must exist before the publish surface.
        PublishRunKeeperParts keeperParts;
        keeperParts.channel = hostChannels().publishHost();
        keeperParts.active = m_activePublishing;
        keeperParts.run = m_publishRun;
        keeperParts.refused = m_publishKeepAliveRefused;
        keeperParts.lifecycleState = currentAppLifecycleState;
        m_publishRunKeeper = makePublishRunKeeper(m_services, keeperParts);
        PublishSurfaceNotifierOptions surfaceOptions;
        surfaceOptions.keeper = m_publishRunKeeper;
        surfaceOptions.deadMan = makePublishDeadMan(m_services);
        // Guarded, because a cancel may arrive after the scope has been deleted; it then does
        // nothing.
        const QPointer<ActivePublishingNotifier> active(m_activePublishing);
        const QPointer<PublishRunNotifier> run(m_publishRun);
        surfaceOptions.cancel = [active, run](const QString& postId) {
            if (active && run)
                cancelPublishRun(*active, *run, postId);
        };
        surfaceOptions.environment.clock = m_services->clock();
        m_publishSurface = new PublishSurfaceNotifier(std::move(surfaceOptions), scope);
        // No member points to the listener: the scope owns it and deletes it with the rest.
        new PublishWindowListener(m_publishSurface, scope);
        // The composer reads shrinking videos as the device's compositor allows, like publishing does.
        m_composer = makeComposerNotifier(
            m_settings, m_accountStore, m_postStore, m_services->registry(), scope, &VideoCompositor::instance());
        m_composerMedia = makeComposerMedia(m_services, scope, &VideoCompositor::instance());
        m_composerPreviews = makeComposerPreviews(
            m_composer, m_settings, m_accountStore, m_services, scope, &VideoCompositor::instance(), m_composerMedia);
        // PDF files are read by the PDF engine's reader, on its worker.
        const PdfDocumentReader readPdfFile = [](QByteArray bytes, DocumentProgress progress) {
            return readPdf(std::move(bytes), std::move(progress));
        };
        m_documentImport = new DocumentThreadImport(m_services->mediaLibrary(), m_composer, readPdfFile, scope);
        // The previews are asked at each call, so the targets follow what the composer shows at
        // that moment and not what it showed when this was set up. With the previews gone the list
        // is empty.
        m_documentImport->setPartTargets([previews = QPointer<ComposerPreviewsNotifier>(m_composerPreviews)] {
            return previews ? documentPartTargets(previews->previews()) : QList<DocumentPartTarget>();
        });
        m_signIn = new SignInWatch(
            m_services->signInStatusStore(), m_services->signInWarningStore(), m_services->clock(), {}, scope);
        m_router = new AppRouter(scope);
        m_navHistory = new NavHistory(m_router, m_router->modalWatch(), Logger(QStringLiteral("nav")), scope);
        AppSchedulerSetup scheduling;
        scheduling.services = m_services;
        scheduling.active = m_activePublishing;
        scheduling.progress = m_publishProgress;
        m_scheduler = new AppScheduler(std::move(scheduling), scope);
        // The scheduler's signal is passed on as this object's own, so listeners stay connected to
        // one object across workspace changes.
        connect(m_scheduler, &AppScheduler::resultsRemembered, this, &AppState::resultsRemembered);
        // In the demo the keeper stays null, and null is what the post actions and settings
        // operations below receive.
        if (!m_services->demo())
            m_draftKeeper = new ComposerDraftKeeper(
                m_services->storage(), m_composer, defaultDelay(), m_services->clock(), scope);
        // Built late, since it collects the composer, draft keeper, scheduler, run keeper and
        // surface, all of which must be in place. Post reading and post writing follow because
        // they take the finished actions.
        PostActionsSetup actions;
        actions.services = m_services;
        actions.composer = m_composer;
        actions.draftKeeper = m_draftKeeper;
        actions.active = m_activePublishing;
        actions.progress = m_publishProgress;
        actions.run = m_publishRun;
        actions.scheduleClock = m_services->clock();
        actions.seams = std::make_shared<AppPostActionCollaborators>(
            m_services, m_publishRunKeeper, m_publishSurface, m_scheduler, m_publishSheetOpen);
        m_postActions = PostActions::create(std::move(actions));
        m_accountOperations = accountOperationsOver(m_services);
        m_postReading = postReadingOver(m_services, m_postActions);
        m_settingsOperations = new SettingsOperations(m_services, scope);
        m_settingsOperations->setScheduling(m_scheduler, m_draftKeeper);
        m_deviceMove = new DeviceMove(m_services, scope);
        m_mediaHostSetup = new MediaHostSetup(m_services, scope);
        m_syncSetup = new SyncSetup(m_services, scope);
        m_postWriting = postWritingOver(m_services, m_postActions, scope);
    }
    // Emitted last, so a listener that reads the stores finds the complete new set, or none at all
    // after a null container.
    Q_EMIT servicesChanged();
}

namespace {
QCoro::Task<void> verifyKeychain()
{
    try {
        co_await SecureSecretStore::verifyAvailable();
    } catch (...) {
        // The availability object holds what the person needs to know.
    }
}
} // namespace

void AppState::setSwitching(bool switching)
{
    // An unchanged value emits nothing, so QML bindings are not evaluated again without need.
    if (m_switching == switching)
        return;
    m_switching = switching;
    Q_EMIT switchingChanged();
}

void AppState::setSwitchError(QString error)
{
    if (m_switchError == error)
        return;
    m_switchError = std::move(error);
    Q_EMIT switchErrorChanged();
}

namespace {
// Starts a container's services without letting a failure out: the error is logged and the
// workspace stays open. The parameter is a copy of the shared pointer, which keeps the container
// alive until the coroutine ends.
QCoro::Task<void> startServices(std::shared_ptr<AppServices> services)
{
    try {
        co_await services->startServices();
        // The person's own workspace keeps its sign-ins in the keychain: say at once if it cannot.
        if (!services->demo())
            co_await SecureSecretStore::verifyAvailable();
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not start the workspace's services: ") + exceptionMessage(std::current_exception()));
    }
}
} // namespace

// Builds the other workspace, records the mode on disk, then swaps. Until the swap the old
// container stays in place, so a failure at any earlier step leaves the person where they were,
// with an error text to read.
QCoro::Task<void> AppState::switchWorkspace(bool demo)
{
    // Nothing happens before start-up, when the wanted workspace is already open, or while another
    // switch is under way. The last case matters because the waits below let the event loop
    // deliver a second request.
    if (!m_services || m_switching || m_services->demo() == demo)
        co_return;
    // This object is used again only after waits, so it is reached through a guarded pointer from
    // here on.
    QPointer<AppState> self(this);
    const auto old = m_services;
    setSwitching(true);
    bool failed = false;
    QString failure;
    std::shared_ptr<AppServices> fresh;
    // Tells the failure path whether the document on disk already names the new workspace and has
    // to be written back.
    bool modeWritten = false;
    const auto storage = old->storage();
    try {
        // Over the same data folder, keychain and notifications as the workspace it replaces.
        auto building = old->buildAnother(demo);
        fresh = co_await std::move(building);
        const QString name = modeDocumentName;
        const auto document = modeDocument(demo);
        // Written only after the new container exists, so a failed build leaves the document as it
        // was. The old bridge is stopped later still and keeps running if the build or this write
        // fails.
        co_await storage->writeJson(name, document);
        modeWritten = true;
        if (const auto bridge = old->browserBridge())
            bridge->stop();
    } catch (...) {
        // The old workspace runs on untouched; what was built for the new one goes.
        const QString reason = exceptionMessage(std::current_exception());
        if (fresh)
            fresh->dispose();
        // The outcome is carried out in variables, because C++ does not allow co_await inside a
        // catch block and putting the mode back needs one.
        failed = true;
        failure = reason;
    }
    if (failed) {
        // The next start must open the workspace that is still running, not the one that never came.
        if (modeWritten) {
            try {
                const QString name = modeDocumentName;
                // The check at the top ensures that the old workspace has the opposite mode: after
                // a failed switch to the demo, demo is true and false is written back.
                const auto document = modeDocument(!demo);
                co_await storage->writeJson(name, document);
            } catch (...) {
                // Only logged, so the person is shown the reason the switch failed and not this
                // second error.
                debugPrint(
                    QStringLiteral("Could not put back mode.json: ") + exceptionMessage(std::current_exception()));
            }
        }
        const QString reason = failure;
        if (self) {
            self->setSwitching(false);
            self->setSwitchError(demo ? QStringLiteral("Could not open the demo workspace: ") + reason
                                      : QStringLiteral("Could not go back to your workspace: ") + reason);
        }
        co_return;
    }
    // With this object gone nobody would take over the new container, so it is disposed here.
    if (!self) {
        fresh->dispose();
        co_return;
    }
    // Not awaited: the services start alongside the swap, and slow ones do not hold up the new
    // screens. The coroutine keeps its own pointer to the container.
    auto starting = startServices(fresh);
    Q_UNUSED(starting);
    self->setSwitchError(QString());
    // Drops the stores built on the old container and announces the new ones while switching is
    // still true, so listeners to servicesChanged can tell that a switch is in progress.
    self->setServices(fresh);
    self->setSwitching(false);
    // Comes last, once no store of this object is built on the old container any more.
    old->dispose();
}

void AppState::setDemo(bool demo)
{
    // The task is dropped, which does not cancel it. Callers learn the outcome from the switching
    // and switch error signals.
    auto switching = switchWorkspace(demo);
    Q_UNUSED(switching);
}

void AppState::checkKeychain()
{
    auto checking = verifyKeychain();
    Q_UNUSED(checking);
}

bool AppState::demo() const
{
    return m_services && m_services->demo();
}

// Null until a container is placed, like the other pointer accessors below; callers have to check.
std::shared_ptr<AppStorage> AppState::storage() const
{
    return m_services ? m_services->storage() : nullptr;
}

std::shared_ptr<AdapterRegistry> AppState::registry() const
{
    return m_services ? m_services->registry() : nullptr;
}

std::shared_ptr<MediaLibrary> AppState::mediaLibrary() const
{
    return m_services ? m_services->mediaLibrary() : nullptr;
}

std::shared_ptr<SignInStatusStore> AppState::signInStatusStore() const
{
    return m_services ? m_services->signInStatusStore() : nullptr;
}

std::shared_ptr<PostRepository> AppState::storedPosts() const
{
    return m_services ? m_services->posts() : nullptr;
}

std::shared_ptr<AccountRepository> AppState::storedAccounts() const
{
    return m_services ? m_services->accounts() : nullptr;
}

std::shared_ptr<SecretStore> AppState::secrets() const
{
    return m_services ? m_services->secrets() : nullptr;
}

std::shared_ptr<QuotaTracker> AppState::quota() const
{
    return m_services ? m_services->quota() : nullptr;
}

DateTime AppState::now() const
{
    // The first call fetches the clock, the second asks it for the time.
    return clock()();
}

// Falls back to the system clock, so the time can be asked for before any container is placed.
Clock AppState::clock() const
{
    return m_services ? m_services->clock() : Clock(systemClock);
}

std::shared_ptr<CloudSync> AppState::cloudSync() const
{
    return m_services ? m_services->cloudSync() : nullptr;
}

bool AppState::automaticHandoffApplies(const ConnectedAccount& account, const QList<ConnectedAccount>& accounts) const
{
    // False without a container; the check comes first because the other arguments are read from
    // it.
    return m_services
        && automaticPostingAppliesTo(m_services->extensionFillsHandoffs(), m_services->settings(), account, accounts);
}

QCoro::Task<void> AppState::startWorkspace()
{
    // Held before the wait: a switch meanwhile starts its own workspace, not this one's scheduler.
    const std::shared_ptr<AppServices> services = m_services;
    // Guarded because a switch during the waits deletes this scheduler with its scope. The pointer
    // is then null and nothing is started.
    const QPointer<AppScheduler> scheduler = m_scheduler;
    if (services) {
        // The held start-up is released first and only then waited for; in the other order the
        // wait could depend on a start that nobody had let go.
        auto releasing = services->releaseStartup();
        co_await std::move(releasing);
        // A post due now goes out once cloud sync can tell whether another device holds it.
        auto starting = services->servicesStarted();
        co_await std::move(starting);
    }
    // Reached without any wait when there is no container, in which case there is no scheduler
    // either.
    if (scheduler)
        scheduler->start();
}

void AppState::firstPageShown()
{
    const std::shared_ptr<AppServices> services = m_services;
    // Starts the services only if the container reports them as held; otherwise a page shown later
    // does not start them from here.
    if (!services || !services->servicesHeld())
        return;
    auto starting = startServices(services);
    Q_UNUSED(starting);
}

} // namespace pelmora

#include "moc_app_state.cpp"
#include "moc_refresh_tick.cpp"
