/*
 * Connects the sync engine to the app's settings, secrets, accounts and posts, and decides when it
 * runs. A rebuild reads the settings and secrets, makes a storage backend from them and puts an
 * engine on top; starting adds a periodic timer and change listeners, which all end in one sync
 * call that publishes its progress as a status. Coroutines here may be overtaken while they wait,
 * so a generation number, raised by each rebuild and detach, tells a resumed one that its work is
 * out of date. A busy flag keeps two syncs of this object from overlapping. Without an engine,
 * publishing and key renewal go ahead as if there were no sync.
 */
#include "state/cloud_sync.h"

#include "auth/oauth2.h"
#include "backup/backup_cipher.h"
#include "backup/worker_crypto.h"
#include "media_hosts/media_host_registry.h"
#include "platform/app_storage.h"
#include "platform/files_app_folder.h"
#include "state/synced_settings.h"
#include "state/transfer/device_transfer.h"
#include "storage/account_repository.h"
#include "storage/change_stream.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "sync/google_drive_sync_backend.h"
#include "sync/oauth_token_source.h"
#include "sync/s3_sync_backend.h"
#include "sync/webdav_sync_backend.h"
#include "util/uuid.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace pelmora {

namespace {

// Holds an object with this device's "id". deviceId() writes it when it finds no usable id, and
// turnOff() has no step that clears it.
const QString deviceDocument = QStringLiteral("sync-device.json");
const QString notSetUp = QStringLiteral("Sync is not fully set up: open Settings > Sync.");

// The engine's local state in the data folder.
class StateFile final : public SyncStateStore {
public:
    explicit StateFile(std::shared_ptr<AppStorage> storage)
        : m_storage(std::move(storage))
    { }
    QCoro::Task<std::optional<Json>> read() override
    {
        // The local copy keeps the storage alive while the coroutine is suspended, even if a
        // rebuild drops the engine and this store with it.
        const auto storage = m_storage;
        std::optional<Json> state;
        try {
            state = co_await storage->readJson(CloudSync::stateDocument);
        } catch (...) {
            // A state that cannot be read counts as no state, so the engine gets none instead of
            // an exception. A failed write, in contrast, reaches the caller.
            state.reset();
        }
        co_return state;
    }
    QCoro::Task<void> write(Json state) override
    {
        const auto storage = m_storage;
        co_await storage->writeJson(CloudSync::stateDocument, state);
    }

private:
    std::shared_ptr<AppStorage> m_storage;
};

// Derives the sync file's key on a worker thread, so that the window never waits for Argon2id.
QCoro::Task<QByteArray> deriveOnWorker(QString passphrase, QByteArray salt, BackupKdfParams params)
{
    // Carries the key or the exception from the worker back to the coroutine; both sides own it,
    // so neither can outlive it.
    struct Outcome {
        QByteArray key;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> done = QtConcurrent::run([passphrase, salt, params, outcome] {
        try {
            outcome->key = deriveBackupKey(passphrase, salt, params);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // Stands after the try so that it runs on success and on failure, on the pool thread that
        // did the work, which lives on after this task.
        releaseThreadCryptoState();
    });
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    const QByteArray key = outcome->key;
    co_return key;
}

// A missing key and a value of blanks both give an empty string, so callers need just one
// isEmpty() test. Secrets do not pass through here and keep their blanks.
QString textOf(const SettingsTextMap& map, const QString& key)
{
    return map.value(key).value_or(QString()).trimmed();
}

Json configJson(const SettingsTextMap& map)
{
    Json out = Json::object();
    for (const QString& key : map.keys())
        out[toStd(key)] = *map.value(key);
    return out;
}

} // namespace

// Rethrows the error to choose a text by its type, so the pointer must not be null. The specific
// handlers stand before std::exception because the first matching handler wins.
QString describeSyncError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncBackendException& e) {
        return e.message();
    } catch (const BackupException& e) {
        if (e.kind() == BackupErrorKind::wrongPassphraseOrDamaged)
            return QStringLiteral("The sync passphrase does not open the sync file (or the file is damaged). Use the "
                                  "passphrase you chose on your first device.");
        return e.message();
    } catch (const OAuthException& e) {
        return QStringLiteral("Google refused the sign-in: %1. Check the Client ID and secret (a \"Desktop app\" "
                              "client), and that the Google Drive API is enabled.")
            .arg(e.toString());
    } catch (const AuthCancelled&) {
        return QStringLiteral("The Google sign-in was cancelled.");
    } catch (const std::exception& e) {
        // Only the first line is shown. A PelmoraException's own message replaces what(), and a
        // text of more than 240 characters is cut there, giving 241 with the ellipsis.
        QString line = QString::fromUtf8(e.what()).section(u'\n', 0, 0).trimmed();
        if (const auto* p = dynamic_cast<const PelmoraException*>(&e))
            line = p->message().section(u'\n', 0, 0).trimmed();
        if (line.size() > 240)
            line = line.left(240) + QChar(0x2026);
        return QStringLiteral("Sync failed: ") + line;
    } catch (...) {
        return QStringLiteral("Sync failed: unknown error");
    }
}

