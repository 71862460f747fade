// What a person waits for when many posts change at once, at 200, 2,000 and 20,000 posts, each against the
// floor of the same useful work done in one write (the baseline):
//   Join: a second device joins sync: one pass over a sync file of the posts (and 30 accounts with their
//     keys) into an empty data folder. Floor: the pass's own file work (read, open, parse, write, seal,
//     write back the sync file) and the posts file the join leaves, written once with its data synced.
//   Import: a transfer file's posts are read and imported into an empty data folder. Floor: reading the
//     same payload and writing the posts file the import leaves once.
//   Retention: the sweep discards that many complete posts from a library that also holds half as many
//     drafts. Floor: the posts file the sweep leaves, written once. RetentionStore: the store's part of
//     it alone (the same posts removed in one batch), against the same floor. RetentionRead: that floor
//     after the sweep's own set-up (the library read first).
// Every iteration starts from a fresh data folder (made untimed) and the disk's journal settled (see
// settleDisk); the posts file is the store's own. The store a case filled, which the application keeps
// open, is let go of untimed.

#include "backup/backup_cipher.h"
#include "backup/backup_payload.h"
#include "data_folder/data_folder_host.h"
#include "data_folder/data_folder_lifecycle.h"
#include "metric.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "storage/account_repository.h"
#include "storage/file_system.h"
#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "sync/sync_backend.h"
#include "sync/sync_document.h"
#include "sync/sync_engine.h"
#include "sync/sync_source.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace pelmora;

// The event loop runs until the task has finished, as in the tests.
template<typename T> T run(QCoro::Task<T>&& task)
{
    return testing::waitForTask(std::move(task));
}

QString accountId(int i)
{
    return QStringLiteral("%1-0000-4000-8000-000000000000").arg(i % 30, 8, 16, QChar(u'0'));
}

Post libraryPost(int i, PostStatus status)
{
    Post p;
    p.id = QStringLiteral("post-%1").arg(i);
    p.text = QStringLiteral("A post about the launch, the team and the weekend, number %1.").arg(i);
    p.createdAt = DateTime::utc(2026, 1, 2).toLocal();
    p.updatedAt = DateTime::utc(2026, 1, 2).add(std::chrono::seconds(i)).toLocal();
    p.status = status;
    PostTarget target;
    target.accountId = accountId(i);
    if (status == PostStatus::published) {
        target.status = TargetStatus::published;
        target.result = PublishResult::ok(DateTime::utc(2026, 1, 3), QStringLiteral("remote-%1").arg(i));
    }
    p.targets.push_back(target);
    return p;
}

