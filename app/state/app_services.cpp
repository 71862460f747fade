/*
 * Ties the workspace's services together: it passes hand-offs to the UI, cancels notifications
 * when posts are removed, builds the publish engine from the current settings, and runs start-up
 * and shutdown. A settings change raises a revision, which makes publisher() build a new engine at
 * its next call. At start-up holdStartup can make post calls wait; releaseStartup lets them
 * through and runs the housekeeping steps, and backgroundWorkEnded waits for what still runs after
 * that. Work that may outlast the container either copies the shared pointers it needs before
 * waiting or holds the container weakly.
 */
#include "state/app_services.h"

#include "http/pelmora_http.h"
#include "media/photo_metadata.h"
#include "platform/debug_console.h"
#include "platform/io_browser_bridge.h"
#include "platform/media_library.h"
#include "platform/notification_service.h"
#include "platform/storage_maintenance.h"
#include "platform/ui_bridge.h"
#include "state/cloud_sync.h"
#include "state/media_host_config.h"
#include "state/run/publish_runner.h"
#include "text/variant_resolver.h"
#include "util/exceptions.h"

#include <QHash>

#include <stdexcept>
#include <utility>

namespace pelmora {

// ---- hand-off launcher ----

QCoro::Task<HandoffResult> AppHandoffLauncher::launch(
    HandoffPlan plan, ConnectedAccount account, Post post, PostVariant variant)
{
    const auto bridge = UiBridge::instance();
    if (!bridge->interactive())
        co_return HandoffResult { HandoffOutcome::deferred, std::nullopt };
    const QString postId = post.id;
    const QString accountId = account.id;
    const HandoffAnswer answer
        = co_await bridge->showHandoff(std::move(plan), std::move(account), std::move(post), std::move(variant));
    switch (answer.choice) {
    case HandoffChoice::posted:
        co_return HandoffResult { HandoffOutcome::launched, answer.note };
    case HandoffChoice::later:
        break;
    // A skip is recorded for this post and account, yet its result is the same as for later:
    // deferred, with the note.
    case HandoffChoice::skip:
        if (m_recordSkip)
            m_recordSkip(postId, accountId);
        break;
    }
    co_return HandoffResult { HandoffOutcome::deferred, answer.note };
}

// ---- posts that take their notifications with them ----

NotificationCancellingPostRepository::NotificationCancellingPostRepository(
    std::shared_ptr<PostRepository> inner, std::shared_ptr<NotificationService> notifications)
    : m_inner(std::move(inner))
    , m_notifications(std::move(notifications))
{ }

namespace {

// Until the hold opens (none: never held). Called outside the awaited expression: GCC 12 destroys the
// argument's copy there twice.
QCoro::Task<void> whenOpen(std::shared_ptr<Completion> open)
{
    if (open && !open->isCompleted())
        co_await open->wait();
}

} // namespace

// Copies the inner repository into the coroutine before waiting, because the hold can last a while
// and this object may be gone when it opens. The calls below do the same and touch no member after
// their first wait.
QCoro::Task<QList<PostPtr>> NotificationCancellingPostRepository::all()
{
    const auto inner = m_inner;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    co_return co_await inner->all();
}

QCoro::Task<PostListing> NotificationCancellingPostRepository::listing(std::optional<quint64> since)
{
    const auto inner = m_inner;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    auto listed = inner->listing(since);
    co_return co_await std::move(listed);
}

QCoro::Task<PostPtr> NotificationCancellingPostRepository::get(const QString& id)
{
    // The argument is a reference, and its string may be gone once this call has suspended.
    const QString postId = id;
    const auto inner = m_inner;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    co_return co_await inner->get(postId);
}

QCoro::Task<void> NotificationCancellingPostRepository::upsert(PostPtr post)
{
    const auto inner = m_inner;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    co_await inner->upsert(std::move(post));
}

QCoro::Task<void> NotificationCancellingPostRepository::delete_(const QString& id)
{
    const QString postId = id;
    // Hold what the call needs: the repository may be let go while it runs.
    const auto inner = m_inner;
    const auto notifications = m_notifications;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    // Read before the delete, because the account ids needed for cancelling come from the post's
    // targets. A failed read is only printed: the post is still deleted and the cancelling gets an
    // empty account list.
    PostPtr post;
    try {
        post = co_await inner->get(postId);
    } catch (...) {
        debugPrint(QStringLiteral("Could not read post %1 before deleting it: %2")
                       .arg(postId, exceptionMessage(std::current_exception())));
    }
    co_await inner->delete_(postId);
    QStringList accountIds;
    if (post) {
        for (const auto& target : post->targets)
            accountIds.append(target.accountId);
    }
    co_await notifications->cancelPostNotifications(postId, accountIds);
}

QCoro::Task<PostPtr> NotificationCancellingPostRepository::update(QString id, PostUpdate change)
{
    const auto inner = m_inner;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    co_return co_await inner->update(std::move(id), std::move(change));
}

QCoro::Task<QList<PostChange>> NotificationCancellingPostRepository::changeMany(PostBatch decide)
{
    const auto inner = m_inner;
    const auto notifications = m_notifications;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    // The accounts of each post the batch removes, as stored when it was decided. A batch decided again
    // (the posts changed meanwhile) notes them anew from the posts it is stored over.
    auto accountsOf = std::make_shared<QHash<QString, QStringList>>();
    // Wraps the caller's batch to note accounts while the old posts can still be looked up. A
    // change without a post is a removal: for a batch that removes p1 and stores p2, the hash ends
    // with p1 alone. The hash is shared because this lambda is moved into the inner repository
    // while the loop below still reads it.
    PostBatch noting = [decide, accountsOf](const PostLookup& stored) {
        accountsOf->clear();
        QList<PostChange> changes = decide(stored);
        for (const PostChange& change : std::as_const(changes)) {
            if (change.post || accountsOf->contains(change.id))
                continue;
            QStringList accountIds;
            if (const PostPtr post = stored(change.id)) {
                for (const auto& target : post->targets)
                    accountIds.append(target.accountId);
            }
            // An entry goes in even when the post is not found, with an empty list, so the
            // cancelling below still happens.
            accountsOf->insert(change.id, accountIds);
        }
        return changes;
    };
    QList<PostChange> changes = co_await inner->changeMany(std::move(noting));
    for (const PostChange& change : std::as_const(changes)) {
        // Reached only when changeMany did not throw. Taking the entry out means that a post
        // listed twice as removed is cancelled once.
        if (!change.post && accountsOf->contains(change.id))
            co_await notifications->cancelPostNotifications(change.id, accountsOf->take(change.id));
    }
    co_return changes;
}

QCoro::Task<QList<PostPtr>> NotificationCancellingPostRepository::due(DateTime now)
{
    const auto inner = m_inner;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    co_return co_await inner->due(now);
}

QCoro::Task<void> NotificationCancellingPostRepository::reload()
{
    const auto inner = m_inner;
    auto opening = whenOpen(m_open);
    co_await std::move(opening);
    co_await inner->reload();
}

// ---- the container ----

namespace {

// The parameters are taken by value so that they live in this coroutine until the tracker is done;
// the lambda that calls it has returned by then.
QCoro::Task<void> noteSignIn(std::shared_ptr<SignInStatusTracker> tracker, ConnectedAccount account,
    AdapterContextPtr context, bool refused, bool succeeded)
{
    co_await tracker->publishFinished(account, std::move(context), refused, succeeded);
}

// Holding the engine here keeps it alive through the renewal, even if publisher() replaces it
// meanwhile.
QCoro::Task<SignInRenewalOutcome> renewThrough(std::shared_ptr<PublishEngine> publisher, QString accountId)
{
    co_return co_await publisher->renewSignIn(std::move(accountId));
}

QCoro::Task<void> noteConnected(
    std::shared_ptr<SignInStatusTracker> tracker, ConnectedAccount account, SecretMap keys, AdapterContextPtr context)
{
    try {
        co_await tracker->accountConnected(account, keys, std::move(context));
    } catch (...) {
        // A missed sign-in date is read again at the next look; the reconnect itself worked.
    }
}

QCoro::Task<void> finished()
{
    co_return;
}

// Takes the step by value because run may be a coroutine lambda, whose captures live in the lambda
// object and not in the coroutine; the step must stay alive until it ends. A failure is printed
// and goes no further, so the steps after it still run.
QCoro::Task<void> guardedStep(AppServices::MaintenanceStep step)
{
    try {
        co_await step.run();
    } catch (...) {
        debugPrint(QStringLiteral("Startup housekeeping (%1) failed: %2")
                       .arg(step.name, exceptionMessage(std::current_exception())));
    }
}

} // namespace

AppServices::~AppServices() = default;

QCoro::Task<std::shared_ptr<AppServices>> AppServices::buildAnother(bool demo) const
{
    if (!m_build)
        throw std::logic_error("The service container was not built by the composition root");
    // Called outside the awaited expression: GCC 12 destroys the arguments' temporaries there twice.
    auto building = m_build(demo, m_options);
    co_return co_await std::move(building);
}

// Keeps one engine until the settings revision changes or cloud sync gains or loses its engine.
// With an engine built at revision 4, saving settings makes the revision 5 and the next call
// builds a new one; callers that hold the old one can go on with it.
std::shared_ptr<PublishEngine> AppServices::publisher()
{
    const bool syncs = m_cloudSync->hasEngine();
    if (m_engine && m_engineRevision == m_settingsRevision && m_engineSyncs == syncs)
        return m_engine;
    // The container owns the engine, so the engine's callbacks hold the container weakly; strong
    // pointers would form a cycle and neither would be freed.
    const std::weak_ptr<AppServices> weak = weak_from_this();
    PublishServiceSetup setup;
    setup.registry = m_registry;
    setup.accounts = m_accounts;
    setup.posts = m_posts;
    setup.secrets = m_secrets;
    setup.quota = m_quota;
    setup.http = m_http;
    // Looked up at each use: saveSettings raises the revision before the new media host is ready,
    // so an engine built in between must not be tied to the old host.
    setup.mediaHost = [weak]() -> MediaHostPtr {
        const auto self = weak.lock();
        return self ? self->m_mediaHost : nullptr;
    };
    setup.browserFills = [weak] {
        const auto self = weak.lock();
        return self && self->extensionFillsHandoffs();
    };
    setup.authBroker = m_authBroker;
    setup.handoffLauncher = m_handoffLauncher;
    setup.resolver = std::make_shared<VariantResolver>(m_settings.resolverOptions());
    setup.options = m_settings.publishOptions();
    setup.sync = syncs ? std::static_pointer_cast<RenewalSync>(m_cloudSync) : nullptr;
    setup.journal = m_journal;
    const auto tracker = m_signInTracker;
    setup.signInNoter = [tracker](ConnectedAccount account, AdapterContextPtr context, bool refused, bool succeeded) {
        return noteSignIn(tracker, std::move(account), std::move(context), refused, succeeded);
    };
    setup.publishingOrder = [weak] {
        const auto self = weak.lock();
        return self ? self->m_settings.publishingOrder : QStringList();
    };
    const auto library = m_mediaLibrary;
    // Photos go out without their location and other identifying metadata.
    setup.readMedia
        = withoutPrivateMetadataOnRead([library](const MediaAttachment& media) { return library->read(media); });
    setup.clock = m_clock;
    setup.delay = m_options.publishDelay;
    // Replaced engines are kept weakly so that backgroundWorkEnded can still wait for their side
    // tasks; those already freed are dropped first.
    std::erase_if(m_formerEngines, [](const std::weak_ptr<PublishEngine>& former) { return former.expired(); });
    if (m_engine)
        m_formerEngines.push_back(m_engine);
    m_engine = std::make_shared<PublishEngine>(std::move(setup));
    m_engineRevision = m_settingsRevision;
    m_engineSyncs = syncs;
    return m_engine;
}

std::shared_ptr<const PublishRunner> AppServices::publishRunner()
{
    return std::make_shared<const PublishRunner>(shared_from_this());
}

bool AppServices::extensionFillsHandoffs() const
{
    return !m_demo && m_browserBridge && m_browserBridge->canFill();
}

AdapterContextPtr AppServices::connectContext(StatusCallback onProgress, CancellationSignalPtr cancellation)
{
    const auto library = m_mediaLibrary;
    MediaReader reader = [library](const MediaAttachment& media) { return library->read(media); };
    AdapterContextOptions options;
    options.clock = m_clock;
    options.cancellation = std::move(cancellation);
    return std::make_shared<AdapterContext>(
        m_authBroker, m_http, m_mediaHost, std::move(onProgress), std::move(reader), std::move(options));
}

std::shared_ptr<AccountReconnector> AppServices::reconnector()
{
    const std::weak_ptr<AppServices> weak = weak_from_this();
    // Asks for the engine at renewal time, so the current settings apply. A reconnector that
    // outlives the container gets an exception here instead of keeping the container alive.
    AccountReconnector::Renew renew = [weak](const QString& accountId) -> QCoro::Task<SignInRenewalOutcome> {
        const auto self = weak.lock();
        if (!self)
            throw std::logic_error("The service container is gone");
        return renewThrough(self->publisher(), accountId);
    };
    AccountReconnector::OnReconnected onReconnected
        = [weak](const ConnectedAccount& account, const SecretMap& keys) -> QCoro::Task<void> {
        // Told, not awaited: the reconnect is done whether or not the dates can be read now.
        if (const auto self = weak.lock()) {
            // The task runs on after its handle is dropped. It takes account and keys by value,
            // since the references given to this callback may end when it returns.
            auto noting = noteConnected(self->m_signInTracker, account, keys, self->connectContext());
            Q_UNUSED(noting);
        }
        return finished();
    };
    return std::make_shared<AccountReconnector>(
        m_registry, m_accounts, m_secrets, std::move(renew), std::move(onReconnected), m_clock);
}

QCoro::Task<void> AppServices::saveSettings(AppSettings settings)
{
    const auto self = shared_from_this();
    // Copied before the new settings replace it, to tell which parts changed: the media host is
    // rebuilt and the bridge adjusted only when their own fields differ.
    const AppSettings old = m_settings;
    const bool mediaHostChanged = settings.mediaHostId != old.mediaHostId
        || settings.mediaHostConfig != old.mediaHostConfig || settings.fallbackMediaHostId != old.fallbackMediaHostId
        || settings.fallbackMediaHostConfig != old.fallbackMediaHostConfig;
    const bool bridgeChanged = settings.browserExtension != old.browserExtension;
    m_settings = std::move(settings);
    // Raised before the signal, so a slot that asks for publisher() already gets an engine with
    // the new settings.
    ++m_settingsRevision;
    Q_EMIT settingsChanged();
    const auto document = documentOf(m_settings);
    const QString name = settingsDocument;
    const auto storage = m_storage;
    co_await storage->writeJson(name, document);
    if (mediaHostChanged)
        co_await self->rebuildMediaHost();
    if (bridgeChanged)
        co_await self->bringBrowserBridgeInLine();
    if (!self->m_demo) {
        const auto sync = self->m_cloudSync;
        co_await sync->settingsChanged();
    }
}

nlohmann::ordered_json AppServices::documentOf(const AppSettings& settings) const
{
    if (!m_demo)
        return settings.toJson();
    // The demo shares the person's preferences, but its choices about its own sample accounts would point
    // at accounts the person does not have, and a media host saved in the demo keeps its secrets in the
    // demo's keychain, which ends with it: the document keeps the person's own for those keys.
    auto json = settings.toJson();
    for (const char* key : { "defaultTargetIds", "publishingOrder", "defaultPlacements", "mediaHostId",
             "mediaHostConfig", "fallbackMediaHostId", "fallbackMediaHostConfig" }) {
        // Erased first, so a key missing from the person's document does not keep the demo's
        // value: with no publishingOrder in m_personSettings, the demo's order is dropped and
        // nothing takes its place before fromJson reads the document.
        json.erase(key);
        if (m_personSettings.contains(key))
            json[key] = m_personSettings[key];
    }
    return AppSettings::fromJson(json).toJson();
}

QCoro::Task<void> AppServices::rebuildMediaHost()
{
    const std::weak_ptr<AppServices> weak = weak_from_this();
    std::function<void(QString)> report = [weak](QString message) {
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_mediaHostProblem = MediaHostProblem { self->m_clock(), std::move(message) };
        Q_EMIT self->mediaHostProblemChanged();
    };
    const AppSettings settings = m_settings;
    const auto secrets = m_secrets;
    const auto http = m_http;
    // Until the new host is built, the old one stays in m_mediaHost and in use. If the container
    // is gone by then, the result is dropped.
    auto host = co_await buildMediaHost(settings, secrets, http, report);
    if (const auto self = weak.lock()) {
        self->m_mediaHost = std::move(host);
        Q_EMIT self->mediaHostChanged();
    }
}

// Decides from the present state whether the bridge runs, both at start-up and after a settings
// change. Turning the extension on before startBrowserBridge was called still ends in stop, as
// m_browserBridgeStarted is false; startBrowserBridge sets that flag first and then comes here.
QCoro::Task<void> AppServices::bringBrowserBridgeInLine()
{
    const auto bridge = m_browserBridge;
    if (!bridge)
        co_return;
    // The demo's sample workspace pairs no browser: the person's own workspace keeps the bridge.
    if (m_browserBridgeStarted && !m_demo && !m_disposed && m_settings.browserExtension) {
        auto starting = bridge->start();
        co_await std::move(starting);
    } else {
        bridge->stop();
    }
}

QCoro::Task<void> AppServices::startCloudSync(bool background)
{
    if (m_demo)
        co_return;
    const auto sync = m_cloudSync;
    co_await sync->start(background);
}

QCoro::Task<void> AppServices::startBrowserBridge()
{
    m_browserBridgeStarted = true;
    const auto self = shared_from_this();
    co_await self->bringBrowserBridgeInLine();
}

void AppServices::holdServices()
{
    // Made ahead so that servicesStarted has something to wait on before startServices is called;
    // without it that call returns at once.
    if (!m_servicesStarted)
        m_servicesStarted = std::make_shared<Completion>();
}

QCoro::Task<void> AppServices::startServices()
{
    const auto self = shared_from_this();
    if (!self->m_servicesStarted)
        self->m_servicesStarted = std::make_shared<Completion>();
    const std::shared_ptr<Completion> started = self->m_servicesStarted;
    // The first caller does the work and later ones wait for it. The flag is set before any wait
    // and stays set, so the services are started once.
    if (self->m_servicesStarting) {
        co_await started->wait();
        co_return;
    }
    self->m_servicesStarting = true;
    try {
        co_await self->startBrowserBridge();
    } catch (...) {
        debugPrint(QStringLiteral("Browser bridge failed to start: ") + exceptionMessage(std::current_exception()));
    }
    try {
        co_await self->startCloudSync();
    } catch (...) {
        debugPrint(QStringLiteral("Cloud sync failed to start: ") + exceptionMessage(std::current_exception()));
    }
    // Failures of both services are caught above, so waiters are let go even when neither started.
    started->complete();
}

QCoro::Task<void> AppServices::servicesStarted()
{
    const std::shared_ptr<Completion> started = m_servicesStarted;
    if (started)
        co_await started->wait();
}

// The order matters: runMaintenanceSteps waits for each step but the last, so of these five the
// first four hold up start-up and the sign-in dates run alongside. A step added at the end would
// take that place.
QList<AppServices::MaintenanceStep> AppServices::startupMaintenanceSteps()
{
    const auto tracker = m_signInTracker;
    // The steps hold the container weakly: a container disposed meanwhile finds nothing to do.
    const std::weak_ptr<AppServices> weak = weak_from_this();
    QList<MaintenanceStep> steps;
    steps.append({ QStringLiteral("interrupted posts"), [weak]() -> QCoro::Task<void> {
                      const auto self = weak.lock();
                      if (!self)
                          co_return;
                      RecoveryOptions options;
                      options.atStartup = true;
                      auto recovering = self->recoverInterruptedPublishing(options);
                      co_await std::move(recovering);
                  } });
    steps.append({ QStringLiteral("retention"), [weak]() -> QCoro::Task<void> {
                      const auto self = weak.lock();
                      if (!self)
                          co_return;
                      auto retaining = self->applyRetention();
                      co_await std::move(retaining);
                  } });
    steps.append({ QStringLiteral("unused media"), [weak]() -> QCoro::Task<void> {
                      const auto self = weak.lock();
                      if (!self)
                          co_return;
                      auto sweeping = self->deleteUnreferencedMedia();
                      co_await std::move(sweeping);
                      // Off the window's thread, while the person writes: the first publish's discard of a post
                      // with files then reads only the posts changed since, not the library.
                      const auto folder = self->dataFolder();
                      auto preparing = folder->prepareMediaSweep();
                      co_await std::move(preparing);
                  } });
    steps.append(
        { QStringLiteral("share-sheet copies"), []() -> QCoro::Task<void> { co_await deleteExpiredShareExports(); } });
    steps.append({ QStringLiteral("sign-in dates"), [tracker]() { return tracker->seedMissing(); } });
    return steps;
}

QCoro::Task<void> AppServices::performStartupMaintenance()
{
    if (m_demo)
        co_return;
    auto steps = startupMaintenanceSteps();
    co_await runMaintenanceSteps(std::move(steps));
}

QCoro::Task<void> AppServices::runMaintenanceSteps(QList<MaintenanceStep> steps)
{
    const auto background = m_backgroundSteps;
    // Stops one short of the end: with five steps, i goes from 0 to 3. A single step skips the
    // loop and is only started below.
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        auto step = steps[i];
        co_await guardedStep(std::move(step));
    }
    if (steps.isEmpty())
        co_return;
    // The last step runs alongside the rest of start-up; its guard still prints its failure. Counted, so
    // that the process can let it end before it does.
    ++background->running;
    // Has no captures, because the lambda is destroyed at the end of this statement while its
    // coroutine may go on; parameters live in the coroutine itself. The count is raised before the
    // call, since a step that never suspends lowers it again right here.
    auto running = [](std::shared_ptr<BackgroundSteps> counted, MaintenanceStep step) -> QCoro::Task<void> {
        co_await guardedStep(std::move(step));
        if (--counted->running == 0 && counted->ended) {
            // Cleared before completing, so a waiter that wakes and finds more work running makes
            // a new Completion instead of waiting on the finished one.
            const std::shared_ptr<Completion> ended = std::move(counted->ended);
            counted->ended.reset();
            ended->complete();
        }
    }(background, steps.last());
    Q_UNUSED(running);
}

