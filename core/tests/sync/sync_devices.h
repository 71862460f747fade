#pragma once

// Devices for sync tests: each with its own data folder (accounts and posts in their JSON files), its own
// key store and settings, its own sync engine and state, all over one shared storage and one clock. The
// storage is a folder unless the test hands each device a backend of its own over something else (a WebDAV
// folder, a bucket).

#include "backup/backup_cipher.h"
#include "faulty_file_system.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "storage/account_repository.h"
#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "sync/sync_backend.h"
#include "sync/sync_engine.h"
#include "sync/sync_source.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelmora::testing {

/// Builds one device's own backend over the storage all devices share.
using SyncBackendFactory = std::function<std::shared_ptr<SyncBackend>()>;

/// Backends over the folder at `folder`.
inline SyncBackendFactory folderBackends(const QString& folder)
{
    return [folder]() -> std::shared_ptr<SyncBackend> { return std::make_shared<FolderSyncBackend>(folder); };
}

/// Hands every call to a backend the test may swap, so that a device can be made to write somewhere
/// else for a while (its own copy of the folder, as a mirroring program would keep it).
class SwitchableBackend final : public SyncBackend {
public:
    explicit SwitchableBackend(std::shared_ptr<SyncBackend> target)
        : m_target(std::move(target))
    { }
    void setTarget(std::shared_ptr<SyncBackend> target) { m_target = std::move(target); }
    const std::shared_ptr<SyncBackend>& target() const { return m_target; }

    QCoro::Task<std::optional<SyncBlob>> read() override
    {
        ++reads;
        if (yields)
            co_await nextLoopTurn();
        const auto target = m_target;
        co_return co_await target->read();
    }
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override
    {
        ++writes;
        if (yields)
            co_await nextLoopTurn();
        const auto target = m_target;
        co_return co_await target->write(bytes, expected);
    }
    QCoro::Task<QList<SyncSideCopy>> conflictCopies() override { return m_target->conflictCopies(); }
    QCoro::Task<void> removeConflictCopy(SyncSideCopy copy) override
    {
        return m_target->removeConflictCopy(std::move(copy));
    }
    QCoro::Task<void> check() override { return m_target->check(); }
    bool atomicWrites() const override { return atomic; }

    int reads = 0;
    int writes = 0;
    bool atomic = false;
    /// Hands the loop a turn before each read and write, so that devices working at once interleave.
    bool yields = false;

private:
    std::shared_ptr<SyncBackend> m_target;
};

/// Log lines a test looks at.
struct LogLines {
    QStringList lines;
    Logger logger(const QString& name)
    {
        return Logger(name, [this](const LogRecord& r) { lines.push_back(r.message); });
    }
    bool contains(const QString& part) const
    {
        for (const QString& line : lines) {
            if (line.contains(part))
                return true;
        }
        return false;
    }
};

inline const QString testPassphrase = QStringLiteral("correct horse battery staple");

struct TestDevice {
    QString id;
    QTemporaryDir data;
    std::shared_ptr<AccountRepository> accounts;
    std::shared_ptr<PostRepository> posts;
    /// The disk under the posts' file, which counts what reaches it.
    std::shared_ptr<FaultyFileSystem> postsDisk = std::make_shared<FaultyFileSystem>();
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<QMap<QString, SyncItem>> settings = std::make_shared<QMap<QString, SyncItem>>();
    std::shared_ptr<SwitchableBackend> backend;
    std::shared_ptr<MemorySyncStateStore> state = std::make_shared<MemorySyncStateStore>();
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<BackupCipher> cipher;
    /// How many keys the device's cipher derived.
    std::shared_ptr<int> derivations = std::make_shared<int>(0);
    LogLines log;

    TestDevice(QString deviceId, const QString& folder, VirtualTime& time, std::shared_ptr<SecretStore> keys = nullptr)
        : TestDevice(std::move(deviceId), folderBackends(folder), time, std::move(keys))
    { }

    TestDevice(QString deviceId, const SyncBackendFactory& storage, VirtualTime& time,
        std::shared_ptr<SecretStore> keys = nullptr)
        : id(std::move(deviceId))
    {
        accounts = std::make_shared<JsonAccountRepository>(
            std::make_shared<JsonFile>(data.filePath(QStringLiteral("accounts.json")), 3));
        posts = std::make_shared<JsonPostRepository>(std::make_shared<JsonFile>(
            data.filePath(QStringLiteral("posts.json")), 3, JsonFileOptions { postsDisk, defaultDelay() }));
        secrets = keys ? std::move(keys) : std::make_shared<InMemorySecretStore>();
        backend = std::make_shared<SwitchableBackend>(storage());
        build(time);
    }

