#pragma once

#include "adapters/adapter_context.h"
#include "adapters/adapter_registry.h"
#include "data_folder/data_folder_lifecycle.h"
#include "media/font_catalog.h"
#include "media_hosts/media_host.h"
#include "publish/handoff_launcher.h"
#include "publish/publish_engine.h"
#include "publish/publish_journal.h"
#include "quota/quota_tracker.h"
#include "settings/app_settings.h"
#include "signin/account_reconnector.h"
#include "signin/sign_in_status.h"
#include "signin/sign_in_status_tracker.h"
#include "signin/sign_in_warning_service.h"
#include "signin/sign_in_warnings.h"
#include "state/media_host_problem.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "util/clock.h"
#include "util/completion.h"
#include "util/date_time.h"
#include "util/delay.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class AppStorage;
class AuthBroker;
class IoBrowserBridge;
class CloudSync;
class DesktopAuthSession;
class FontDownloadsNotifier;
class MediaLibrary;
class NotificationService;
class PelmoraHttp;
class PublishRunner;

/// Shows hand-offs to the person through the user-interface bridge: deferred without a note when no
/// screen can show the sheet (as in the background); a skip is recorded so that the run can apply it.
class AppHandoffLauncher final : public HandoffLauncher {
public:
    using SkipRecorder = std::function<void(const QString& postId, const QString& accountId)>;
    explicit AppHandoffLauncher(SkipRecorder recordSkip)
        : m_recordSkip(std::move(recordSkip))
    { }

    QCoro::Task<HandoffResult> launch(
        HandoffPlan plan, ConnectedAccount account, Post post, PostVariant variant) override;

private:
    SkipRecorder m_recordSkip;
};

/// The posts, passed through to one inner repository, except that deleting a post also withdraws its
/// notifications.
class NotificationCancellingPostRepository final : public PostRepository {
public:
    NotificationCancellingPostRepository(
        std::shared_ptr<PostRepository> inner, std::shared_ptr<NotificationService> notifications);

    const std::shared_ptr<PostRepository>& inner() const { return m_inner; }
    /// Holds every call until `open` completes: a start that shows its window before any post is read.
    void holdUntil(std::shared_ptr<Completion> open) { m_open = std::move(open); }

    QCoro::Task<QList<PostPtr>> all() override;
    QCoro::Task<PostListing> listing(std::optional<quint64> since) override;
    QCoro::Task<PostPtr> get(const QString& id) override;
    QCoro::Task<void> upsert(PostPtr post) override;
    QCoro::Task<void> delete_(const QString& id) override;
    QCoro::Task<PostPtr> update(QString id, PostUpdate change) override;
    QCoro::Task<QList<PostChange>> changeMany(PostBatch decide) override;
    QCoro::Task<QList<PostPtr>> due(DateTime now) override;
    QCoro::Task<void> reload() override;
    ChangeStream& changes() override { return m_inner->changes(); }

private:
    std::shared_ptr<PostRepository> m_inner;
    std::shared_ptr<NotificationService> m_notifications;
    std::shared_ptr<Completion> m_open;
};

/// What a caller of `AppServices::create` may hand in instead of the platform's own; all may be left out.
struct AppServicesOptions {
    /// The data folder; none: the application's own (`openAppStorage`).
    std::shared_ptr<AppStorage> storage {};
    /// The keychain of the normal workspace; none: the platform keychain.
    std::shared_ptr<SecretStore> keychain {};
    /// The built-in adapters; none: every built-in adapter.
    std::shared_ptr<AdapterRegistry> registry {};
    /// Local notifications; none: the process's notification service.
    std::shared_ptr<NotificationService> notifications {};
    /// Opens an address in the system browser; none: the desktop's URL opener. Tests hand in their own so
    /// that a sign-in never opens a browser.
    std::function<QCoro::Task<void>(QUrl address)> openExternalUrl {};
    Clock clock = systemClock;
    /// The waits of publishing runs (the keychain's time limit, the pauses between renewal tries, the
    /// journal's heartbeat); none: the platform's timers. Tests hand in virtual time.
    Delay publishDelay {};
    /// Stands between the container and its posts store; none: the store itself. Tests count with it.
    std::function<std::shared_ptr<PostRepository>(std::shared_ptr<PostRepository>)> wrapPosts {};
    /// The font service's addresses; none: the service's own hosts. Tests point them at a local server.
    std::optional<FontEndpoints> fontEndpoints {};
    /// The ports the browser bridge may listen on, tried in order; none: the ports the extension looks on.
    std::optional<QList<quint16>> browserBridgePorts {};
};