QCoro::Task<void> AppServices::backgroundWorkEnded()
{
    const auto self = shared_from_this();
    const auto background = self->m_backgroundSteps;
    // Checked again after each wake-up, because another step may have started. Callers waiting at
    // the same time share one Completion, and the local copy keeps it alive after the step clears
    // the member.
    while (background->running > 0) {
        if (!background->ended)
            background->ended = std::make_shared<Completion>();
        const std::shared_ptr<Completion> ended = background->ended;
        co_await ended->wait();
    }
    // The step starts no runs, and a side task no step: once the step has ended, the engines' side tasks
    // are all that is left.
    std::vector<std::shared_ptr<PublishEngine>> engines;
    // Locked into a list before the first wait on them, so the engines stay alive and a
    // publisher() call in between can change m_formerEngines.
    for (const auto& weak : self->m_formerEngines) {
        if (auto engine = weak.lock())
            engines.push_back(std::move(engine));
    }
    if (self->m_engine)
        engines.push_back(self->m_engine);
    for (const auto& engine : engines)
        co_await engine->sideTasksEnded();
}

// Sets up two gates: m_postsOpen lets post calls through, and m_startupDone tells that
// releaseStartup has finished. The steps stay in m_heldSteps until then.
void AppServices::holdStartup(QList<MaintenanceStep> steps)
{
    m_postsOpen = std::make_shared<Completion>();
    m_startupDone = std::make_shared<Completion>();
    m_heldSteps = std::move(steps);
    m_posts->holdUntil(m_postsOpen);
}

