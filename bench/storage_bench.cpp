// "posts.json" with 2,000 posts through the post repository, each case against a floor doing the same
// useful work:
// - a cold load (read, parse, Post::fromJson) against a plain read, nlohmann parse and Post::fromJson of
//   every post: both end with the posts as records;
// - the first upsert into a freshly loaded store (lock, a new change log beside the file holding its
//   header and the one line, written to a temporary, fsync'd, renamed into place and its folder fsync'd)
//   against the same bytes written durably as a new file the same way (write, fsync, rename, fsync of the
//   folder): the first change of a store makes its log, it does not append to one. Both at once after
//   the set-up (argument 0: the store's load has just begun the digest of the file that the log's header
//   names, which the change may wait for) and a moment later (200: an untimed pause on both sides, as a
//   person's first change comes well after the load);
// - later upserts into one open store (one line appended to the log and fdatasync'd, with the log folded
//   into the file whenever it passes its share), against the same append + fdatasync on one file;
// - the first upsert of a store that rewrites the whole file at every change (the changed post encoded,
//   joined with the stored forms the load kept of the others, lock, write, fsync, rename, fsync of the
//   folder, stamp), as a store below the log's size does, against the changed post encoded (Post::toJson
//   and nlohmann's dump) and a document of the file's size written durably the same way over a fresh copy
//   of the file: both replace the file durably with what one change made of it;
// - the encoding of every post alone (the records' stored writer, as a save writes posts that have no
//   stored form yet) against Post::toJson and nlohmann's dump of the same 2,000 posts.
// - what the process holds (Private_Dirty) once the seeded library of 20,000 posts (bench/seeded_library.h)
//   is read with the repository, against the same posts parsed with Post::fromJson from one whole read of
//   the file into a QList: both end with every post in memory. One read per process, after the seeding
//   (made in the same process), the storage threads done, nothing handed back to the system before or after
//   the read; the counter is the holding after the read ("pd_after_read_MiB"). The read reuses the heap the
//   seeding freed, so what it adds to the holding before it is not a figure of its own.
// Each first upsert and rewrite, and their floors, work on a fresh copy of the file made untimed, so that
// no change log grows from one iteration to the next and each timed write finds the disk as the other
// does, and runs a fixed number of iterations: its untimed load is far longer than its timed part.
// The upserts report the loop's longest turn ("longest_turn_ms"): how long the event loop was held at
// once, which is what a person would feel.

#include "metric.h"
#include "model/post.h"
#include "realistic_post.h"
#include "resident_memory.h"
#include "seeded_library.h"
#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "storage/storage_worker.h"
#include "util/json.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace {

using namespace pelmora;

using bench::realisticPost;

// A temporary folder of the system's (TMPDIR): it must be on a real disk rather than a memory file
// system for the fsyncs to count.
struct Folder {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("posts.json"));
    QList<Post> posts;
    QByteArray bytes;

    Folder()
    {
        for (int i = 0; i < 2000; ++i)
            posts.append(realisticPost(i));
        bytes = encode(posts);
        plainWrite(path, bytes);
    }

    static QByteArray encode(const QList<Post>& posts)
    {
        Json array = Json::array();
        for (const Post& post : posts)
            array.push_back(post.toJson());
        return encodeJsonBytes(array);
    }

    // A copy of the 2,000 posts' file under a name of its own, with no change log beside it.
    QString freshCopy()
    {
        const QString copy = dir.filePath(QStringLiteral("posts-%1.json").arg(++copies));
        plainWrite(copy, bytes);
        return copy;
    }

    // One line added to the end of the file and made durable, as a change log's append is.
    static void appendAndSync(const QString& path, const QByteArray& line)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, line.constData(), static_cast<size_t>(line.size())) != line.size()
            || ::fdatasync(fd) != 0)
            std::abort();
        ::close(fd);
    }

    int copies = 0;

    static void plainWrite(const QString& path, const QByteArray& bytes)
    {
        const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp"));
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()
            || ::fsync(fd) != 0)
            std::abort();
        ::close(fd);
        if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0)
            std::abort();
    }

    // A plain write made as durable as the store makes its own: the file's data, then its name in the folder.
    static void durableWrite(const QString& path, const QByteArray& bytes)
    {
        plainWrite(path, bytes);
        const int folder
            = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 || ::fsync(folder) != 0)
            std::abort();
        ::close(folder);
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

// The longest stretch the loop spent working between two waits for events.
struct LoopTurns {
    QElapsedTimer turn;
    qint64 longestNs = 0;
    QMetaObject::Connection awake;
    QMetaObject::Connection blocking;