/// The service container: owns every long-lived service (stores, trackers, the HTTP client, the media
/// library, the sign-in broker, the browser bridge, cloud sync, the media host) and offers the operations
/// that need several of them. The composition root (app/main) builds and wires it in `create`, the one
/// member defined there; nothing below it calls `create`. Start-up builds one; each background entry point
/// builds its own over the real stores; the demo switch builds a replacement through `buildAnother`. Main
/// thread only.
class AppServices : public QObject, public std::enable_shared_from_this<AppServices> {
    Q_OBJECT

public:
    using Options = AppServicesOptions;

    static inline const QString defaultInterruptedMessage = DataFolderLifecycle::defaultInterruptedMessage;
    static inline const QString settingsDocument = QStringLiteral("settings.json");

    /// Builds the container over demo stores (`demo`) or over the documents of the data folder.
    /// Failures of reading the settings, of the stores and of the demo seeding reach the caller. Defined
    /// by the composition root (app/main).
    static QCoro::Task<std::shared_ptr<AppServices>> create(bool demo, Options options = {});
    ~AppServices() override;

    /// Builds a container as this one was built, with the same options (data folder, keychain,
    /// notifications), over demo stores or the person's own: the workspace switch.
    QCoro::Task<std::shared_ptr<AppServices>> buildAnother(bool demo) const;

    const std::shared_ptr<AppStorage>& storage() const { return m_storage; }
    const std::shared_ptr<AccountRepository>& accounts() const { return m_accounts; }
    const std::shared_ptr<NotificationCancellingPostRepository>& posts() const { return m_posts; }
    const std::shared_ptr<PublishJournal>& journal() const { return m_journal; }
    const std::shared_ptr<SignInStatusStore>& signInStatusStore() const { return m_signInStatusStore; }
    const std::shared_ptr<SignInStatusTracker>& signInTracker() const { return m_signInTracker; }
    const std::shared_ptr<SignInWarningStore>& signInWarningStore() const { return m_signInWarningStore; }
    const std::shared_ptr<SignInWarningService>& signInWarnings() const { return m_signInWarnings; }
    /// Where the sign-in warnings go: local notifications, or nowhere in the demo.
    const std::shared_ptr<SignInWarningSink>& signInWarningSink() const { return m_signInSink; }
    /// The store every user of secrets gets: writes and deletes also update the sign-in statuses.
    const std::shared_ptr<SecretStore>& secrets() const { return m_secrets; }
    const std::shared_ptr<AdapterRegistry>& registry() const { return m_registry; }
    const std::shared_ptr<PelmoraHttp>& http() const { return m_http; }
    const std::shared_ptr<MediaLibrary>& mediaLibrary() const { return m_mediaLibrary; }
    const std::shared_ptr<AuthBroker>& authBroker() const { return m_authBroker; }
    /// The browser step of the sign-ins: addresses of the application's scheme handed to this process go
    /// to its `deliver`.
    const std::shared_ptr<DesktopAuthSession>& authSession() const { return m_authSession; }
    const std::shared_ptr<AppHandoffLauncher>& handoffLauncher() const { return m_handoffLauncher; }
    const std::shared_ptr<QuotaTracker>& quota() const { return m_quota; }
    const std::shared_ptr<QuotaRepository>& quotaRepository() const { return m_quotaRepository; }
    /// The local server the browser extension pairs with and fetches hand-off jobs from; it listens only
    /// outside demo mode, once started, while the setting "browserExtension" is on.
    const std::shared_ptr<IoBrowserBridge>& browserBridge() const { return m_browserBridge; }
    const std::shared_ptr<NotificationService>& notifications() const { return m_notifications; }
    const std::shared_ptr<CloudSync>& cloudSync() const { return m_cloudSync; }
    /// The font downloads of the font screens (list, previews, installs, consent).
    const std::shared_ptr<FontDownloadsNotifier>& fontDownloads() const { return m_fontDownloads; }
    /// Builds the font downloads over this container's data folder, HTTP client, clock and settings, and
    /// registers the imported and installed fonts in the background (counted by `backgroundWorkEnded`).
    /// Called once by the composition root.
    void wireFontDownloads();
    bool browserBridgeStarted() const { return m_browserBridgeStarted; }
    bool disposed() const { return m_disposed; }
    bool demo() const { return m_demo; }
    const Clock& clock() const { return m_clock; }
    /// What the container was built with, for building another over the same folder.
    const AppServicesOptions& options() const { return m_options; }