QCoro::Task<void> AppServices::releaseStartup()
{
    const auto open = m_postsOpen;
    const auto done = m_startupDone;
    if (!open)
        co_return;
    // A second call does not run the steps again; it waits for the first to finish.
    if (open->isCompleted()) {
        co_await done->wait();
        co_return;
    }
    // Opened before the steps run: a step that reads m_posts would otherwise wait on the hold
    // while this call waits on the step, and neither would end.
    open->complete();
    auto steps = std::exchange(m_heldSteps, {});
    auto running = runMaintenanceSteps(std::move(steps));
    co_await std::move(running);
    // The last step may still be running here; backgroundWorkEnded waits for that one.
    done->complete();
}

void AppServices::dispose()
{
    // Set first, so that a later bringBrowserBridgeInLine stops the bridge instead of starting it.
    m_disposed = true;
    m_cloudSync->dispose();
    if (const auto bridge = m_browserBridge) {
        // Waits for the saves of the paired browsers under way, holding the bridge until they end.
        auto disposing = [](std::shared_ptr<IoBrowserBridge> held) -> QCoro::Task<void> {
            auto waiting = held->dispose();
            co_await std::move(waiting);
        }(bridge);
        Q_UNUSED(disposing);
    }
    m_http->close();
    m_demoFolderAtQuit.reset();
    m_demoMediaFolder.reset();
}

} // namespace pelmora

#include "moc_app_services.cpp"