// Needs a client ID and stored tokens that parse as a sign-in; otherwise there is no setup. The
// client secret is optional: a blank one becomes none, any other is passed on untrimmed.
std::optional<GoogleDriveSyncSetup> googleDriveSyncSetup(
    const AppSettings& settings, const SecretMap& syncSecrets, const std::optional<SecretMap>& oauthTokens)
{
    const QString clientId = textOf(settings.syncConfig, QStringLiteral("clientId"));
    if (clientId.isEmpty() || !oauthTokens || !OAuthTokens::fromSecrets(*oauthTokens))
        return std::nullopt;
    const QString clientSecret = syncSecrets.value(QStringLiteral("clientSecret"));
    return GoogleDriveSyncSetup { clientId,
        clientSecret.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(clientSecret), *oauthTokens };
}

// All three values are required. The address and user name are trimmed, while the password is
// taken exactly as stored, since blanks may belong to it.
std::optional<WebDavSyncSetup> webDavSyncSetup(const AppSettings& settings, const SecretMap& syncSecrets)
{
    const QString url = textOf(settings.syncConfig, QStringLiteral("url"));
    const QString username = textOf(settings.syncConfig, QStringLiteral("username"));
    const QString password = syncSecrets.value(QStringLiteral("password"));
    if (url.isEmpty() || username.isEmpty() || password.isEmpty())
        return std::nullopt;
    return WebDavSyncSetup { url, username, password };
}

std::optional<S3SyncSetup> s3SyncSetup(const AppSettings& settings, const SecretMap& syncSecrets)
{
    const SettingsTextMap& config = settings.syncConfig;
    S3SyncSetup setup;
    setup.endpoint = textOf(config, QStringLiteral("endpoint"));
    setup.bucket = textOf(config, QStringLiteral("bucket"));
    setup.accessKeyId = textOf(config, QStringLiteral("accessKeyId"));
    setup.secretAccessKey = syncSecrets.value(QStringLiteral("secretAccessKey"));
    // The region, folder and addressing style are optional; these four are not.
    if (setup.endpoint.isEmpty() || setup.bucket.isEmpty() || setup.accessKeyId.isEmpty()
        || setup.secretAccessKey.isEmpty())
        return std::nullopt;
    const QString region = textOf(config, QStringLiteral("region"));
    const SyncProvider* row = syncProviderById(settings.syncProviderId);
    // A typed region wins over the provider's default; with neither, the region that S3SyncSetup
    // starts with stays.
    if (!region.isEmpty())
        setup.region = region;
    else if (row && row->defaultRegion)
        setup.region = row->defaultRegion;
    setup.folder = textOf(config, QStringLiteral("folder"));
    const QString addressing = textOf(config, QStringLiteral("addressing")).toLower();
    // Compared in lower case, so "Path" selects path style. An empty or unknown word falls to
    // automatic.
    setup.addressing = addressing == u"path" ? S3AddressingStyle::path
        : addressing == u"virtual"           ? S3AddressingStyle::virtualHost
                                             : S3AddressingStyle::automatic;
    return setup;
}