    const AppSettings& settings() const { return m_settings; }
    const MediaHostPtr& mediaHost() const { return m_mediaHost; }
    const std::optional<MediaHostProblem>& mediaHostProblem() const { return m_mediaHostProblem; }
    /// "<postId>|<accountId>" of every hand-off the person chose to skip and that is not applied yet.
    const QSet<QString>& skippedHandoffs() const { return m_skippedHandoffs; }
    QSet<QString>& skippedHandoffs() { return m_skippedHandoffs; }
    /// The data folder's clean-up after runs, over this container's stores.
    const std::shared_ptr<DataFolderLifecycle>& dataFolder() const { return m_dataFolder; }
    const QString& interruptedMessage() const { return m_dataFolder->interruptedMessage(); }
    void setInterruptedMessage(QString message) { m_dataFolder->setInterruptedMessage(std::move(message)); }
    /// Final posts of stopped runs whose saving failed and is still to be retried, by post id.
    QHash<QString, PostPtr>& pendingOutcomes() { return m_dataFolder->pendingOutcomes(); }

    /// The publishing engine of the current settings (its resolver and options), built again only when
    /// the settings or cloud sync change; the media host and the publishing order are read anew whenever
    /// the engine asks.
    std::shared_ptr<PublishEngine> publisher();
    /// The one runner of every publish run (Publish now, retry, the sweep, the background).
    std::shared_ptr<const PublishRunner> publishRunner();
    /// Whether the paired browser extension fills hand-off pages.
    bool extensionFillsHandoffs() const;
    /// A context for connecting an account: no journal; its requests end early when `cancellation`
    /// (if given) is cancelled.
    AdapterContextPtr connectContext(StatusCallback onProgress = {}, CancellationSignalPtr cancellation = {});
    /// A new reconnector on every call.
    std::shared_ptr<AccountReconnector> reconnector();

    /// Makes `settings` the current settings and writes "settings.json" (in demo mode too, keeping the
    /// person's own default targets, publishing order and placements there); rebuilds the
    /// media host when a media-host key changed; brings the browser bridge in line when its setting
    /// changed; outside demo mode tells cloud sync. Failures reach the caller, after the settings changed.
    QCoro::Task<void> saveSettings(AppSettings settings);
    /// Outside demo mode, starts cloud sync (in `background`: without timers, listeners or a first pass).
    QCoro::Task<void> startCloudSync(bool background = false);
    QCoro::Task<void> startBrowserBridge();
    /// Holds the browser bridge and cloud sync for a caller of `startServices` (the window's first page);
    /// `servicesStarted` waits for it.
    void holdServices();
    /// Whether a start is held and not yet begun.
    bool servicesHeld() const { return m_servicesStarted && !m_servicesStarting; }
    /// Starts the browser bridge and cloud sync, each failure printed; once: a second caller waits for the
    /// first start.
    QCoro::Task<void> startServices();
    /// Ends once `startServices` has (at once when nothing holds or starts them): a scheduled post waits for
    /// cloud sync's engine, which tells whether another device holds it.
    QCoro::Task<void> servicesStarted();
    /// Builds the media host again from the settings and the keychain: after a host's secrets changed,
    /// which the settings alone do not show.
    QCoro::Task<void> rebuildMediaHost();

