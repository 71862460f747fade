// The composition root's half of the service container: which store, client and platform service each
// part of it is, for the person's workspace and the demo's.

#include "state/app_services.h"

#include "adapters/builtin_adapters.h"
#include "auth/oauth2.h"
#include "data_folder/json_file_store.h"
#include "http/pelmora_http.h"
#include "platform/app_auth_broker.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/host_channels.h"
#include "platform/incoming_addresses.h"
#include "platform/io_browser_bridge.h"
#include "platform/loopback_relay.h"
#include "platform/media_library.h"
#include "platform/notification_service.h"
#include "platform/platform_facts.h"
#include "platform/secure_secret_store.h"
#include "platform/sign_in_answer.h"
#include "platform/storage_maintenance.h"
#include "platform/ui_bridge.h"
#include "platform/video_compositor.h"
#include "state/cloud_sync.h"
#include "state/demo_adapter.h"
#include "state/demo_seed.h"
#include "state/signin/sign_in_notification_sink.h"
#include "state/transfer/device_transfer.h"
#include "util/exceptions.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>

#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

QCoro::Task<std::optional<QString>> askPasteThroughBridge(QUrl redirectUri)
{
    const auto bridge = UiBridge::instance();
    co_return co_await bridge->askPaste(std::move(redirectUri));
}

QCoro::Task<QString> runDesktopSession(std::weak_ptr<DesktopAuthSession> weak, QUrl authorizationUrl,
    QString callbackScheme, std::chrono::milliseconds timeout)
{
    const auto session = weak.lock();
    if (!session)
        throw AuthCancelled(QStringLiteral("Sign-in was cancelled"));
    auto running = session->run(std::move(authorizationUrl), std::move(callbackScheme), timeout);
    co_return co_await std::move(running);
}

QCoro::Task<void> openInSystemBrowser(QUrl address)
{
    // What the desktop does with an address it cannot open is its own affair.
    QDesktopServices::openUrl(address);
    co_return;
}

/// The data folder as the lifecycle sees it: the container's storage, its notices and the debug console.
class AppDataFolderHost final : public DataFolderHost {
public:
    AppDataFolderHost(std::shared_ptr<AppStorage> storage, std::weak_ptr<AppServices> services)
        : m_storage(std::move(storage))
        , m_services(std::move(services))
    { }

    QCoro::Task<std::optional<Json>> readDocument(QString name) override
    {
        return m_storage->readJson(std::move(name));
    }
    QCoro::Task<QList<MediaFileEntry>> mediaFiles() override { return listMediaFiles(m_storage->root()); }
    QCoro::Task<void> deleteMedia(QString path) override { return m_storage->deleteMedia(std::move(path)); }
    QCoro::Task<void> announceInterrupted(Post post) override
    {
        if (const auto services = m_services.lock())
            co_await services->announceInterrupted(std::move(post));
    }
    void print(const QString& line) override { debugPrint(line); }

private:
    std::shared_ptr<AppStorage> m_storage;
    std::weak_ptr<AppServices> m_services;
};

} // namespace