    LoopTurns()
    {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { turn.start(); });
        blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (turn.isValid())
                longestNs = std::max(longestNs, turn.nsecsElapsed());
            turn.invalidate();
        });
        turn.start();
    }
    ~LoopTurns()
    {
        QObject::disconnect(awake);
        QObject::disconnect(blocking);
    }
};

// Runs the loop until the task finishes (nothing here fails), sleeping while it waits for events.
template<typename T> T finish(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    auto runner = [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<void> { o->emplace(co_await std::move(t)); };
    auto r = runner(std::move(task), &out);
    while (!out)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return std::move(*out);
}

void finish(QCoro::Task<void>&& task)
{
    bool done = false;
    auto runner = [](QCoro::Task<void> t, bool* d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
    };
    auto r = runner(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void BM_Repository_ColdLoad(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    for (auto _ : state) {
        JsonPostRepository repo(std::make_shared<JsonFile>(f.path, 20));
        auto posts = finish(repo.all());
        if (posts.size() != 2000)
            state.SkipWithError("wrong number of posts");
        benchmark::DoNotOptimize(posts);
    }
}

void BM_Baseline_ColdLoad(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    for (auto _ : state) {
        QFile file(f.path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        QList<Post> posts;
        posts.reserve(static_cast<qsizetype>(doc.size()));
        for (const Json& item : doc)
            posts.append(Post::fromJson(item));
        if (posts.size() != 2000)
            state.SkipWithError("wrong number of posts");
        benchmark::DoNotOptimize(posts);
    }
}

// The seeded library's folder and its posts file, the storage threads idle before the read. Nothing is
// handed back to the system: what the read freed but the allocator keeps counts, as it would in the
// application.
struct SeededRead {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("posts.json"));

    explicit SeededRead(benchmark::State& state)
    {
        if (!bench::seedLibrary(dir.path(), 20000)) {
            state.SkipWithError("the library could not be seeded");
            return;
        }
        settle();
    }

    static void settle()
    {
        storageThreadPool()->waitForDone();
        storageReleasePool()->waitForDone();
    }

    void report(benchmark::State& state, qsizetype posts) const
    {
        settle();
        const qint64 afterKib = bench::processMemory().privateDirtyKib;
        if (posts != 20000 || afterKib < 0)
            state.SkipWithError("wrong number of posts, or no memory figure");
        state.counters["pd_after_read_MiB"] = double(afterKib) / 1024.0;
    }
};

void BM_Repository_ReadMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory, "pd_after_read_MiB");
    SeededRead seeded(state);
    for (auto _ : state) {
        JsonPostRepository repo(std::make_shared<JsonFile>(seeded.path, 20));
        const QList<PostPtr> posts = finish(repo.all());
        seeded.report(state, posts.size());
        benchmark::DoNotOptimize(posts);
    }
}

void BM_Baseline_ReadMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory, "pd_after_read_MiB");
    SeededRead seeded(state);
    for (auto _ : state) {
        QList<Post> posts;
        {
            QFile file(seeded.path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
            posts.reserve(static_cast<qsizetype>(doc.size()));
            for (const Json& item : doc)
                posts.append(Post::fromJson(item));
        }
        seeded.report(state, posts.size());
        benchmark::DoNotOptimize(posts);
    }
}

void BM_Repository_FirstUpsert(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    Post changed = realisticPost(1000);
    int n = 0;
    qint64 longestNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = f.freshCopy();
        auto repo = std::make_unique<JsonPostRepository>(std::make_shared<JsonFile>(path, 20));
        finish(repo->all());
        changed.updatedAt = changed.updatedAt.add(std::chrono::seconds(++n));
        auto post = std::make_shared<const Post>(changed);
        QThread::msleep(static_cast<unsigned long>(state.range(0)));
        std::optional<LoopTurns> turns(std::in_place);
        state.ResumeTiming();
        finish(repo->upsert(post));
        state.PauseTiming();
        longestNs = std::max(longestNs, turns->longestNs);
        turns.reset();
        repo.reset();
        QCoreApplication::processEvents();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".log"));
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = static_cast<double>(longestNs) / 1e6;
}