    /// At start-up, a post publishing without a journal entry and unchanged this long is stuck.
    static constexpr std::chrono::seconds stuckPublishingAge = DataFolderLifecycle::stuckPublishingAge;
    /// Media files younger than this are spared by the sweep: they may be about to be referenced.
    static constexpr std::chrono::seconds mediaSweepGrace = DataFolderLifecycle::mediaSweepGrace;

    // The data folder's clean-up (`dataFolder`) with this container's settings and clock.
    /// Settles a run that stopped with `error`: saves the outcome the engine could not save, or fails the
    /// post's unfinished targets; leaves a run alone that another live owner runs. Never throws.
    QCoro::Task<void> concludeStoppedRun(QString postId, std::exception_ptr error);
    /// Saves the outcomes left unsaved, then settles the runs that died (and, at start-up, stuck posts);
    /// gives the number of posts written. Failures of the stores reach the caller; one post that cannot
    /// be settled is printed and the others still are.
    QCoro::Task<int> recoverInterruptedPublishing(RecoveryOptions options = {});
    /// Outside demo mode and with "notifyOnPublish" on, shows the interrupted run's notice and keeps it as
    /// an unseen result. Never throws.
    QCoro::Task<void> announceInterrupted(Post post);
    /// Discards the posts the retention setting lets go (`now`: default the clock's); gives how many.
    QCoro::Task<int> applyRetention(QList<Json> inUse = {}, std::optional<DateTime> now = {});
    /// With "discardOnCompletion", discards the post when it is complete; whether it was.
    QCoro::Task<bool> discardIfComplete(QString postId, QList<Json> inUse = {});
    /// Deletes the posts and their media files that no stored post, "composer.json" or `inUse` names.
    QCoro::Task<void> discardPosts(QList<PostPtr> posts, QList<Json> inUse = {});
    /// Deletes the media files of posts already removed (a run's outcome kept by removing its post).
    QCoro::Task<void> discardRemoved(QList<PostPtr> removed, QList<Json> inUse = {});
    /// Deletes the media folder's files that nothing names and that are older than `grace`; gives how many.
    QCoro::Task<int> deleteUnreferencedMedia(
        std::chrono::microseconds grace = mediaSweepGrace, QList<Json> inUse = {}, std::optional<DateTime> now = {});
    /// Makes the hand-offs the person skipped in this post skipped; the post as stored afterwards.
    QCoro::Task<PostPtr> applySkips(QString postId);

    /// One start-up maintenance step: its name as logged and its operation.
    struct MaintenanceStep {
        QString name;
        std::function<QCoro::Task<void>()> run;
    };
    /// The start-up maintenance steps, in the order they run.
    QList<MaintenanceStep> startupMaintenanceSteps();
    /// Outside demo mode, runs the maintenance steps in order, each in its own guard that only prints its
    /// failure ("Startup housekeeping (<step>) failed: <error>"). The last step is started, not awaited:
    /// `backgroundWorkEnded` waits for it.
    QCoro::Task<void> performStartupMaintenance();
    QCoro::Task<void> runMaintenanceSteps(QList<MaintenanceStep> steps);

    /// Ends once nothing the container started on its own is under way: the maintenance step that runs
    /// alongside start-up, and the side tasks of every publish engine it built (sign-in notes, account
    /// warnings), those that start meanwhile included. A process awaits it before it ends, so that their
    /// writes are made and no coroutine of theirs is left suspended.
    QCoro::Task<void> backgroundWorkEnded();
    /// Keeps `steps`, and every call of `posts()`, for `releaseStartup`: the window's first frame then
    /// costs the same however many posts are stored.
    void holdStartup(QList<MaintenanceStep> steps);
    /// Lets the held calls of `posts()` through and runs the held steps as `runMaintenanceSteps` does;
    /// done once they are (at once when nothing was held). A second caller waits for the same run.
    QCoro::Task<void> releaseStartup();