std::shared_ptr<JsonPostRepository> postsIn(const QTemporaryDir& folder)
{
    return std::make_shared<JsonPostRepository>(
        std::make_shared<JsonFile>(QDir(folder.path()).filePath(QStringLiteral("posts.json")), 20));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The floor's write: the bytes to a fresh file, synced, renamed over the document, as the store replaces it.
void writeOnce(const QTemporaryDir& folder, const QByteArray& bytes)
{
    const QString path = QDir(folder.path()).filePath(QStringLiteral("posts.json"));
    const auto fs = localFileSystem();
    fs->writeDurably(path + QStringLiteral(".tmp"), bytes);
    fs->rename(path + QStringLiteral(".tmp"), path);
}

// The disk's journal settled before every timed part, as each case's last set-up step: every durable write
// commits the file system's one journal, so a timed write costs what that commit carries. Without this the
// set-up decided it (a floor whose set-up had just synced found it empty, a case that read the library first
// found it as the machine's other writers left it), not the work. A small file of its own, written and synced
// untimed, commits what is pending, alike for every case and its floor. PELMORA_BENCH_NO_SETTLE=1 leaves it
// out, to compare with runs made without it.
void settleDisk()
{
    static const bool off = qEnvironmentVariableIntValue("PELMORA_BENCH_NO_SETTLE") == 1;
    if (off)
        return;
    static QTemporaryDir folder;
    static int round = 0;
    localFileSystem()->writeDurably(
        QDir(folder.path()).filePath(QStringLiteral("settle")), QByteArray::number(++round));
}

// ---- a second device joining sync ----

struct SyncLibrary {
    QTemporaryDir folder;
    std::shared_ptr<BackupCipher> cipher = std::make_shared<BackupCipher>(QStringLiteral("K7QM-2WXR-9PDA-Z4HT"));
    std::shared_ptr<FolderSyncBackend> backend;
    QByteArray syncFile; // as the first device left it
    QByteArray joined; // the posts file a join leaves

    explicit SyncLibrary(int count)
    {
        backend = std::make_shared<FolderSyncBackend>(folder.path());
        auto accounts = std::make_shared<InMemoryAccountRepository>();
        auto posts = std::make_shared<InMemoryPostRepository>();
        auto secrets = std::make_shared<InMemorySecretStore>();
        QRandomGenerator random(7);
        for (int i = 0; i < 30; ++i) {
            ConnectedAccount a;
            a.id = accountId(i);
            a.platformId = QStringLiteral("mastodon");
            a.displayName = QStringLiteral("Account %1").arg(i);
            a.handle = QStringLiteral("user%1").arg(i);
            a.createdAt = DateTime::utc(2026, 1, 1);
            a.config = Json::object();
            a.config["domain"] = "social.example";
            run(accounts->upsert(a));
            run(secrets->write(
                a.id, SecretMap { { QStringLiteral("access_token"), QString::number(random.generate64()) } }));
        }
        for (int i = 0; i < count; ++i)
            run(posts->upsert(std::make_shared<const Post>(libraryPost(i, PostStatus::draft))));
        run(engine(QStringLiteral("first"), accounts, posts, secrets)->sync());
        syncFile = fileBytes(syncPath());
        QTemporaryDir data;
        join(data);
        joined = fileBytes(QDir(data.path()).filePath(QStringLiteral("posts.json")));
    }

    QString syncPath() const { return QDir(folder.path()).filePath(syncFileName); }

    std::shared_ptr<SyncEngine> engine(const QString& device, std::shared_ptr<AccountRepository> accounts,
        std::shared_ptr<PostRepository> posts, std::shared_ptr<SecretStore> secrets)
    {
        return std::make_shared<SyncEngine>(backend, cipher,
            SyncDeviceInfo { QStringLiteral("Bench ") + device, QStringLiteral("linux"), QStringLiteral("1.0"), {} },
            device,
            QList<SyncSourcePtr> { std::make_shared<AccountsSyncSource>(accounts),
                std::make_shared<SecretsSyncSource>(accounts, secrets), std::make_shared<PostsSyncSource>(posts) },
            std::make_shared<MemorySyncStateStore>());
    }

    // The sync file as the first device left it, so that every join finds the same.
    void reset()
    {
        QFile f(syncPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(syncFile) != syncFile.size())
            throw std::runtime_error("could not put the sync file back");
    }

    // Answers the store the join filled, which the application keeps.
    std::shared_ptr<PostRepository> join(const QTemporaryDir& data)
    {
        std::shared_ptr<PostRepository> posts = postsIn(data);
        run(engine(QStringLiteral("second"), std::make_shared<InMemoryAccountRepository>(), posts,
            std::make_shared<InMemorySecretStore>())
                ->sync());
        return posts;
    }
};

SyncLibrary& syncLibrary(int count)
{
    static std::map<int, std::unique_ptr<SyncLibrary>> libraries;
    auto& library = libraries[count];
    if (!library)
        library = std::make_unique<SyncLibrary>(count);
    return *library;
}

void BM_Batch_Join(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    SyncLibrary& library = syncLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        library.reset();
        auto data = std::make_unique<QTemporaryDir>();
        settleDisk();
        state.ResumeTiming();
        auto posts = library.join(*data);
        state.PauseTiming();
        posts.reset();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Batch_Join)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_Join(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    SyncLibrary& library = syncLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        library.reset();
        auto data = std::make_unique<QTemporaryDir>();
        settleDisk();
        state.ResumeTiming();
        const std::optional<SyncBlob> blob = run(library.backend->read());
        const Json opened = run(library.cipher->open(blob->bytes));
        const SyncDocument doc = SyncDocument::parse(opened);
        const Json written = doc.toJson(QStringLiteral("second"), DateTime::utc(2026, 1, 3));
        const QByteArray bytes = run(library.cipher->seal(written));
        benchmark::DoNotOptimize(run(library.backend->write(bytes, blob->version)));
        writeOnce(*data, library.joined);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_Join)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a transfer file's posts imported ----

struct ImportLibrary {
    Json payload;
    QByteArray imported; // the posts file an import leaves

    explicit ImportLibrary(int count)
    {
        Json posts = Json::array();
        for (int i = 0; i < count; ++i)
            posts.push_back(libraryPost(i, i % 3 == 0 ? PostStatus::draft : PostStatus::published).toJson());
        payload = Json::object();
        payload["app"] = "PELMORA";
        payload["payloadVersion"] = 1;
        payload["accounts"] = Json::array();
        payload["posts"] = std::move(posts);
        QTemporaryDir data;
        importInto(data);
        imported = fileBytes(QDir(data.path()).filePath(QStringLiteral("posts.json")));
    }

    // Answers the store the import filled, which the application keeps.
    std::shared_ptr<PostRepository> importInto(const QTemporaryDir& data) const
    {
        ApplyBackupInput in;
        in.payload = BackupPayload::parse(payload);
        in.accounts = std::make_shared<InMemoryAccountRepository>();
        in.secrets = std::make_shared<InMemorySecretStore>();
        in.importPosts = true;
        std::shared_ptr<PostRepository> posts = postsIn(data);
        in.posts = posts;
        benchmark::DoNotOptimize(run(applyBackup(std::move(in))));
        return posts;
    }
};

ImportLibrary& importLibrary(int count)
{
    static std::map<int, std::unique_ptr<ImportLibrary>> libraries;
    auto& library = libraries[count];
    if (!library)
        library = std::make_unique<ImportLibrary>(count);
    return *library;
}

void BM_Batch_Import(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const ImportLibrary& library = importLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<QTemporaryDir>();
        settleDisk();
        state.ResumeTiming();
        auto posts = library.importInto(*data);
        state.PauseTiming();
        posts.reset();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Batch_Import)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_Import(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const ImportLibrary& library = importLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<QTemporaryDir>();
        settleDisk();
        state.ResumeTiming();
        benchmark::DoNotOptimize(BackupPayload::parse(library.payload));
        writeOnce(*data, library.imported);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_Import)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the retention sweep ----

class QuietHost final : public DataFolderHost {
public:
    QCoro::Task<std::optional<Json>> readDocument(QString) override { co_return std::nullopt; }
    QCoro::Task<QList<MediaFileEntry>> mediaFiles() override { co_return QList<MediaFileEntry> {}; }
    QCoro::Task<void> deleteMedia(QString) override { co_return; }
    QCoro::Task<void> announceInterrupted(Post) override { co_return; }
    void print(const QString&) override { }
};

struct RetentionLibrary {
    QByteArray before; // the posts file before the sweep
    QByteArray after; // the posts file the sweep leaves

    explicit RetentionLibrary(int count)
    {
        Json all = Json::array();
        for (int i = 0; i < count + count / 2; ++i)
            all.push_back(libraryPost(i, i < count ? PostStatus::published : PostStatus::draft).toJson());
        before = QByteArray::fromStdString(all.dump(2));
        QTemporaryDir swept;
        sweep(swept);
        after = fileBytes(QDir(swept.path()).filePath(QStringLiteral("posts.json")));
    }

    // The library put in the folder and read, as the application holds it when the sweep begins: long on
    // the disk, so that the sweep's own sync does not also write out the library this set-up just wrote.
    // The library on the disk as the sweep finds it, written as the application once wrote it.
    void putBefore(const QTemporaryDir& data) const
    {
        localFileSystem()->writeDurably(QDir(data.path()).filePath(QStringLiteral("posts.json")), before);
    }

    std::shared_ptr<PostRepository> openPosts(const QTemporaryDir& data) const
    {
        putBefore(data);
        std::shared_ptr<PostRepository> posts = postsIn(data);
        benchmark::DoNotOptimize(run(posts->all()));
        return posts;
    }

    std::shared_ptr<DataFolderLifecycle> open(const QTemporaryDir& data) const
    {
        DataFolderLifecycleSetup setup;
        setup.posts = openPosts(data);
        setup.host = std::make_shared<QuietHost>();
        setup.clock = [] { return DateTime::utc(2026, 6, 1); };
        return std::make_shared<DataFolderLifecycle>(std::move(setup));
    }

    void sweep(const QTemporaryDir& data) const
    {
        run(open(data)->applyRetention(PublishedPostRetention::discardOnCompletion));
    }
};

RetentionLibrary& retentionLibrary(int count)
{
    static std::map<int, std::unique_ptr<RetentionLibrary>> libraries;
    auto& library = libraries[count];
    if (!library)
        library = std::make_unique<RetentionLibrary>(count);
    return *library;
}

void BM_Batch_Retention(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const RetentionLibrary& library = retentionLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<QTemporaryDir>();
        auto lifecycle = library.open(*data);
        settleDisk();
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(lifecycle->applyRetention(PublishedPostRetention::discardOnCompletion)));
        state.PauseTiming();
        lifecycle.reset();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Batch_Retention)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store's part of the sweep alone: the same posts removed in one batch, as the sweep hands them over