void BM_Repository_FirstRewrite(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    Post changed = realisticPost(1000);
    const PostLogPolicy rewriteAlways { std::numeric_limits<qint64>::max(), 0.5 };
    int n = 0;
    qint64 longestNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = f.freshCopy();
        auto repo = std::make_unique<JsonPostRepository>(std::make_shared<JsonFile>(path, 20), rewriteAlways);
        finish(repo->all());
        changed.updatedAt = changed.updatedAt.add(std::chrono::seconds(++n));
        auto post = std::make_shared<const Post>(changed);
        std::optional<LoopTurns> turns(std::in_place);
        state.ResumeTiming();
        finish(repo->upsert(post));
        state.PauseTiming();
        longestNs = std::max(longestNs, turns->longestNs);
        turns.reset();
        repo.reset();
        QCoreApplication::processEvents();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".log"));
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = static_cast<double>(longestNs) / 1e6;
}

void BM_Baseline_FirstRewrite(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    Post changed = realisticPost(1000);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = f.freshCopy();
        changed.updatedAt = changed.updatedAt.add(std::chrono::seconds(++n));
        state.ResumeTiming();
        benchmark::DoNotOptimize(encodeJsonBytes(changed.toJson()));
        Folder::durableWrite(path, f.bytes);
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

void BM_Baseline_Encode(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    for (auto _ : state)
        benchmark::DoNotOptimize(Folder::encode(f.posts));
}

// The changed post's stored form, as one line.
QByteArray changeLine(const Post& post)
{
    return encodeJsonBytes(post.toJson()) + '\n';
}

// The change log a first upsert leaves beside its fresh copy (its header and the one line), as bytes.
QByteArray firstLog()
{
    static const QByteArray made = [] {
        Folder& f = folder();
        const QString path = f.freshCopy();
        QByteArray log;
        {
            JsonPostRepository repo(std::make_shared<JsonFile>(path, 20));
            finish(repo.all());
            finish(repo.upsert(std::make_shared<const Post>(realisticPost(1000))));
            QFile file(path + QStringLiteral(".log"));
            if (!file.open(QIODevice::ReadOnly))
                std::abort();
            log = file.readAll();
        }
        QCoreApplication::processEvents();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".log"));
        return log;
    }();
    return made;
}

void BM_Baseline_FirstUpsert(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    const QByteArray log = firstLog();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = f.freshCopy();
        QThread::msleep(static_cast<unsigned long>(state.range(0)));
        state.ResumeTiming();
        Folder::durableWrite(path + QStringLiteral(".log"), log);
        state.PauseTiming();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".log"));
        state.ResumeTiming();
    }
    state.counters["log_bytes"] = static_cast<double>(log.size());
}

void BM_Repository_Upsert(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    const QString path = f.freshCopy();
    JsonPostRepository repo(std::make_shared<JsonFile>(path, 20));
    finish(repo.all());
    Post changed = realisticPost(1000);
    int n = 0;
    LoopTurns turns;
    for (auto _ : state) {
        changed.updatedAt = changed.updatedAt.add(std::chrono::seconds(++n));
        finish(repo.upsert(std::make_shared<const Post>(changed)));
    }
    state.counters["longest_turn_ms"] = static_cast<double>(turns.longestNs) / 1e6;
    QCoreApplication::processEvents();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".log"));
}

void BM_EncodeOnly_Encode(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    JsonPostRepository repo(std::make_shared<JsonFile>(f.path, 20));
    const auto posts = finish(repo.all());
    // As a save writes the posts that have no stored form yet: straight from the records.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            bench::writeStoredPosts(posts.size(), [&](qsizetype i) -> const Post& { return *posts[i]; }));
}

void BM_Baseline_Upsert(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Folder& f = folder();
    const QString path = f.freshCopy();
    Post changed = realisticPost(1000);
    int n = 0;
    for (auto _ : state) {
        changed.updatedAt = changed.updatedAt.add(std::chrono::seconds(++n));
        Folder::appendAndSync(path, changeLine(changed));
    }
    QFile::remove(path);
}

BENCHMARK(BM_Baseline_ColdLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repository_ColdLoad)->Unit(benchmark::kMillisecond);
// One read a process: what a read leaves held is the figure, and a second read would find the first's heap.
BENCHMARK(BM_Baseline_ReadMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Repository_ReadMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
// Fixed counts: the first upserts' untimed loads are far longer than what they time.
// The argument is an untimed pause in milliseconds after the set-up: 0, the change at once after the load
// (while the load's digest of the file may still be under way); 200, a moment later, as a person's is.
BENCHMARK(BM_Baseline_FirstUpsert)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Repository_FirstUpsert)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Baseline_FirstRewrite)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Repository_FirstRewrite)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Baseline_Upsert)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Repository_Upsert)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Baseline_Encode)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_EncodeOnly_Encode)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