    /// Stops cloud sync and the browser bridge and closes the HTTP client. The stores stay usable by
    /// whoever still holds them.
    void dispose();

Q_SIGNALS:
    /// The current settings were replaced (by any caller of `saveSettings`).
    void settingsChanged();
    void mediaHostProblemChanged();
    /// The media host was rebuilt from the saved settings: `mediaHost()` is the new one (or none). Comes
    /// after `settingsChanged`, once the host's secrets are read.
    void mediaHostChanged();

private:
    AppServices() = default;
    /// What "settings.json" holds for `settings`.
    nlohmann::ordered_json documentOf(const AppSettings& settings) const;
    QCoro::Task<void> bringBrowserBridgeInLine();

    std::shared_ptr<AppStorage> m_storage;
    std::shared_ptr<AccountRepository> m_accounts;
    std::shared_ptr<NotificationCancellingPostRepository> m_posts;
    std::shared_ptr<PublishJournal> m_journal;
    std::shared_ptr<SignInStatusStore> m_signInStatusStore;
    std::shared_ptr<SignInStatusTracker> m_signInTracker;
    std::shared_ptr<SignInWarningStore> m_signInWarningStore;
    std::shared_ptr<SignInWarningSink> m_signInSink;
    std::shared_ptr<SignInWarningService> m_signInWarnings;
    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<AdapterRegistry> m_registry;
    std::shared_ptr<PelmoraHttp> m_http;
    std::shared_ptr<MediaLibrary> m_mediaLibrary;
    /// The demo's media folder: its sample photos and what is attached in it, never in the person's data
    /// folder; removed when the demo goes.
    std::unique_ptr<QTemporaryDir> m_demoMediaFolder;
    /// Removes the demo's media folder as the application quits: the process ends without tearing the
    /// workspace down.
    std::unique_ptr<QObject> m_demoFolderAtQuit;
    std::shared_ptr<AuthBroker> m_authBroker;
    std::shared_ptr<DesktopAuthSession> m_authSession;
    std::shared_ptr<AppHandoffLauncher> m_handoffLauncher;
    std::shared_ptr<QuotaRepository> m_quotaRepository;
    std::shared_ptr<QuotaTracker> m_quota;
    std::shared_ptr<IoBrowserBridge> m_browserBridge;
    std::shared_ptr<NotificationService> m_notifications;
    std::shared_ptr<CloudSync> m_cloudSync;
    std::shared_ptr<FontDownloadsNotifier> m_fontDownloads;
    bool m_browserBridgeStarted = false;
    bool m_disposed = false;
    bool m_demo = false;
    /// How the composition root built this container, for building another.
    QCoro::Task<std::shared_ptr<AppServices>> (*m_build)(bool demo, AppServicesOptions options) = nullptr;
    Clock m_clock = systemClock;
    AppServicesOptions m_options;
    AppSettings m_settings;
    /// The settings as the document held them when the container was built.
    nlohmann::ordered_json m_personSettings;
    MediaHostPtr m_mediaHost;
    std::optional<MediaHostProblem> m_mediaHostProblem;
    QSet<QString> m_skippedHandoffs;
    /// While held: opens the posts, the steps run then, and what completes once they ran.
    std::shared_ptr<Completion> m_postsOpen;
    QList<MaintenanceStep> m_heldSteps;
    std::shared_ptr<Completion> m_startupDone;
    std::shared_ptr<Completion> m_servicesStarted;
    bool m_servicesStarting = false;
    std::shared_ptr<DataFolderLifecycle> m_dataFolder;
    /// Counts the saved settings: an engine of an older count is built again.
    quint64 m_settingsRevision = 0;
    std::shared_ptr<PublishEngine> m_engine;
    quint64 m_engineRevision = 0;
    bool m_engineSyncs = false;
    /// Engines built before the current one: a side task holds its engine until it ends.
    std::vector<std::weak_ptr<PublishEngine>> m_formerEngines;
    struct BackgroundSteps {
        int running = 0;
        std::shared_ptr<Completion> ended;
    };
    std::shared_ptr<BackgroundSteps> m_backgroundSteps = std::make_shared<BackgroundSteps>();
};

} // namespace pelmora