// (named by the stored posts' own ids, as the sweep names them).
void BM_Batch_RetentionStore(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const RetentionLibrary& library = retentionLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<QTemporaryDir>();
        auto posts = library.openPosts(*data);
        QList<PostChange> removals;
        for (const PostPtr& post : run(posts->all())) {
            if (post->status == PostStatus::published)
                removals.push_back({ post->id, nullptr });
        }
        if (removals.size() != state.range(0))
            throw std::runtime_error("the library does not hold the posts to remove");
        settleDisk();
        state.ResumeTiming();
        PostBatch decide = [&removals](const PostLookup&) { return removals; };
        benchmark::DoNotOptimize(run(posts->changeMany(std::move(decide))));
        state.PauseTiming();
        posts.reset();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Batch_RetentionStore)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_RetentionStore(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const RetentionLibrary& library = retentionLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<QTemporaryDir>();
        library.putBefore(*data);
        settleDisk();
        state.ResumeTiming();
        writeOnce(*data, library.after);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_RetentionStore)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_Retention(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const RetentionLibrary& library = retentionLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<QTemporaryDir>();
        library.putBefore(*data);
        settleDisk();
        state.ResumeTiming();
        writeOnce(*data, library.after);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_Retention)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same floor after the sweep's own set-up: the library put on the disk and read before the write, so
// that the floor and the sweep differ only by the work timed.
void BM_Baseline_RetentionRead(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const RetentionLibrary& library = retentionLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<QTemporaryDir>();
        auto posts = library.openPosts(*data);
        settleDisk();
        state.ResumeTiming();
        writeOnce(*data, library.after);
        state.PauseTiming();
        posts.reset();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_RetentionRead)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
