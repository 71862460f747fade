#pragma once

// The sync engine: one pass reads the sync file, decides every record three ways (what both sides
// agreed on at this device's last pass, this device's value, the file's value), stores what the file
// brings through the sources, writes the file back when it changed and saves its own local state. It
// also lets devices agree on who renews a single-session sign-in and who publishes a scheduled post.

#include "auth/secret_map.h"
#include "storage/json_document.h"
#include "sync/sync_backend.h"
#include "sync/sync_document.h"
#include "sync/sync_identity.h"
#include "sync/sync_preview.h"
#include "sync/sync_source.h"
#include "util/clock.h"
#include "util/delay.h"
#include "util/logger.h"
#include "util/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class BackupCipher;
class SecretStore;
struct ConnectedAccount;
struct PublishError;
struct Post;

/// The engine's own local state (one JSON object).
class SyncStateStore {
public:
    virtual ~SyncStateStore() = default;
    virtual QCoro::Task<std::optional<Json>> read() = 0;
    virtual QCoro::Task<void> write(Json state) = 0;
};

/// The state in memory: join previews and tests.
class MemorySyncStateStore final : public SyncStateStore {
public:
    explicit MemorySyncStateStore(std::optional<Json> state = std::nullopt)
        : m_state(std::move(state))
    { }
    QCoro::Task<std::optional<Json>> read() override
    {
        // A copy: QCoro moves from an lvalue handed to co_return.
        std::optional<Json> copy = m_state;
        co_return copy;
    }
    QCoro::Task<void> write(Json state) override
    {
        m_state = std::move(state);
        co_return;
    }
    const std::optional<Json>& state() const { return m_state; }
    void set(std::optional<Json> state) { m_state = std::move(state); }

private:
    std::optional<Json> m_state;
};

/// The state in a document of the data folder ("sync-state.json").
class DocumentSyncStateStore final : public SyncStateStore {
public:
    explicit DocumentSyncStateStore(JsonDocumentAccess access)
        : m_access(std::move(access))
    { }
    QCoro::Task<std::optional<Json>> read() override;
    QCoro::Task<void> write(Json state) override;

private:
    JsonDocumentAccess m_access;
};

/// The result of a pass.
struct SyncReport {
    DateTime at; ///< when the pass's plan started
};

struct SyncEngineOptions {
    Clock clock; ///< default: the system clock
    std::optional<Logger> log; ///< default: "sync"
    std::shared_ptr<SecretStore> secrets; ///< the account keys renew reads and writes
    Delay delay; ///< waits between conflict retries and lease polls; default: real time
};

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
public:
    using Renewal = std::function<QCoro::Task<std::optional<SecretMap>>(SecretMap keys)>;
    using DueTest = std::function<bool(const SecretMap& keys)>;

    static constexpr std::chrono::seconds seenRefresh { 900 };
    static constexpr std::chrono::seconds activeFor { 1800 };
    static constexpr std::chrono::seconds leaseLife { 120 };
    static constexpr std::chrono::seconds refusalLife { 120 };
    static constexpr std::chrono::seconds turnWait { 60 };
    static constexpr std::chrono::seconds turnPoll { 5 };
    /// How long before another device could take a claim over its holder stops publishing from a state
    /// it could not check.
    static constexpr std::chrono::seconds staleLead { 900 };
    static constexpr std::chrono::hours keepLinks { 24 * 90 };

    SyncEngine(std::shared_ptr<SyncBackend> backend, std::shared_ptr<BackupCipher> cipher, SyncDeviceInfo device,
        QString deviceId, QList<SyncSourcePtr> sources, std::shared_ptr<SyncStateStore> state,
        SyncEngineOptions options = {});
    ~SyncEngine();

    /// One pass, retried when the file changed underneath.
    QCoro::Task<SyncReport> sync();
    /// The devices of the last document.
    OrderedMap<SyncDeviceInfo> devices() const;

    /// Renews a sign-in whose refresh token changes at each renewal so that one device at a time does
    /// it; the new keys, or none when they did not change.
    QCoro::Task<std::optional<SecretMap>> renew(ConnectedAccount account, SecretMap keys, Renewal renewal, DueTest due);
    /// Whether this device publishes the scheduled post now.
    QCoro::Task<bool> mayPublish(std::shared_ptr<const Post> post, bool mediaHere);
    /// Whether the last refusal of the post came from a sync file out of reach rather than another device
    /// holding it: the post waits for the file.
    bool waitsForSyncFile(const QString& postId) const;
    /// Whether the last yes for the post came with a claim taken over from another device, which may have
    /// published the post without being able to say so: the post goes out only where the networks show it
    /// is not there yet.
    bool tookOver(const QString& postId) const;

    /// The initial local state of a join that fixes the seed (none: the pass chooses).
    static Json joinState(std::optional<SyncSeed> seed);
    /// What a pass would do now, found by a pass over copies of the local data, the file and the local
    /// state; nothing reaches the real file, the sources or the state. Runs in turn with passes.
    QCoro::Task<SyncPreview> preview();

    const QString& deviceId() const { return m_deviceId; }
    std::shared_ptr<SyncBackend> backend() const { return m_backend; }

    struct Plan;
    struct Remote;
    struct PassResult;
    /// What a dry pass decided besides the data it moved.
    struct DryPass {
        std::optional<SyncSeed> seed;
        SyncSideSummary deviceSummary;
        SyncSideSummary fileSummary;
        OrderedMap<QString> pairs;
        QSet<QString> fileOnlyPairs;
        SyncDocument pulled;
    };