QCoro::Task<std::shared_ptr<AppServices>> AppServices::create(bool demo, Options options)
{
    std::shared_ptr<AppServices> services(new AppServices);
    services->m_demo = demo;
    services->m_clock = options.clock;
    services->m_options = options;
    services->m_notifications = options.notifications ? options.notifications : NotificationService::instance();

    // 1. The data folder, 2. the settings.
    services->m_storage = options.storage;
    if (!services->m_storage) {
        // Called outside the awaited expression: GCC 12 destroys the default arguments' temporaries
        // there twice, which released the process-wide file system once too often.
        auto opening = openAppStorage();
        services->m_storage = co_await std::move(opening);
    }
    const auto storage = services->m_storage;
    services->m_options.storage = storage;
    const QString settingsName = settingsDocument;
    const auto settingsJson = co_await storage->readJson(settingsName);
    services->m_settings = AppSettings::fromJson(settingsJson.value_or(nlohmann::ordered_json::object()));
    services->m_personSettings = services->m_settings.toJson();

    // 3. The adapters, 4. the stores.
    auto registry = options.registry ? options.registry : builtinRegistry();
    std::shared_ptr<PostRepository> innerPosts;
    std::shared_ptr<SecretStore> keychain;
    std::shared_ptr<AppStorage> mediaStorage = storage;
    if (demo) {
        services->m_demoMediaFolder
            = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelmora-demo-XXXXXX"));
        if (!services->m_demoMediaFolder->isValid())
            throw PelmoraException(QStringLiteral("Could not make a folder for the demo's photos: ")
                + services->m_demoMediaFolder->errorString());
        if (auto* application = QCoreApplication::instance()) {
            services->m_demoFolderAtQuit = std::make_unique<QObject>();
            QObject::connect(application, &QCoreApplication::aboutToQuit, services->m_demoFolderAtQuit.get(),
                [folder = services->m_demoMediaFolder.get()] { folder->remove(); });
        }
        auto opening = openAppStorage(services->m_demoMediaFolder->path());
        mediaStorage = co_await std::move(opening);
    }
    services->m_mediaLibrary = std::make_shared<MediaLibrary>(mediaStorage, MediaLibrary::soundFileProber(),
        MediaLibrary::soundFileTagReader(), [](QString path) -> QCoro::Task<bool> {
            const VideoReadability readable = co_await VideoCompositor::instance().readability(std::move(path));
            co_return readable != VideoReadability::unreadable;
        });
    if (!demo) {
        JsonFileStore files(
            storage->root(), publishProcessIdentity(), {}, quotaWindowsOf(registry->descriptors()), options.clock);
        services->m_accounts = files.accounts;
        innerPosts = files.posts;
        services->m_quotaRepository = files.quota;
        services->m_journal = files.journal;
        services->m_signInStatusStore = files.signInStatus;
        services->m_signInWarningStore = files.signInWarnings;
        keychain = options.keychain ? options.keychain : std::make_shared<SecureSecretStore>();
        if (options.wrapPosts)
            innerPosts = options.wrapPosts(innerPosts);
        services->m_posts
            = std::make_shared<NotificationCancellingPostRepository>(innerPosts, services->m_notifications);
    } else {
        services->m_accounts = std::make_shared<InMemoryAccountRepository>();
        innerPosts = std::make_shared<InMemoryPostRepository>();
        services->m_quotaRepository = std::make_shared<InMemoryQuotaRepository>();
        services->m_journal = PublishJournal::inMemory(options.clock);
        services->m_signInStatusStore = SignInStatusStore::inMemory();
        services->m_signInWarningStore = SignInWarningStore::inMemory();
        keychain = std::make_shared<InMemorySecretStore>();
        if (options.wrapPosts)
            innerPosts = options.wrapPosts(innerPosts);
        services->m_posts
            = std::make_shared<NotificationCancellingPostRepository>(innerPosts, services->m_notifications);
        // The demo networks' pretend waits are waits of a run: tests hand in virtual time for them too.
        registry = demoRegistry(*registry, options.publishDelay);
        const auto library = services->m_mediaLibrary;
        DemoMediaImport importMedia = [library](QByteArray bytes, QString fileName, std::optional<QString> mimeHint) {
            return library->importBytes(std::move(bytes), std::move(fileName), std::move(mimeHint));
        };
        const auto accounts = services->m_accounts;
        const std::shared_ptr<PostRepository> posts = services->m_posts;
        const auto quotaRepository = services->m_quotaRepository;
        const auto clock = options.clock;
        co_await seedDemo(accounts, importMedia, posts, quotaRepository, registry, clock);
        const auto statuses = services->m_signInStatusStore;
        co_await seedDemoSignIns(accounts, registry, statuses, clock);
    }
    services->m_registry = registry;

    // 5. The sign-in tracker over the inner store, 6. the store everyone else writes keys through.
    services->m_signInTracker = std::make_shared<SignInStatusTracker>(
        services->m_signInStatusStore, services->m_accounts, registry, keychain, options.clock);
    services->m_secrets = std::make_shared<SignInStatusSecretStore>(
        keychain, services->m_signInTracker, Logger(QStringLiteral("sign-in")));

    // 7. The hand-off launcher records skips in the container once it exists.
    const std::weak_ptr<AppServices> weak = services;
    services->m_handoffLauncher
        = std::make_shared<AppHandoffLauncher>([weak](const QString& postId, const QString& accountId) {
              if (const auto self = weak.lock())
                  self->m_skippedHandoffs.insert(postId + QLatin1Char('|') + accountId);
          });

    // The data folder's clean-up after runs, over the same stores.
    DataFolderLifecycleSetup folder;
    folder.posts = services->m_posts;
    folder.accounts = services->m_accounts;
    folder.registry = registry;
    folder.journal = services->m_journal;
    folder.publisher = [weak]() -> std::shared_ptr<PublishEngine> {
        const auto self = weak.lock();
        if (!self)
            throw std::logic_error("The service container is gone");
        return self->publisher();
    };
    folder.host = std::make_shared<AppDataFolderHost>(storage, weak);
    folder.clock = options.clock;
    services->m_dataFolder = std::make_shared<DataFolderLifecycle>(std::move(folder));

    // 8. The HTTP client, 9. the sign-in broker. This desktop has no web-authentication session: the system
    // browser shows the page, and the loopback relay hands the network's answer to the session in-process.
    // A network that takes only "pelmora://" addresses returns there when the installed desktop hands them
    // to this instance; otherwise it signs in with a pasted code.
    services->m_http = std::make_shared<PelmoraHttp>();
    AppAuthBroker::OpenExternalUrl openUrl = options.openExternalUrl;
    if (!openUrl)
        openUrl = [](QUrl address) { return openInSystemBrowser(std::move(address)); };
    const auto session = std::make_shared<DesktopAuthSession>(openUrl);
    services->m_authSession = session;
    const std::weak_ptr<DesktopAuthSession> weakSession = session;
    services->m_authBroker = std::make_shared<AppAuthBroker>(
        openUrl, [](QUrl, QUrl redirectUri) { return askPasteThroughBridge(std::move(redirectUri)); },
        [weakSession](QUrl authorizationUrl, QString callbackScheme, std::chrono::milliseconds timeout) {
            return runDesktopSession(weakSession, std::move(authorizationUrl), std::move(callbackScheme), timeout);
        },
        [weakSession](QUrl redirectUri, QUrl target, std::optional<SignInAnswerKey> key) {
            return startLoopbackRelay(
                std::move(redirectUri), std::move(target), std::move(key), [weakSession](const QUrl& address) {
                    if (const auto alive = weakSession.lock())
                        alive->deliver(address);
                });
        },
        [](std::function<void()> onResume) { return watchAppResume(std::move(onResume)); },
        AppAuthBroker::Platform { .hasAuthSession = false, .receivesCustomScheme = incomingAddresses().reachable() });

    // 10. The browser bridge, 11. the sign-in warnings: the demo's sample accounts warn nobody.
    BrowserBridgeLimits bridgeLimits;
    if (options.browserBridgePorts)
        bridgeLimits.ports = *options.browserBridgePorts;
    // One running copy of the application answers the extension.
    bridgeLimits.instanceLock = storage->root() + QStringLiteral("/browser-bridge.lock");
    services->m_browserBridge
        = std::make_shared<IoBrowserBridge>(services->m_secrets, options.clock, std::move(bridgeLimits));
    if (demo)
        services->m_signInSink = std::make_shared<SilentSignInSink>();
    else
        services->m_signInSink = std::make_shared<SignInNotificationSink>(
            services->m_notifications, services->m_accounts, registry, options.clock);
    services->m_signInWarnings = std::make_shared<SignInWarningService>(services->m_signInWarningStore,
        services->m_signInStatusStore, services->m_accounts, services->m_signInSink, true, options.clock);

    // 12. The quota tracker, 13. cloud sync, 14. the media host.
    services->m_quota
        = std::make_shared<QuotaTracker>(services->m_quotaRepository, options.clock, Logger(QStringLiteral("quota")));
    {
        const std::weak_ptr<AppServices> owner = services;
        CloudSync::Parts sync;
        sync.storage = services->m_storage;
        sync.accounts = services->m_accounts;
        sync.posts = services->m_posts;
        sync.secrets = services->m_secrets;
        sync.http = services->m_http;
        // Through the host's sync folder channel when it has one; its bookmarks are paths (see SyncFolderPlace).
        sync.syncFolderChannel = hostChannels().syncFolder();
        sync.filesAppPlaces = sync.syncFolderChannel != nullptr;
        sync.pathBookmarks = true;
        sync.readSettings = [owner] {
            const auto self = owner.lock();
            return self ? self->m_settings : AppSettings {};
        };
        sync.saveSettings = [owner](AppSettings settings) -> QCoro::Task<void> {
            const auto self = owner.lock();
            if (self)
                co_await self->saveSettings(settings);
        };
        sync.clock = options.clock;
        sync.platform = platformDisplayName();
        const QString host = deviceHostName();
        sync.deviceLabel = host.isEmpty() ? sync.platform : host + QStringLiteral(" (") + sync.platform + u')';
        sync.appVersion = applicationVersionText();
        services->m_cloudSync = std::make_shared<CloudSync>(std::move(sync));
    }
    // The demo switch builds the other workspace's container the same way.
    services->m_build = &AppServices::create;
    services->wireFontDownloads();
    co_await services->rebuildMediaHost();
    co_return services;
}

} // namespace pelmora