// Returns null when no provider is chosen or a required value is missing, which rebuild() reports
// as sync not being fully set up. No exception is raised for an incomplete setup.
std::shared_ptr<SyncBackend> buildSyncBackend(const AppSettings& settings, const SecretMap& syncSecrets,
    std::shared_ptr<PelmoraHttp> http, const std::optional<SecretMap>& oauthTokens, SyncTokenSave saveTokens,
    const SyncFolderPlace& place)
{
    const SyncProvider* row = syncProviderById(settings.syncProviderId);
    if (!row)
        return nullptr;
    const SettingsTextMap& config = settings.syncConfig;
    switch (row->kind) {
    case SyncBackendKind::folder: {
        if (place.filesApp) {
            const QString folder = textOf(config, QStringLiteral("folder"));
            QString bookmark = textOf(config, QStringLiteral("bookmark"));
            // Where the place accepts paths as bookmarks, an absolute folder path can stand in for
            // a missing bookmark; a relative path cannot, and the setup then counts as incomplete.
            if (bookmark.isEmpty() && place.pathBookmarks && QDir::isAbsolutePath(folder))
                bookmark = folder;
            if (bookmark.isEmpty())
                return nullptr;
            const bool isFile = textOf(config, QStringLiteral("target")) == QStringLiteral("file");
            return std::make_shared<FilesAppSyncBackend>(
                bookmark, folder.isEmpty() ? row->name : folder, isFile, place.channel);
        }
        // An override replaces the stored folder entirely. The "target" setting describes the
        // stored path, so it is not consulted for an override.
        const QString folder
            = place.folderOverride ? place.folderOverride->trimmed() : textOf(config, QStringLiteral("folder"));
        if (folder.isEmpty())
            return nullptr;
        // The sync file itself was chosen: its folder, under the file's own name.
        if (!place.folderOverride && textOf(config, QStringLiteral("target")) == QStringLiteral("file")) {
            // For "/data/sync/my.file" this gives the folder "/data/sync" and the name "my.file".
            const QFileInfo file(folder);
            return std::make_shared<FolderSyncBackend>(file.absolutePath(), file.fileName());
        }
        return std::make_shared<FolderSyncBackend>(folder);
    }
    case SyncBackendKind::googleDrive: {
        const std::optional<GoogleDriveSyncSetup> drive = googleDriveSyncSetup(settings, syncSecrets, oauthTokens);
        if (!drive)
            return nullptr;
        // The callback below shares ownership of this token source, so it lives as long as the
        // backend keeps the callback. Tokens to be stored go through the given saver.
        auto tokens = std::make_shared<OAuthTokenSource>(
            OAuthTokenSource::googleDriveClient(drive->clientId, drive->clientSecret), http, std::move(saveTokens),
            drive->tokens);
        return std::make_shared<GoogleDriveSyncBackend>(
            http, [tokens](bool forceRefresh) { return tokens->accessToken(forceRefresh); });
    }
    case SyncBackendKind::webdav: {
        const std::optional<WebDavSyncSetup> dav = webDavSyncSetup(settings, syncSecrets);
        if (!dav)
            return nullptr;
        return std::make_shared<WebDavSyncBackend>(dav->url, http, dav->password, dav->username);
    }
    case SyncBackendKind::s3: {
        const std::optional<S3SyncSetup> s3 = s3SyncSetup(settings, syncSecrets);
        if (!s3)
            return nullptr;
        return std::make_shared<S3SyncBackend>(s3->accessKeyId, s3->addressing, s3->bucket, s3->endpoint, s3->folder,
            http, s3->region, s3->secretAccessKey);
    }
    }
    // Each case above returns by itself, so only a kind without a case gets here.
    return nullptr;
}

SyncFolderPlace CloudSync::folderPlace() const
{
    SyncFolderPlace place;
    place.filesApp = m_parts.filesAppPlaces;
    place.pathBookmarks = m_parts.pathBookmarks;
    place.channel = m_parts.syncFolderChannel;
    return place;
}

// Builds a text that is equal for two configurations naming the same storage. It starts from the
// backend kind and not the provider, so two S3 providers with equal endpoint, bucket and folder
// match. Passwords, the S3 access key and the region are left out, so changing them does not look
// like a move to other storage. An unknown provider gives an empty string.
QString syncStorageIdentity(const QString& providerId, const SettingsTextMap& config, bool filesAppPlaces)
{
    const SyncProvider* row = syncProviderById(providerId);
    if (!row)
        return {};
    const auto value = [&config](const char* key) { return textOf(config, QString::fromLatin1(key)); };
    // Strips every trailing copy of the character and, if asked, the leading ones: "/a/b//"
    // becomes "a/b" with leading set and "/a/b" without.
    const auto trimmedOf = [](QString text, QChar c, bool leading) {
        while (text.endsWith(c))
            text.chop(1);
        while (leading && text.startsWith(c))
            text.remove(0, 1);
        return text;
    };
    QStringList lines { syncBackendKindText(row->kind).section(u'.', 1) };
    switch (row->kind) {
    case SyncBackendKind::s3:
        // The endpoint is compared without regard to case, but the bucket and folder keep theirs,
        // because S3 object keys are case-sensitive.
        lines << trimmedOf(value("endpoint"), u'/', false).toLower() << value("bucket")
              << trimmedOf(value("folder"), u'/', true);
        break;
    case SyncBackendKind::webdav:
        lines << trimmedOf(value("url"), u'/', false).toLower() << value("username");
        break;
    case SyncBackendKind::googleDrive:
        lines << value("clientId");
        break;
    case SyncBackendKind::folder:
        // A Files app place is told apart by its bookmark, so the folder text, which may be just a
        // display name there, does not count.
        if (filesAppPlaces)
            lines << value("bookmark") << value("target");
        else
            lines << value("folder");
        break;
    }
    return lines.join(u'\n');
}

