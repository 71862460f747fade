#pragma once

#include "model/post.h"
#include "publish/app_settings.h"
#include "publish/renewal_sync.h"
#include "sync/sync_engine.h"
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
};

/// Whether a sync provider keeps the file in a folder the desktop reaches by path (a folder a cloud
/// application mirrors).
bool isFolderSyncProvider(const QString& providerId);

/// The sentence shown for a failed pass.
QString describeSyncError(std::exception_ptr error);

/// The backend of the configured storage, or none when the storage is not fully set up. Only folder
/// storages are built so far; the others answer none.
std::shared_ptr<SyncBackend> buildSyncBackend(
    const AppSettings& settings, std::optional<QString> folderOverride = std::nullopt);

/// The application's side of device sync: builds one sync engine over the configured storage, runs its
/// passes on a timer and after local changes, publishes a status, answers whether this device may
/// publish a scheduled post and routes renewals of rotating sign-ins through the engine.
class CloudSync final : public RenewalSync, public std::enable_shared_from_this<CloudSync> {
public:
    struct Parts {
        std::shared_ptr<AppStorage> storage;
        std::shared_ptr<AccountRepository> accounts;
        std::shared_ptr<PostRepository> posts;
        std::shared_ptr<SecretStore> secrets; ///< the store that notes sign-in dates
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
    };

    /// Without parts sync stays off: every post may be published here and renewals run at once.
    CloudSync() = default;
    explicit CloudSync(Parts parts);
    ~CloudSync() override;

    /// Builds the engine over the configured storage; in the foreground also starts the timer and the
    /// change listeners and runs a first pass.
    QCoro::Task<void> start(bool background = false);
    void stop();
    /// A settings save outside demo mode: a local change, or a new configuration to build.
    QCoro::Task<void> settingsChanged();
    /// Whether this device may publish the scheduled post now.
    QCoro::Task<bool> mayPublish(PostPtr post);
    /// One pass now; none without an engine, while a pass runs, or when the pass failed.
    QCoro::Task<std::optional<SyncReport>> syncNow();
    QCoro::Task<std::optional<SecretMap>> renew(
        ConnectedAccount account, SecretMap storedKeys, Renewal renewal, DueTest due) override;
    /// The renewals the publishing engine routes through sync: only while an engine exists.
    std::shared_ptr<RenewalSync> engineRenewals();
    bool hasEngine() const { return m_engine != nullptr; }
    /// This device's sync id, made and stored at the first call.
    QCoro::Task<QString> deviceId();
    /// Forgets the engine and its configuration, so that the next settings save rebuilds it.
    void detach();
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
    void changed();
    void setStatus(CloudSyncStatus status);
    DateTime now() const;
    QList<SyncSourcePtr> sources();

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
    std::vector<std::function<void(const CloudSyncStatus&)>> m_statusListeners;
};

} // namespace pelmora
