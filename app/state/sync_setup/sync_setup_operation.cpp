/*
 * Carries out turning sync on for one workspace and passes the smaller requests, such as status or
 * syncing now, to that workspace's sync. A run builds a backend from the request, checks it, looks
 * for a sync file, unlocks it and asks about joining, and only then writes to the keychain, the
 * state document and the settings. Because each wait may outlast the dialog or its owner, the
 * listener is asked again afterwards whether it is gone or closed. Tokens renewed along the way
 * collect in a holder shared by the backend's callback and the run, so the newest are the ones
 * saved.
 */
#include "state/sync_setup/sync_setup_operation.h"

#include "auth/oauth2.h"
#include "backup/passphrase.h"
#include "platform/app_storage.h"
#include "state/app_services.h"
#include "state/settings_notifier.h"
#include "state/sync_join.h"
#include "storage/secret_store.h"
#include "sync/sync_engine.h"
#include "util/exceptions.h"

namespace pelmora {

namespace {

// Shown before trying the pass phrases and again before the join preview; one run can pass through
// both.
const QString unlockingLine = QStringLiteral("Unlocking the sync file: this takes a moment on purpose\u2026");

// The first of the typed pass phrases that opens the sync file.
QCoro::Task<QString> passphraseThatOpens(QStringList attempts, QByteArray bytes)
{
    // A coroutine lambda reaches its captures through the closure object, which must outlive the
    // tasks it starts. As a local of this coroutine it lives until the wait below has ended.
    std::function<QCoro::Task<Json>(QString)> opener = [bytes](QString passphrase) -> QCoro::Task<Json> {
        Json opened = co_await openSyncFileOffThread(passphrase, bytes);
        co_return opened;
    };
    const auto opened = co_await openWithPassphraseAttempts<Json>(attempts, opener);
    co_return opened.first;
}

// Whether the form names another storage than the settings do.
bool storageChanges(const AppSettings& current, const QString& providerId, const SettingsTextMap& config)
{
    // With no provider set the old identity is an empty string, so a first set-up compares as a
    // change of storage.
    const QString was
        = current.syncProviderId ? syncStorageIdentity(*current.syncProviderId, current.syncConfig, false) : QString();
    return was != syncStorageIdentity(providerId, config, false);
}

// The storage the request describes, over the settings as they are, reached as the workspace's sync will
// reach it: on a desktop whose host has the sync folder channel, through the host. Renewed tokens replace
// the run's and reach the listener, so that the newest are written.
std::shared_ptr<SyncBackend> candidateBackend(const AppServices& services, const AppSettings& current,
    const SyncTurnOnRequest& request, std::shared_ptr<std::optional<SecretMap>> tokens,
    std::shared_ptr<SyncTurnOnListener> listener)
{
    // Works on a copy: the real settings keep naming the old storage until the set-up is saved.
    AppSettings candidate = current;
    candidate.syncProviderId = request.providerId;
    candidate.syncConfig = request.config;
    // The captures are shared pointers by value, so the callback can run at any time in the
    // backend's life. The holder is updated even when the listener is gone.
    SyncTokenSave saveTokens = [tokens, listener](SecretMap renewed) -> QCoro::Task<void> {
        *tokens = renewed;
        if (!listener->gone())
            listener->signInRenewed(renewed);
        co_return;
    };
    // The backend starts from the tokens as they are now; later renewals come back only through
    // the callback.
    const std::optional<SecretMap> tokenMap = *tokens;
    const std::shared_ptr<CloudSync> sync = services.cloudSync();
    const SyncFolderPlace place = sync ? sync->folderPlace() : SyncFolderPlace {};
    const std::shared_ptr<SyncBackend> backend
        = buildSyncBackend(candidate, request.secrets, services.http(), tokenMap, saveTokens, place);
    if (!backend)
        throw SyncBackendException(QStringLiteral("Some details are missing."), false);
    return backend;
}

// The join question over a dry run on copies: nothing on this device or in the file changes while the person
// decides. The seed chosen; none for cancel, a closed dialog or a gone asker.
QCoro::Task<std::optional<SyncSeed>> joinStep(std::shared_ptr<CloudSync> sync, std::shared_ptr<SyncBackend> backend,
    QString passphrase, std::shared_ptr<SyncTurnOnListener> listener)
{
    // The planner comes from the workspace's sync, so a workspace without one cannot join an
    // existing file.
    if (!sync)
        throw PelmoraException(QStringLiteral("This workspace has no sync."));
    SyncJoinPlanner planner = co_await sync->joinPlanner(backend, passphrase);
    std::optional<SyncSeed> forced;
    std::optional<SyncSeed> chosen;
    // Each turn previews one seed and asks. Say the first preview settles on the file and the
    // person swaps: `forced` becomes this device, the second preview shows that, and join then
    // returns this device.
    while (true) {
        const SyncPreview preview = co_await planner.preview(forced);
        if (listener->gone() || listener->closed())
            break;
        const SyncJoinSummary summary = describeJoinPreview(preview, forced.has_value());
        SyncJoinQuestion question { summary.headline, summary.lines, summary.alternative };
        const std::optional<SyncJoinChoice> answer = co_await listener->askJoin(std::move(question));
        // Leaves `chosen` empty, which the caller reads as a cancel unless the listener is gone.
        if (listener->gone() || !answer)
            break;
        const SyncSeed shown = preview.seed.value_or(SyncSeed::file);
        if (*answer == SyncJoinChoice::join) {
            chosen = shown;
            break;
        }
        // Flips the seed that was shown, not `forced`, because the first turn has no forced seed
        // to flip.
        forced = shown == SyncSeed::thisDevice ? SyncSeed::file : SyncSeed::thisDevice;
        if (!listener->closed())
            listener->progress(QStringLiteral("Working out what changes\u2026"));
    }
    co_return chosen;
}

// The sync set-up kept: this device leaves the sync it had, the keys and the storage's sign-in go to the
// keychain, a changed storage starts from the join's state (`joined`: the seed chosen, when it changed),
// and the settings name the storage.
QCoro::Task<void> saveSyncSetup(std::shared_ptr<AppServices> services, QPointer<SettingsNotifier> notifier,
    SecretMap secrets, std::optional<SecretMap> signIn, std::optional<std::optional<SyncSeed>> joined, QString id,
    SettingsTextMap config)
{
    // The running sync is let go before the first write, so keys, state and settings change only
    // after it has been detached.
    if (const auto sync = services->cloudSync())
        sync->detach();
    const auto store = services->secrets();
    co_await store->write(CloudSync::secretsEntry, secrets);
    // Without a sign-in the entry is deleted, so moving from Google Drive to another kind leaves
    // no old tokens in the keychain.
    if (signIn)
        co_await store->write(CloudSync::signInEntry, *signIn);
    else
        co_await store->delete_(CloudSync::signInEntry);
    // Three cases: an outer none means the same storage, and the state document is left alone; an
    // inner none means a new storage without a sync file, which starts from an empty object; a
    // seed means a join, which starts from that seed's join state.
    if (joined) {
        const Json state = *joined ? SyncEngine::joinState(*joined) : Json::object();
        co_await services->storage()->writeJson(CloudSync::stateDocument, state);
    }
    // The waits above give the notifier time to be destroyed, and QPointer then turns null, so it
    // is tested here and not at the start.
    if (notifier) {
        // Edits the settings passed in at the time of the update, not those read when the run
        // began, so other settings changed while the dialog was open are kept.
        SettingsNotifier::Change apply = [id, config](const AppSettings& now) {
            AppSettings next = now;
            next.syncProviderId = id;
            next.syncConfig = config;
            return next;
        };
        co_await notifier->update(apply);
    }
}

} // namespace

SyncTurnOnListener::~SyncTurnOnListener() = default;

SyncSetup::SyncSetup(std::weak_ptr<AppServices> workspace, QObject* parent)
    : QObject(parent)
    , m_workspace(std::move(workspace))
{ }

SyncSetup::~SyncSetup() = default;

// For the tasks that cannot do without a workspace; the other methods lock the weak pointer
// themselves and treat a missing one as no sync. Holding the returned pointer keeps the workspace
// alive.
std::shared_ptr<AppServices> SyncSetup::workspace() const
{
    std::shared_ptr<AppServices> workspace = m_workspace.lock();
    if (!workspace)
        throw PelmoraException(QStringLiteral("The workspace went away."));
    return workspace;
}

bool SyncSetup::demo() const
{
    const auto workspace = m_workspace.lock();
    return workspace && workspace->demo();
}

bool SyncSetup::hasSync() const
{
    const auto workspace = m_workspace.lock();
    return workspace && workspace->cloudSync();
}

CloudSyncStatus SyncSetup::status() const
{
    const auto workspace = m_workspace.lock();
    const auto sync = workspace ? workspace->cloudSync() : nullptr;
    return sync ? sync->status() : CloudSyncStatus {};
}

void SyncSetup::onStatus(std::function<void(const CloudSyncStatus&)> listener)
{
    const auto workspace = m_workspace.lock();
    if (const auto sync = workspace ? workspace->cloudSync() : nullptr)
        sync->onStatus(std::move(listener));
}

QCoro::Task<void> SyncSetup::syncNow()
{
    // Both pointers stay in the coroutine's frame, so neither the workspace nor its sync can go
    // away while the wait below runs.
    const auto workspace = m_workspace.lock();
    const std::shared_ptr<CloudSync> sync = workspace ? workspace->cloudSync() : nullptr;
    if (sync)
        co_await sync->syncNow();
}

QCoro::Task<void> SyncSetup::turnOff()
{
    const auto workspace = m_workspace.lock();
    const std::shared_ptr<CloudSync> sync = workspace ? workspace->cloudSync() : nullptr;
    if (sync)
        co_await sync->turnOff();
}

QCoro::Task<StoredSyncSecrets> SyncSetup::storedSecrets()
{
    const std::shared_ptr<AppServices> services = workspace();
    const auto secrets = services->secrets();
    StoredSyncSecrets stored;
    stored.keys = co_await secrets->read(CloudSync::secretsEntry);
    stored.signIn = co_await secrets->read(CloudSync::signInEntry);
    co_return stored;
}

QCoro::Task<SecretMap> SyncSetup::signInToGoogle(QString clientId, QString clientSecret)
{
    const std::shared_ptr<AppServices> services = workspace();
    const auto broker = services->authBroker();
    if (!broker)
        throw SyncBackendException(QStringLiteral("Google sign-in is not available on this device."), false);
    SecretMap tokens = co_await signInToGoogleDrive(services->http(), broker, clientId, clientSecret);
    co_return tokens;
}

QCoro::Task<SyncTurnOnOutcome> SyncSetup::turnOn(
    SyncTurnOnRequest request, QPointer<SettingsNotifier> notifier, std::shared_ptr<SyncTurnOnListener> listener)
{
    const std::shared_ptr<AppServices> services = workspace();
    // Starts with the remembered sign-in and is shared with the backend's save callback, which
    // replaces the content on a renewal.
    auto tokens = std::make_shared<std::optional<SecretMap>>(request.signIn);
    // Without a notifier the defaults stand in.
    const AppSettings current = notifier ? notifier->settings() : AppSettings();
    const std::shared_ptr<SyncBackend> backend = candidateBackend(*services, current, request, tokens, listener);
    co_await backend->check();
    if (listener->gone())
        co_return SyncTurnOnOutcome::gone;
    if (!listener->closed())
        listener->progress(QStringLiteral("Looking for a sync file\u2026"));
    // None means the storage holds no sync file yet; unlocking and the join question are then
    // skipped and the run ends as created.
    const std::optional<SyncBlob> blob = co_await backend->read();
    if (listener->gone())
        co_return SyncTurnOnOutcome::gone;
    SecretMap secrets = request.secrets;
    const bool changed = storageChanges(current, request.providerId, request.config);
    // The attempts are tried here when the storage stays the same, as no join step follows, or
    // when there are two of them and the right one has to be found first. A new storage with a
    // single attempt goes straight to the join step with the pass phrase of the request.
    if (blob && (!changed || request.attempts.size() == 2)) {
        if (!listener->closed())
            listener->progress(unlockingLine);
        auto unlocking = passphraseThatOpens(request.attempts, blob->bytes);
        const QString passphrase = co_await std::move(unlocking);
        if (listener->gone())
            co_return SyncTurnOnOutcome::gone;
        // The phrase that opened the file replaces the typed one, so the join and the keychain
        // both get the one that fits.
        secrets.insert(QStringLiteral("passphrase"), passphrase);
    }
    std::optional<SyncSeed> seed;
    if (blob && changed) {
        if (!listener->closed())
            listener->progress(unlockingLine);
        const QString passphrase = secrets.value(QStringLiteral("passphrase"));
        seed = co_await joinStep(services->cloudSync(), backend, passphrase, listener);
        if (listener->gone())
            co_return SyncTurnOnOutcome::gone;
        if (!seed)
            co_return SyncTurnOnOutcome::cancelled;
    }
    // The last look at the dialog: closing it after this point no longer stops the writes.
    if (listener->closed())
        co_return SyncTurnOnOutcome::cancelled;
    // Read only now, so that a sign-in renewed during the check, the read or the join is saved in
    // place of the one in the request.
    const std::optional<SecretMap> written = *tokens;
    auto saving = saveSyncSetup(services, notifier, secrets, written,
        changed ? std::optional<std::optional<SyncSeed>>(seed) : std::nullopt, request.providerId, request.config);
    co_await std::move(saving);
    // The outcome depends only on whether a file was found, so setting up the same storage again
    // also counts as joined.
    co_return blob ? SyncTurnOnOutcome::joined : SyncTurnOnOutcome::created;
}

bool SyncSetup::endsSignIn(const std::exception_ptr& error)
{
    try {
        // Rethrowing is the way to learn the type held by an exception pointer; it must not be
        // null.
        std::rethrow_exception(error);
    } catch (const SyncBackendException& e) {
        return !e.retryable();
    } catch (const OAuthException&) {
        return true;
    } catch (...) {
        // Other failures, such as one from the keychain, say nothing about the sign-in, so it is
        // kept.
        return false;
    }
}

} // namespace pelmora

#include "moc_sync_setup_operation.cpp"