private:
    template<typename Job> auto locked(Job job) -> decltype(job()) { return m_lock.run(std::move(job)); }
    QCoro::Task<PassResult> syncLoop();
    QCoro::Task<Remote> pull();
    QCoro::Task<Plan> plan();
    QCoro::Task<PassResult> execute(Plan plan);
    QCoro::Task<std::optional<QString>> write(Remote& remote, SyncDocument& doc);
    QCoro::Task<bool> takeLease(QString accountId);
    /// How waiting for this device's turn to renew a sign-in ended.
    enum class RenewalTurn { renewed, held, taken, expiredAnyway };
    struct TurnOutcome {
        RenewalTurn turn = RenewalTurn::held;
        /// The keys as stored when the wait ended.
        SecretMap keys;
    };
    QCoro::Task<TurnOutcome> waitForRenewalTurn(const ConnectedAccount& account, SecretMap keys, const DueTest& due);
    QCoro::Task<std::optional<SecretMap>> renewWithoutSyncFile(
        const ConnectedAccount& account, SecretMap keys, const Renewal& renewal, std::exception_ptr turnError);
    QCoro::Task<std::optional<SecretMap>> renewInTurn(const ConnectedAccount& account, SecretMap original,
        SecretMap turnKeys, const Renewal& renewal, const DueTest& due,
        const std::function<QCoro::Task<bool>()>& share);
    QCoro::Task<SecretMap> keysAfterRefusal(
        const ConnectedAccount& account, SecretMap used, std::exception_ptr refusal, PublishError refusedError);
    QCoro::Task<bool> leaseUnderLock(QString accountId);
    QCoro::Task<bool> claimUnderLock(std::shared_ptr<const Post> post, bool mediaHere);
    QCoro::Task<PassResult> lockedPass();
    QCoro::Task<DryPass> planAndExecuteOnce();
    QCoro::Task<SyncPreview> previewUnderLock();
    QCoro::Task<std::optional<SecretMap>> readKeys(QString accountId);
    enum class StaleAnswer { publish, refuse };
    QCoro::Task<std::optional<StaleAnswer>> staleAnswer(const Post& post, bool mediaHere, DateTime at);
    bool fileMayBeBehind() const;
    void noteTakeOver(const QString& postId, bool takenOver);
    DateTime now() const;

    std::shared_ptr<SyncBackend> m_backend;
    std::shared_ptr<BackupCipher> m_cipher;
    SyncDeviceInfo m_device;
    QString m_deviceId;
    QList<SyncSourcePtr> m_sources;
    QHash<QString, SyncSourcePtr> m_byPrefix;
    std::shared_ptr<SyncStateStore> m_state;
    Clock m_clock;
    Logger m_log;
    std::shared_ptr<SecretStore> m_secrets;
    Delay m_delay;

    SerialQueue m_lock;
    std::optional<SyncDocument> m_lastDocument;
    std::optional<QString> m_lastVersion;
    QSet<QString> m_renewing;
    QHash<QString, DateTime> m_refusals;
    QSet<QString> m_waiting;
    QSet<QString> m_takenOver;
};

} // namespace pelmora
