#pragma once

#include "media_hosts/s3_media_host.h"
#include "model/post.h"
#include "publish/renewal_sync.h"
#include "settings/app_settings.h"
#include "state/sync_join.h"
#include "sync/sync_engine.h"
#include "sync/sync_providers.h"
#include "util/clock.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class AccountRepository;
class AppStorage;
class HostChannel;
class PelmoraHttp;
class PostRepository;
class SecretStore;

enum class CloudSyncPhase { off, syncing, ok, error };

/// What the screens show of device sync.
struct CloudSyncStatus {
    CloudSyncPhase phase = CloudSyncPhase::off;
    std::optional<DateTime> lastSyncAt;
    std::optional<QString> error;
    OrderedMap<SyncDeviceInfo> devices;
    std::optional<QString> deviceId;
    /// Scheduled posts held back because the sync file could not be checked before publishing them.
    int postsWaiting = 0;
    /// The S3 store turned out to take no conditional writes: crossing writes may overwrite each other.
    bool plainWrites = false;
};

/// The sentence shown for a failed pass.
QString describeSyncError(std::exception_ptr error);

/// Stores the Google Drive tokens a token source renewed.
using SyncTokenSave = std::function<QCoro::Task<void>(SecretMap tokens)>;

/// Where the backend of a folder provider finds its folder.
struct SyncFolderPlace {
    /// A folder path that replaces the configured one (the set-up checks a folder before saving it).
    std::optional<QString> folderOverride;
    /// Folders are places picked in the platform's Files application, reached through the host.
    bool filesApp = false;
    /// The host's bookmark of a place is its path (a desktop's host): a folder row without a bookmark
    /// reads its "folder" path as the bookmark.
    bool pathBookmarks = false;
    /// The host's sync folder channel; null when the host lacks it.
    HostChannel* channel = nullptr;
};

/// What the Google Drive backend is built from: the client of the person's Google Cloud project and the
/// stored tokens of its sign-in.
struct GoogleDriveSyncSetup {
    QString clientId;
    std::optional<QString> clientSecret;
    SecretMap tokens;
};
/// What the WebDAV backend is built from.
struct WebDavSyncSetup {
    QString url;
    QString username;
    QString password;
};
/// What the S3 backend is built from; `region` none leaves it to the backend's own rule.
struct S3SyncSetup {
    QString endpoint;
    QString bucket;
    QString accessKeyId;
    QString secretAccessKey;
    std::optional<QString> region;
    QString folder;
    S3AddressingStyle addressing = S3AddressingStyle::automatic;
};

/// The parts of each network storage read from the sync settings and secrets; none when one is missing
/// (plain values are trimmed and count as missing when empty; secrets only when empty).
std::optional<GoogleDriveSyncSetup> googleDriveSyncSetup(
    const AppSettings& settings, const SecretMap& syncSecrets, const std::optional<SecretMap>& oauthTokens);
std::optional<WebDavSyncSetup> webDavSyncSetup(const AppSettings& settings, const SecretMap& syncSecrets);
std::optional<S3SyncSetup> s3SyncSetup(const AppSettings& settings, const SecretMap& syncSecrets);

/// The backend of the configured storage, or none when the storage is not fully set up. Google Drive's
/// access tokens come from a token source that stores renewed tokens through `saveTokens`. `syncSecrets` is
/// the map of "pelmora.sync", `oauthTokens` that of "pelmora.sync.oauth".
std::shared_ptr<SyncBackend> buildSyncBackend(const AppSettings& settings, const SecretMap& syncSecrets,
    std::shared_ptr<PelmoraHttp> http, const std::optional<SecretMap>& oauthTokens, SyncTokenSave saveTokens,
    const SyncFolderPlace& place = {});

/// Tells two storage places apart: equal texts name the same place. Empty for an unknown provider.
QString syncStorageIdentity(const QString& providerId, const SettingsTextMap& config, bool filesAppPlaces);

/// Opens a sync file with the pass phrase on a worker thread and gives its JSON map. Throws
/// BackupException when the pass phrase does not open it.
QCoro::Task<Json> openSyncFileOffThread(QString passphrase, QByteArray bytes);

/// The application's side of device sync: builds one sync engine over the configured storage, runs its
/// passes on a timer and after local changes, publishes a status, answers whether this device may
/// publish a scheduled post and routes renewals of rotating sign-ins through the engine.
class CloudSync final : public RenewalSync, public std::enable_shared_from_this<CloudSync> {
public:
    /// The keychain entry of the sync set-up's secrets (pass phrase, storage keys).
    static inline const QString secretsEntry = QStringLiteral("pelmora.sync");
    /// The keychain entry of the Google sign-in of sync.
    static inline const QString signInEntry = QStringLiteral("pelmora.sync.oauth");
    /// The engine's local state in the data folder; {} makes the next pass a first join.
    static inline const QString stateDocument = QStringLiteral("sync-state.json");