    /// A new engine over the same stores, as after a restart of the application.
    void build(VirtualTime& time)
    {
        auto values = settings;
        auto settingsSource = std::make_shared<CallbackSyncSource>(
            QStringLiteral("setting"), false,
            [values]() -> QCoro::Task<SyncItems> {
                SyncItems items;
                for (auto it = values->cbegin(); it != values->cend(); ++it)
                    items.insert(it.key(), it.value());
                co_return items;
            },
            [values](QString key, std::optional<Json> value) -> QCoro::Task<void> {
                if (value)
                    values->insert(key, SyncItem { *value, std::nullopt });
                else
                    values->remove(key);
                co_return;
            });
        SyncEngineOptions options;
        options.clock = time.clock();
        options.delay = time.delay();
        options.log = log.logger(QStringLiteral("sync"));
        options.secrets = secrets;
        auto count = derivations;
        cipher = std::make_shared<BackupCipher>(testPassphrase,
            [count](QString phrase, QByteArray salt, BackupKdfParams params) -> QCoro::Task<QByteArray> {
                ++*count;
                co_return deriveBackupKey(phrase, salt, params);
            });
        engine = std::make_shared<SyncEngine>(backend, cipher,
            SyncDeviceInfo { QStringLiteral("Device ") + id, QStringLiteral("linux"), QStringLiteral("1.0"), {} }, id,
            QList<SyncSourcePtr> { std::make_shared<AccountsSyncSource>(accounts),
                std::make_shared<SecretsSyncSource>(accounts, secrets), std::make_shared<PostsSyncSource>(posts),
                settingsSource },
            state, options);
    }

    void sync() { waitForTask(engine->sync()); }
};

/// Runs the tasks at once on the loop and gives their results in the order of the tasks.
template<typename T> std::vector<T> runTogether(std::vector<QCoro::Task<T>> tasks)
{
    std::vector<std::shared_ptr<pelmora::testing::detail::Outcome<T>>> outcomes;
    std::vector<QCoro::Task<void>> runners;
    for (auto& task : tasks) {
        outcomes.push_back(std::make_shared<pelmora::testing::detail::Outcome<T>>());
        runners.push_back(pelmora::testing::detail::capture<T>(std::move(task), outcomes.back()));
    }
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& o : outcomes) {
            if (!o->done)
                return false;
        }
        return true;
    }));
    std::vector<T> results;
    for (auto& o : outcomes)
        results.push_back(pelmora::testing::detail::take(*o));
    return results;
}

inline ConnectedAccount testAccount(
    const QString& id, const QString& handle, DateTime createdAt, const QString& platform = QStringLiteral("mastodon"))
{
    ConnectedAccount a;
    a.id = id;
    a.platformId = platform;
    a.displayName = QStringLiteral("Account ") + handle;
    a.handle = handle;
    a.createdAt = createdAt;
    a.config = Json::object();
    a.config["domain"] = "social.example";
    return a;
}

inline PostPtr testPost(const QString& id, const QString& text, DateTime updatedAt, QStringList accountIds = {},
    PostStatus status = PostStatus::draft, std::optional<DateTime> scheduledAt = std::nullopt)
{
    Post p;
    p.id = id;
    p.text = text;
    p.createdAt = updatedAt.toLocal();
    p.updatedAt = updatedAt.toLocal();
    p.status = status;
    p.scheduledAt = scheduledAt ? std::optional<DateTime>(scheduledAt->toLocal()) : std::nullopt;
    for (const QString& account : accountIds) {
        PostTarget t;
        t.accountId = account;
        p.targets.push_back(t);
    }
    return std::make_shared<const Post>(std::move(p));
}

/// What a device holds of everything that syncs, as one comparable JSON value.
inline Json deviceContent(TestDevice& d)
{
    Json out = Json::object();
    const QList<ConnectedAccount> accounts = waitForTask(d.accounts->all());
    Json accountsJson = Json::object();
    Json keysJson = Json::object();
    for (const ConnectedAccount& a : accounts) {
        accountsJson[toStd(a.id)] = sharedAccountJson(a.toJson());
        const std::optional<SecretMap> keys = waitForTask(d.secrets->read(a.id));
        if (keys) {
            Json k = Json::object();
            for (auto it = keys->cbegin(); it != keys->cend(); ++it)
                k[toStd(it.key())] = toStd(it.value());
            keysJson[toStd(a.id)] = std::move(k);
        }
    }
    Json postsJson = Json::object();
    for (const PostPtr& p : waitForTask(d.posts->all()))
        postsJson[toStd(p->id)] = p->toJson();
    Json settingsJson = Json::object();
    for (auto it = d.settings->cbegin(); it != d.settings->cend(); ++it)
        settingsJson[toStd(it.key())] = it.value().value;
    out["accounts"] = std::move(accountsJson);
    out["keys"] = std::move(keysJson);
    out["posts"] = std::move(postsJson);
    out["settings"] = std::move(settingsJson);
    return out;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the test file");
    f.write(bytes);
}

} // namespace pelmora::testing