// Decrypts on a pool thread in the same way as the key derivation above. A wrong passphrase
// arrives at the awaiting caller as the exception that decryptBackup() threw.
QCoro::Task<Json> openSyncFileOffThread(QString passphrase, QByteArray bytes)
{
    struct Outcome {
        Json opened;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> done = QtConcurrent::run([passphrase, bytes, outcome] {
        try {
            outcome->opened = decryptBackup(bytes, passphrase);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        releaseThreadCryptoState();
    });
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    const Json opened = outcome->opened;
    co_return opened;
}

CloudSync::CloudSync(Parts parts)
    : m_parts(std::move(parts))
    , m_hasParts(true)
{
    // Filled in here because engineFor() hands this clock to the engine as it stands, without the
    // fallback that now() has.
    if (!m_parts.clock)
        m_parts.clock = systemClock;
}

CloudSync::~CloudSync()
{
    // The repository connections have no receiver object that would end them, so they must be cut
    // by hand.
    stop();
}

DateTime CloudSync::now() const
{
    return m_parts.clock ? m_parts.clock() : systemClock();
}

void CloudSync::setStatus(CloudSyncStatus status)
{
    m_status = std::move(status);
    // Iterates over a copy, because a listener may add or remove listeners while it is being
    // called.
    const auto listeners = m_statusListeners;
    for (const auto& listener : listeners)
        listener(m_status);
}

// Looks in memory, then in the stored document, and makes a new UUID last. A stored id that is
// missing, not a string or empty counts as none and is replaced.
QCoro::Task<QString> CloudSync::deviceId()
{
    // Copies: QCoro moves from an lvalue handed to co_return.
    if (m_deviceId) {
        const QString known = *m_deviceId;
        co_return known;
    }
    const auto storage = m_parts.storage;
    const std::optional<Json> stored = co_await storage->readJson(deviceDocument);
    if (stored && stored->is_object()) {
        const auto it = stored->find("id");
        if (it != stored->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            const QString found = toQString(it->get_ref<const std::string&>());
            m_deviceId = found;
            co_return found;
        }
    }
    const QString id = uuidV4();
    Json document = Json::object();
    document["id"] = id;
    // Stored before it is remembered: if the write throws, m_deviceId stays empty and the next
    // call tries again, so no id is used that was not saved.
    co_await storage->writeJson(deviceDocument, document);
    m_deviceId = id;
    co_return id;
}

// Hashes all that an engine is built from: provider, configuration, sync secrets and sign-in.
// settingsChanged() compares the result with the key of the last rebuild to tell a changed sync
// setup from any other changed setting.
QCoro::Task<QString> CloudSync::configKey()
{
    const AppSettings settings = m_parts.readSettings();
    const auto secrets = m_parts.secrets;
    const std::optional<SecretMap> syncSecrets = co_await secrets->read(CloudSync::secretsEntry);
    Json key = Json::object();
    key["provider"] = settings.syncProviderId ? Json(*settings.syncProviderId) : Json();
    key["config"] = configJson(settings.syncConfig);
    Json secretJson = Json::object();
    if (syncSecrets) {
        for (auto it = syncSecrets->cbegin(); it != syncSecrets->cend(); ++it)
            secretJson[toStd(it.key())] = it.value();
    }
    key["secrets"] = std::move(secretJson);
    const std::optional<SecretMap> signIn = co_await secrets->read(CloudSync::signInEntry);
    // Only the refresh token counts. Renewed access tokens are saved to the same entry, and
    // including them would restart sync after each renewal.
    if (signIn && signIn->contains(QStringLiteral("refresh_token")))
        key["signIn"] = signIn->value(QStringLiteral("refresh_token"));
    co_return syncHash(key);
}

SyncTokenSave CloudSync::tokenSaver(int generation)
{
    // Weak, because the engine owned by CloudSync reaches this callback through its backend; a
    // shared pointer would close a cycle and neither would be freed. The captures are read before
    // the first co_await, as the closure may be gone when the coroutine resumes.
    const std::weak_ptr<CloudSync> weak = weak_from_this();
    return [weak, generation](SecretMap tokens) -> QCoro::Task<void> {
        const auto self = weak.lock();
        // A token source of an engine that a rebuild or detach replaced writes nothing.
        if (!self || self->m_generation != generation)
            co_return;
        const auto secrets = self->m_parts.secrets;
        co_await secrets->write(CloudSync::signInEntry, tokens);
    };
}

// Wraps the app's data as the sources one engine syncs. The callbacks for settings and media hosts
// hold weak pointers, since CloudSync owns the engine that owns them, and do nothing once it is
// gone. They read the settings anew on each call, so a long-lived engine does not work from an old
// copy.
QList<SyncSourcePtr> CloudSync::sources()
{
    const std::weak_ptr<CloudSync> weak = weak_from_this();
    auto settingsSource = std::make_shared<CallbackSyncSource>(
        QStringLiteral("setting"), false,
        [weak]() -> QCoro::Task<SyncItems> {
            SyncItems items;
            const auto self = weak.lock();
            if (!self)
                co_return items;
            const Json synced = syncedSettings(self->m_parts.readSettings());
            for (auto it = synced.begin(); it != synced.end(); ++it)
                items.insert(toQString(it.key()), SyncItem { it.value(), std::nullopt });
            co_return items;
        },
        [weak](QString id, std::optional<Json> value) -> QCoro::Task<void> {
            const auto self = weak.lock();
            // A removal, which arrives as an empty value, leaves the local setting alone, and a
            // key that is not synced is dropped even if the sync file has it.
            if (!self || !value || !isSyncedSettingKey(toStd(id)))
                co_return;
            // The import gets an object with this one key, so that it changes one setting on top
            // of the current ones.
            Json imported = Json::object();
            imported[toStd(id)] = *value;
            const AppSettings next = withImportedSettings(self->m_parts.readSettings(), imported);
            const auto save = self->m_parts.saveSettings;
            co_await save(next);
        },
        [](const QString& id) { return isSyncedSettingKey(toStd(id)); }, CallbackSyncSource::JoinMerge {},
        [](const QString& id, const Json& value, const SyncIdMap& ids) -> std::optional<Json> {
            Json remapped = remapSettingAccountIds(toStd(id), value, ids);
            // None says that no account id in the value needed replacing; the hashes compare the
            // content before and after.
            if (syncHash(remapped) == syncHash(value))
                return std::nullopt;
            return remapped;
        });
    auto mediaHostsSource = std::make_shared<CallbackSyncSource>(
        QStringLiteral("mediaHosts"), true,
        [weak]() -> QCoro::Task<SyncItems> {
            SyncItems items;
            const auto self = weak.lock();
            if (!self)
                co_return items;
            const AppSettings settings = self->m_parts.readSettings();
            // With neither host chosen there is no item at all, rather than an item with empty
            // hosts.
            if (!settings.mediaHostId && !settings.fallbackMediaHostId)
                co_return items;
            const auto secrets = self->m_parts.secrets;
            const Json hosts = co_await collectMediaHosts(settings, secrets);
            // Both hosts travel as one item named "all", so they are replaced together.
            items.insert(QStringLiteral("all"), SyncItem { hosts, std::nullopt });
            co_return items;
        },
        [weak](QString, std::optional<Json> value) -> QCoro::Task<void> {
            const auto self = weak.lock();
            if (!self)
                co_return;
            // Starts from a state without media hosts, so nothing of the previous ones is left.
            // For a removal this cleared state is also the result.
            AppSettingsChanges cleared;
            cleared.clearMediaHost = true;
            cleared.clearFallbackMediaHost = true;
            AppSettings next = self->m_parts.readSettings().copyWith(cleared);
            const auto secrets = self->m_parts.secrets;
            const QString mainId = secretId(MediaHostSlot::main);
            const QString fallbackId = secretId(MediaHostSlot::fallback);
            // The old keys go before the import, which is handed the same secret store; deleting
            // afterwards would take away what it had just put there.
            co_await secrets->delete_(mainId);
            co_await secrets->delete_(fallbackId);
            if (value && value->is_object()) {
                const Json hosts = *value;
                next = co_await withImportedMediaHosts(next, secrets, hosts);
            }
            // Saved last, so the settings do not name the new hosts before the import has
            // finished.
            const auto save = self->m_parts.saveSettings;
            co_await save(next);
        },
        [](const QString& id) { return id == QStringLiteral("all"); },
        [](const QString&, const Json& here, const Json& there, bool hereWins) -> std::optional<Json> {
            return mergeMediaHostsOnJoin(here, there, hereWins);
        });
    QList<SyncSourcePtr> all;
    all.push_back(std::make_shared<AccountsSyncSource>(m_parts.accounts));
    all.push_back(std::make_shared<SecretsSyncSource>(m_parts.accounts, m_parts.secrets));
    all.push_back(std::make_shared<PostsSyncSource>(m_parts.posts));
    all.push_back(settingsSource);
    all.push_back(mediaHostsSource);
    return all;
}

// Replaces the engine by one made from the current settings. It ends in one of three ways: a blank
// status without a provider, an error status when the setup is incomplete, or a new engine with
// the phase ok, which at this point means ready and not yet synced.
QCoro::Task<void> CloudSync::rebuild()
{
    const int generation = ++m_generation;
    m_engine.reset();
    const AppSettings settings = m_parts.readSettings();
    // Taken before the provider check, so settingsChanged() has a key to compare with while sync
    // is off too.
    m_configKey = co_await configKey();
    // Another rebuild or a detach may have run during the wait. If this call was number 3 and the
    // counter now says 4, it leaves the engine and the status to the newer one. The test is
    // repeated after later waits for the same reason.
    if (generation != m_generation)
        co_return;
    if (!settings.syncProviderId) {
        setStatus({});
        co_return;
    }
    const auto secrets = m_parts.secrets;
    const std::optional<SecretMap> syncSecrets = co_await secrets->read(CloudSync::secretsEntry);
    const std::optional<SecretMap> signIn = co_await secrets->read(CloudSync::signInEntry);
    if (generation != m_generation)
        co_return;
    const SecretMap syncMap = syncSecrets.value_or(SecretMap {});
    const QString passphrase = syncMap.value(QStringLiteral("passphrase"));
    const SyncFolderPlace place = folderPlace();
    const std::shared_ptr<SyncBackend> backend
        = buildSyncBackend(settings, syncMap, m_parts.http, signIn, tokenSaver(generation), place);
    // An empty passphrase is as incomplete as a missing backend, since the file's key is derived
    // from it.
    if (!backend || passphrase.isEmpty()) {
        CloudSyncStatus status;
        status.phase = CloudSyncPhase::error;
        status.error = notSetUp;
        setStatus(status);
        co_return;
    }
    const QString id = co_await deviceId();
    if (generation != m_generation)
        co_return;
    m_engine = engineFor(backend, passphrase, id, std::make_shared<StateFile>(m_parts.storage));
    CloudSyncStatus status;
    status.phase = CloudSyncPhase::ok;
    status.deviceId = id;
    setStatus(status);
}

// Shared by rebuild(), which passes the state kept in the data folder, and joinPlanner(), which
// passes one in memory. The device's time is taken here, when the engine is made.
std::shared_ptr<SyncEngine> CloudSync::engineFor(std::shared_ptr<SyncBackend> backend, const QString& passphrase,
    const QString& deviceId, std::shared_ptr<SyncStateStore> state)
{
    SyncDeviceInfo device;
    device.platform = m_parts.platform;
    device.label = m_parts.deviceLabel.isEmpty() ? m_parts.platform : m_parts.deviceLabel;
    device.appVersion = m_parts.appVersion;
    device.seenAt = now();
    SyncEngineOptions options;
    options.clock = m_parts.clock;
    options.secrets = m_parts.secrets;
    options.log = m_parts.engineLog;
    return std::make_shared<SyncEngine>(std::move(backend), std::make_shared<BackupCipher>(passphrase, deriveOnWorker),
        device, deviceId, sources(), std::move(state), options);
}

// Makes an engine of its own for a setup that is still being considered. m_engine is left as it
// is, and the state lives in memory, so planning does not overwrite the stored sync state. The
// planner carries that state along with the engine for the caller.
QCoro::Task<SyncJoinPlanner> CloudSync::joinPlanner(std::shared_ptr<SyncBackend> backend, QString passphrase)
{
    const QString id = co_await deviceId();
    SyncJoinPlanner planner;
    planner.state = std::make_shared<MemorySyncStateStore>();
    planner.engine = engineFor(std::move(backend), passphrase, id, planner.state);
    co_return planner;
}

QCoro::Task<void> CloudSync::start(bool background)
{
    if (!m_hasParts)
        co_return;
    co_await rebuild();
    // In the background only the engine is made, for publishing checks and renewals; no timer,
    // listener or first sync follows.
    if (!m_engine || background)
        co_return;
    const std::weak_ptr<CloudSync> weak = weak_from_this();
    // An existing timer is kept, as are existing subscriptions below, so a second start does not
    // double the triggers.
    if (!m_syncTimer) {
        m_syncTimer = std::make_unique<QTimer>();
        m_syncTimer->setInterval(m_parts.interval);
        // The timer is its own context object, so resetting it in stop() ends this connection too.
        QObject::connect(m_syncTimer.get(), &QTimer::timeout, m_syncTimer.get(), [weak] {
            if (const auto self = weak.lock())
                self->syncNow();
        });
        m_syncTimer->start();
    }
    if (m_subscriptions.empty()) {
        const auto onChange = [weak] {
            if (const auto self = weak.lock())
                self->changed();
        };
        // Connected without a context object, hence the handles are kept for stop() to disconnect.
        m_subscriptions.push_back(QObject::connect(&m_parts.accounts->changes(), &ChangeStream::changed, onChange));
        m_subscriptions.push_back(QObject::connect(&m_parts.posts->changes(), &ChangeStream::changed, onChange));
    }
    // Not awaited: start() returns while the first sync is still running, and its outcome shows in
    // the status.
    syncNow();
}

// Ends the triggers only. The engine stays, and a sync already running goes on to its end;
// detach() is the one that drops the engine.
void CloudSync::stop()
{
    m_syncTimer.reset();
    m_changeTimer.reset();
    for (const auto& c : m_subscriptions)
        QObject::disconnect(c);
    m_subscriptions.clear();
}

void CloudSync::changed()
{
    // Changes seen during a sync or in the quiet time after it may be the sync's own writes, and
    // reacting to them would start sync after sync. They wait for the next trigger.
    if (!m_engine || m_busy || now().isBefore(m_quietUntil))
        return;
    const std::weak_ptr<CloudSync> weak = weak_from_this();
    // A new timer replaces the pending one, so the wait starts over with each change: with a
    // debounce of 5 seconds, changes at 0 and 3 seconds lead to one sync at 8.
    m_changeTimer = std::make_unique<QTimer>();
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(m_parts.debounce);
    QObject::connect(m_changeTimer.get(), &QTimer::timeout, m_changeTimer.get(), [weak] {
        if (const auto self = weak.lock())
            self->syncNow();
    });
    m_changeTimer->start();
}

QCoro::Task<void> CloudSync::settingsChanged()
{
    if (!m_hasParts)
        co_return;
    const QString key = co_await configKey();
    // The same sync setup means that an ordinary setting changed, which is data to sync like a
    // changed post. With another key, or none after a detach, everything is started anew.
    if (m_configKey && key == *m_configKey) {
        changed();
        co_return;
    }
    // Called even if the new settings turn sync off, because start() would then return early and
    // leave the old timers running.
    stop();
    co_await start(false);
}

// Runs one sync and returns its report; none means that there was no engine, that a sync was
// already running or that this one failed, with the reason in the status.
QCoro::Task<std::optional<SyncReport>> CloudSync::syncNow()
{
    if (!m_engine || m_busy)
        co_return std::nullopt;
    // These two copies keep this object and the engine in use alive during the wait, even if a
    // rebuild replaces the engine meanwhile.
    const auto self = shared_from_this();
    const auto engine = m_engine;
    m_busy = true;
    CloudSyncStatus syncing = m_status;
    syncing.phase = CloudSyncPhase::syncing;
    syncing.error.reset();
    setStatus(syncing);
    std::optional<SyncReport> report;
    std::exception_ptr failure;
    // The failure is kept instead of passed on, so that the busy flag is cleared and the status
    // updated in either case.
    try {
        report = co_await engine->sync();
    } catch (...) {
        failure = std::current_exception();
    }
    // Taken afresh from m_status and not from the copy made before the wait, because mayPublish()
    // may have changed the number of waiting posts since.
    CloudSyncStatus after = m_status;
    after.devices = engine->devices();
    // Only the S3 backend reports this; with any other the previous value stays.
    if (const auto* s3 = dynamic_cast<const S3SyncBackend*>(engine->backend().get()))
        after.plainWrites = !s3->atomicWrites();
    if (report) {
        after.phase = CloudSyncPhase::ok;
        after.lastSyncAt = report->at;
        after.error.reset();
        // The file answers again: the next sweep claims what waited.
        m_waitingPosts.clear();
        after.postsWaiting = 0;
    } else {
        // The time of the last successful sync is left in place, so a failure does not erase it.
        after.phase = CloudSyncPhase::error;
        after.error = describeSyncError(failure);
    }
    // Cleared before the listeners hear of the result, so that one of them can start another sync
    // right away.
    m_busy = false;
    // Change signals that arrive late from this sync's writes fall into these two seconds and are
    // ignored by changed().
    m_quietUntil = now().add(std::chrono::seconds(2));
    // If the engine was replaced or detached during the sync, this result belongs to an old setup
    // and must not cover the newer status.
    if (engine == m_engine)
        setStatus(after);
    co_return report;
}

// Asks the engine whether this device may publish the post. Without an engine no other device has
// to be considered, so the answer is yes.
QCoro::Task<bool> CloudSync::mayPublish(PostPtr post)
{
    if (!m_engine)
        co_return true;
    // One missing file is enough to make this false, while a post without media keeps it true.
    bool mediaHere = true;
    for (const MediaAttachment& media : post->media) {
        if (!QFile::exists(media.path)) {
            mediaHere = false;
            break;
        }
    }
    const auto engine = m_engine;
    const bool mine = co_await engine->mayPublish(post, mediaHere);
    const bool waits = engine->waitsForSyncFile(post->id);
    // Acts only when the post starts or stops waiting, so repeated checks of the same post do not
    // notify the listeners again. An answer from a replaced engine is not counted.
    if (waits != m_waitingPosts.contains(post->id) && engine == m_engine) {
        if (waits)
            m_waitingPosts.insert(post->id);
        else
            m_waitingPosts.remove(post->id);
        CloudSyncStatus now = m_status;
        now.postsWaiting = int(m_waitingPosts.size());
        setStatus(now);
    }
    co_return mine;
}

std::optional<DateTime> CloudSync::takenOverSince(const Post& post) const
{
    if (!m_engine || !m_engine->tookOver(post.id))
        return std::nullopt;
    // A post without a scheduled time is dated to the moment of asking.
    return post.scheduledAt.value_or(now());
}

QCoro::Task<std::optional<SecretMap>> CloudSync::renew(
    ConnectedAccount account, SecretMap storedKeys, Renewal renewal, DueTest due)
{
    // Without an engine the renewal runs directly on the stored keys and the due test is not
    // consulted.
    if (!m_engine)
        co_return co_await renewal(storedKeys);
    const auto engine = m_engine;
    co_return co_await engine->renew(account, storedKeys, renewal, due);
}

void CloudSync::detach()
{
    // Raised first: a rebuild that is still waiting then gives up, and token savers of the old
    // engine stop writing.
    ++m_generation;
    stop();
    m_engine.reset();
    // With no key to compare with, the next settingsChanged() starts sync anew even if the setup
    // is the same.
    m_configKey.reset();
}

QCoro::Task<void> CloudSync::turnOff()
{
    // Comes before the deletions, or a token renewal of the old engine could write the sign-in
    // back after it was removed.
    detach();
    if (!m_hasParts)
        co_return;
    const auto secrets = m_parts.secrets;
    const auto storage = m_parts.storage;
    co_await secrets->delete_(CloudSync::secretsEntry);
    co_await secrets->delete_(CloudSync::signInEntry);
    // Emptied, not deleted, so a later setup reads an empty object. The sync file itself is not
    // touched here.
    co_await storage->writeJson(CloudSync::stateDocument, Json::object());
    AppSettingsChanges off;
    off.clearSync = true;
    // Read after the waits above, so settings saved in the meantime are not overwritten with older
    // ones.
    const AppSettings next = m_parts.readSettings().copyWith(off);
    const auto save = m_parts.saveSettings;
    co_await save(next);
}

void CloudSync::dispose()
{
    stop();
    // A sync still running can finish after this, but its status then reaches nobody.
    m_statusListeners.clear();
}

} // namespace pelmora