    struct Parts {
        std::shared_ptr<AppStorage> storage;
        std::shared_ptr<AccountRepository> accounts;
        std::shared_ptr<PostRepository> posts;
        std::shared_ptr<SecretStore> secrets; ///< the store that notes sign-in dates
        std::shared_ptr<PelmoraHttp> http; ///< the client of the network storages
        std::function<AppSettings()> readSettings;
        std::function<QCoro::Task<void>(AppSettings)> saveSettings;
        Clock clock; ///< default: the system clock
        /// The device's name as shown to the other devices.
        QString deviceLabel;
        QString platform;
        QString appVersion;
        std::chrono::milliseconds interval { std::chrono::seconds(300) };
        std::chrono::milliseconds debounce { std::chrono::seconds(8) };
        std::optional<Logger> engineLog; ///< default: the engine's own
        /// Folder places are picked in the Files app and reached through this host channel.
        bool filesAppPlaces = false;
        /// The host's bookmarks are paths (see SyncFolderPlace::pathBookmarks).
        bool pathBookmarks = false;
        HostChannel* syncFolderChannel = nullptr;
    };

    /// Without parts sync stays off: every post may be published here and renewals run at once.
    CloudSync() = default;
    explicit CloudSync(Parts parts);
    ~CloudSync() override;

    /// Where folder rows find their folder in this workspace (the set-up checks a place the same way).
    SyncFolderPlace folderPlace() const;
    /// Builds the engine over the configured storage; in the foreground also starts the timer and the
    /// change listeners and runs a first pass.
    QCoro::Task<void> start(bool background = false);
    void stop();
    /// A settings save outside demo mode: a local change, or a new configuration to build.
    QCoro::Task<void> settingsChanged();
    /// Whether this device may publish the scheduled post now.
    QCoro::Task<bool> mayPublish(PostPtr post);
    /// Whether the last yes for the post took it over from another device, which may have published it
    /// since it fell due without being able to say so: the time from which the networks are looked
    /// through for it before it goes out; none for a post this device holds.
    std::optional<DateTime> takenOverSince(const Post& post) const;
    /// One pass now; none without an engine, while a pass runs, or when the pass failed.
    QCoro::Task<std::optional<SyncReport>> syncNow();
    QCoro::Task<std::optional<SecretMap>> renew(
        ConnectedAccount account, SecretMap storedKeys, Renewal renewal, DueTest due) override;
    bool hasEngine() const { return m_engine != nullptr; }
    /// This device's sync id, made and stored at the first call.
    QCoro::Task<QString> deviceId();
    /// An engine for join previews of another storage, built as the real one is (same sources, device
    /// id and label) over a state in memory; it shares nothing with the driver's engine.
    QCoro::Task<SyncJoinPlanner> joinPlanner(std::shared_ptr<SyncBackend> backend, QString passphrase);
    /// Forgets the engine and its configuration, so that the next settings save rebuilds it. Token
    /// renewals of the forgotten engine are no longer stored.
    void detach();
    /// Turns sync off: forgets the engine, removes the sync keychain entries, empties the local sync
    /// state (a later join is a first join again) and clears the sync settings.
    QCoro::Task<void> turnOff();
    void dispose();

    const CloudSyncStatus& status() const { return m_status; }
    void onStatus(std::function<void(const CloudSyncStatus&)> listener)
    {
        m_statusListeners.push_back(std::move(listener));
    }
    std::shared_ptr<SyncEngine> engine() const { return m_engine; }

private:
    QCoro::Task<void> rebuild();
    QCoro::Task<QString> configKey();
    SyncTokenSave tokenSaver(int generation);
    void changed();
    void setStatus(CloudSyncStatus status);
    DateTime now() const;
    QList<SyncSourcePtr> sources();
    std::shared_ptr<SyncEngine> engineFor(std::shared_ptr<SyncBackend> backend, const QString& passphrase,
        const QString& deviceId, std::shared_ptr<SyncStateStore> state);

    Parts m_parts;
    bool m_hasParts = false;
    std::shared_ptr<SyncEngine> m_engine;
    std::optional<QString> m_configKey;
    std::optional<QString> m_deviceId;
    std::unique_ptr<QTimer> m_syncTimer;
    std::unique_ptr<QTimer> m_changeTimer;
    std::vector<QMetaObject::Connection> m_subscriptions;
    bool m_busy = false;
    DateTime m_quietUntil;
    int m_generation = 0;
    CloudSyncStatus m_status;
    QSet<QString> m_waitingPosts;
    std::vector<std::function<void(const CloudSyncStatus&)>> m_statusListeners;
};

} // namespace pelmora
