// Twenty posts published one after another to sixteen accounts through the engine over a real data folder
// (accounts, posts, journal and "quota.json" as files), each account counted under a daily and a monthly
// rule. BM_Quota_Publish starts from a "quota.json" holding a heavy year of calls (150,000 events), as an
// earlier version, which never forgot an event, left it; BM_Baseline_Publish does the same work from an
// empty one. The store reads the file ahead as the data folder opens, which here is while the folder is
// prepared, untimed; its first write leaves out what no window counts any more. BM_Quota_OpenAndPublish
// opens the data folder again at the start of the timed part, so the first batch waits for the whole
// read: a person who publishes the moment the application has opened. BM_Quota_PublishAgain is the next
// twenty posts, from the file the first batch left, against the same second batch from an empty start.
// BM_QuotaFile_Read is the read of that heavy year's text alone, as the read ahead at open does it.
// The batch's wall time is mostly the disk's syncs, whose wait varies by far more than the year's file
// costs: BM_Quota_PublishWork and BM_Baseline_PublishWork are the same first batch counted as the work the
// process does for it (the CPU time of all its threads, the storage threads' reads, prunes and writes
// included), the figure the year's file changes. Run them as interleaved pairs, one process each:
//   python3 bench/interleave.py build/bench/bench/publish_quota_bench
//     'BM_Quota_PublishWork/' 'BM_Baseline_PublishWork/' --time cpu --pairs 11
// BM_Quota_PublishMemory and BM_Baseline_PublishMemory are the data folder opened and the first batch
// published, counted in memory: the highest resident set meanwhile above the one just before (peak_MiB; the
// kernel's high-water mark, reset through /proc/self/clear_refs once the fixture's own year of events is
// freed) and what the process holds after it, the folder still open, above what it held before (held_MiB,
// Private_Dirty); and the same two as the whole process's (peak_total_MiB, held_total_MiB):
//   python3 bench/interleave.py build/bench/bench/publish_quota_bench 'BM_Quota_PublishMemory/'
//     'BM_Baseline_PublishMemory/' --pairs 5 --counter peak_MiB,held_MiB,peak_total_MiB,held_total_MiB
// Both build the fixture's year (150,000 events as a document, then its 16 MB text) in the measured process
// and free it before the count starts; freeing blocks that large raises the allocator's thresholds for
// giving memory back to their highest, and leaves the year's heap a wide hole that later blocks are
// scattered in, so that what the store does afterwards stays with the process where it would go back
// in an application, which never builds a year in memory. BM_Quota_PublishMemoryApart and
// BM_Baseline_PublishMemoryApart are the same cases with "quota.json" written by another run of this
// program, the measured process never holding the year (the same counters, run the same way).
// The cases above open the data folder as a store told nothing of the networks' windows before its read.
// The application tells it them (the registry's rules, as it opens the folder), so that its read ahead
// leaves out what no window counts: BM_Quota_PublishWindows, BM_Quota_PublishWorkWindows and
// BM_Quota_PublishMemoryWindows and BM_Quota_PublishMemoryWindowsApart (and their BM_Baseline_ forms) are
// the same cases opened that way, run as above with the names ending in "Windows/" or "WindowsApart/".

#include "data_folder/json_file_store.h"
#include "publish/publish_engine.h"
#include "quota/quota_file.h"
#include "storage/secret_store.h"
#include "storage/storage_worker.h"
#include "util/clock.h"
#include "util/json.h"

#include "metric.h"
#include "resident_memory.h"
#include "test_adapter.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace pelmora;
using namespace std::chrono_literals;

constexpr int accountCount = 16;
constexpr int postCount = 20;
constexpr int storedEvents = 150'000;

QuotaRule dayRule()
{
    return QuotaRule { QStringLiteral("bench.posts_per_day"), 1000, 24h, QStringLiteral("Posts a day"), std::nullopt };
}

QuotaRule monthRule()
{
    return QuotaRule { QStringLiteral("bench.posts_per_month"), 100000, std::chrono::hours(24 * 30),
        QStringLiteral("A month"), std::nullopt };
}

std::shared_ptr<testing::TestAdapter> network()
{
    auto adapter = std::make_shared<testing::TestAdapter>(QStringLiteral("bench"), QStringLiteral("Bench"));
    adapter->desc.text.limit = 500;
    adapter->desc.quotaRules = { dayRule(), monthRule() };
    adapter->onPublish = [](PostVariant variant, ConnectedAccount account, SecretMap,
                             AdapterContext& context) -> QCoro::Task<PublishResult> {
        const QString id = variant.postId + u'-' + account.id;
        auto create = [id]() -> QCoro::Task<QString> { co_return id; };
        const QString remoteId = co_await context.creating(QStringLiteral("Posting"), std::move(create));
        co_return PublishResult::ok(context.clock()(), remoteId);
    };
    return adapter;
}

class NoHandoffs final : public HandoffLauncher {
public:
    QCoro::Task<HandoffResult> launch(HandoffPlan, ConnectedAccount, Post, PostVariant) override
    {
        co_return HandoffResult {};
    }
};

// A year of calls spread over the accounts and both rules, oldest first, as "quota.json" holds them.
Json heavyYear(const DateTime& now)
{
    Json events = Json::array();
    const std::chrono::microseconds step = std::chrono::microseconds(std::chrono::hours(24 * 365)) / storedEvents;
    for (int i = 0; i < storedEvents; ++i) {
        const QuotaRule rule = i % 2 == 0 ? dayRule() : monthRule();
        const DateTime at = now - std::chrono::hours(24 * 365) + step * i;
        events.push_back(QuotaEvent { QStringLiteral("a%1").arg(i % accountCount), rule.id, at, 1 }.toJson());
    }
    return events;
}

// How the data folder is opened: as a store told nothing, or told the network's windows before its read,
// as the application opens it.
enum class Opening { untold, windowsTold };

struct Folder {
    Opening opening = Opening::untold;
    QTemporaryDir dir;
    std::unique_ptr<JsonFileStore> store;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
};

std::unique_ptr<JsonFileStore> openedStore(const Folder& folder)
{
    if (folder.opening == Opening::untold)
        return std::make_unique<JsonFileStore>(folder.dir.path(), QStringLiteral("bench"));
    return std::make_unique<JsonFileStore>(
        folder.dir.path(), QStringLiteral("bench"), JsonFileOptions {}, quotaWindowsOf({ network()->desc }));
}

// The folder with "quota.json" written by `writeQuota` (false when it could not be), then its accounts and
// posts stored; none when the file was not written.
std::unique_ptr<Folder> preparedFolder(const std::function<bool(const QString&)>& writeQuota, Opening opening)
{
    auto folder = std::make_unique<Folder>();
    folder->opening = opening;
    if (!writeQuota(folder->dir.filePath(QStringLiteral("quota.json"))))
        return nullptr;
    folder->store = openedStore(*folder);
    const DateTime now = systemClock();
    QList<ConnectedAccount> accounts;
    for (int i = 0; i < accountCount; ++i) {
        ConnectedAccount a;
        a.id = QStringLiteral("a%1").arg(i);
        a.platformId = QStringLiteral("bench");
        a.tier = PlatformTier::openApi;
        a.createdAt = DateTime::utc(2026, 1, 1).add(std::chrono::seconds(i));
        testing::waitForTask(folder->store->accounts->upsert(a));
        testing::waitForTask(folder->secrets->write(a.id, SecretMap { { QStringLiteral("access_token"), a.id } }));
        accounts.append(a);
    }
    for (int p = 0; p < 2 * postCount; ++p) {
        Post post;
        post.id = QStringLiteral("p%1").arg(p);
        post.text = QStringLiteral("Post number %1").arg(p);
        post.createdAt = now;
        post.updatedAt = now;
        for (const ConnectedAccount& a : accounts) {
            PostTarget target;
            target.accountId = a.id;
            post.targets.push_back(target);
        }
        testing::waitForTask(folder->store->posts->upsert(std::make_shared<const Post>(post)));
    }
    return folder;
}

std::unique_ptr<Folder> preparedFolder(const Json& quota, Opening opening = Opening::untold)
{
    return preparedFolder(
        [&](const QString& path) {
            testing::waitForTask(JsonFile(path, 20).write(quota));
            return true;
        },
        opening);
}

// The argument that makes this program write "quota.json" and end: then "heavy" or "empty", and the path.
constexpr std::string_view writeQuotaArgument = "--write-quota-file";

// Writes "quota.json", the heavy year or an empty list, as preparedFolder does, in another run of this
// program.
bool writtenApart(bool heavy, const QString& path)
{
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(writeQuotaArgument), heavy ? QStringLiteral("heavy") : QStringLiteral("empty"), path });
    return writer.waitForFinished(120'000) && writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
}

// Publishes the posts of one batch (0 or 1) of twenty.
void publishBatch(Folder& folder, int batch)
{
    PublishServiceSetup s;
    s.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { network() });
    s.accounts = folder.store->accounts;
    s.posts = folder.store->posts;
    s.secrets = folder.secrets;
    s.quota = std::make_shared<QuotaTracker>(
        folder.store->quota, systemClock, Logger(QStringLiteral("quota"), [](const LogRecord&) {}));
    s.mediaHost = [] { return MediaHostPtr(); };
    s.browserFills = [] { return false; };
    s.handoffLauncher = std::make_shared<NoHandoffs>();
    s.resolver = std::make_shared<VariantResolver>(ResolverOptions {});
    s.journal = folder.store->journal;
    s.signInNoter = [](ConnectedAccount, AdapterContextPtr, bool, bool) -> QCoro::Task<void> { co_return; };
    s.publishingOrder = [] { return QStringList(); };
    s.readMedia = [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    s.logger = Logger(QStringLiteral("publish"), [](const LogRecord&) {});
    const auto engine = std::make_shared<PublishEngine>(s);
    for (int p = batch * postCount; p < (batch + 1) * postCount; ++p) {
        const Post published = testing::waitForTask(engine->publish(QStringLiteral("p%1").arg(p), false, false, false));
        if (published.status != PostStatus::published)
            std::abort();
    }
}

// Times batch `timed`; the batches before it run untimed. With `reopen` the timed part opens the data
// folder first.
void publishFrom(
    benchmark::State& state, const Json& quota, int timed, bool reopen = false, Opening opening = Opening::untold)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Folder> folder = preparedFolder(quota, opening);
        for (int batch = 0; batch < timed; ++batch)
            publishBatch(*folder, batch);
        state.ResumeTiming();
        if (reopen)
            folder->store = openedStore(*folder);
        publishBatch(*folder, timed);
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
}

void BM_Quota_Publish(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    publishFrom(state, heavyYear(systemClock()), 0);
}

void BM_Baseline_Publish(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    publishFrom(state, Json::array(), 0);
}

void BM_Quota_PublishWork(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Cpu);
    publishFrom(state, heavyYear(systemClock()), 0);
}

void BM_Baseline_PublishWork(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Cpu);
    publishFrom(state, Json::array(), 0);
}

void BM_Quota_PublishWindows(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    publishFrom(state, heavyYear(systemClock()), 0, false, Opening::windowsTold);
}

void BM_Baseline_PublishWindows(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    publishFrom(state, Json::array(), 0, false, Opening::windowsTold);
}

void BM_Quota_PublishWorkWindows(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Cpu);
    publishFrom(state, heavyYear(systemClock()), 0, false, Opening::windowsTold);
}

void BM_Baseline_PublishWorkWindows(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Cpu);
    publishFrom(state, Json::array(), 0, false, Opening::windowsTold);
}

void BM_Quota_OpenAndPublish(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    publishFrom(state, heavyYear(systemClock()), 0, true);
}

void BM_Baseline_OpenAndPublish(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    publishFrom(state, Json::array(), 0, true);
}

void BM_Quota_PublishAgain(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    publishFrom(state, heavyYear(systemClock()), 1);
}

void BM_Baseline_PublishAgain(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    publishFrom(state, Json::array(), 1);
}

// Where the memory cases' "quota.json" is written: by the measured process, or by another.
enum class Writing { here, apart };

// The first batch's memory from the moment the data folder opens (its read ahead of the file counted): the
// fixture's file written (its year of events made, written and freed, here or in another process), and the
// folder's first opening closed, before the count starts; the storage threads' work done before each
// reading.
void publishMemory(
    benchmark::State& state, bool heavy, Opening opening = Opening::untold, Writing writing = Writing::here)
{
    pelmora::bench::declareMetric(
        state, pelmora::bench::Metric::Memory, "peak_MiB,held_MiB,peak_total_MiB,held_total_MiB");
    const auto settle = [] {
        storageThreadPool()->waitForDone();
        storageReleasePool()->waitForDone();
        QCoreApplication::processEvents();
    };
    double peakKib = 0;
    double heldKib = 0;
    double peakTotalKib = 0;
    double heldTotalKib = 0;
    for (auto _ : state) {
        std::unique_ptr<Folder> folder = writing == Writing::apart
            ? preparedFolder([heavy](const QString& path) { return writtenApart(heavy, path); }, opening)
            : preparedFolder(heavy ? heavyYear(systemClock()) : Json::array(), opening);
        if (!folder) {
            state.SkipWithError("\"quota.json\" could not be written by another process");
            return;
        }
        folder->store.reset();
        settle();
        malloc_trim(0);
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) {
            state.SkipWithError("the peak resident memory cannot be reset here");
            return;
        }
        reset.close();
        const qint64 before = pelmora::bench::vmRssKib();
        const qint64 heldBefore = pelmora::bench::processMemory().privateDirtyKib;
        folder->store = openedStore(*folder);
        publishBatch(*folder, 0);
        settle();
        const qint64 peak = pelmora::bench::vmPeakRssKib();
        const qint64 held = pelmora::bench::processMemory().privateDirtyKib;
        peakKib += double(peak - before);
        heldKib += double(held - heldBefore);
        peakTotalKib += double(peak);
        heldTotalKib += double(held);
        folder.reset();
    }
    state.counters["peak_MiB"] = benchmark::Counter(peakKib / 1024.0, benchmark::Counter::kAvgIterations);
    state.counters["held_MiB"] = benchmark::Counter(heldKib / 1024.0, benchmark::Counter::kAvgIterations);
    state.counters["peak_total_MiB"] = benchmark::Counter(peakTotalKib / 1024.0, benchmark::Counter::kAvgIterations);
    state.counters["held_total_MiB"] = benchmark::Counter(heldTotalKib / 1024.0, benchmark::Counter::kAvgIterations);
}

void BM_Quota_PublishMemory(benchmark::State& state)
{
    publishMemory(state, true);
}

void BM_Baseline_PublishMemory(benchmark::State& state)
{
    publishMemory(state, false);
}

void BM_Quota_PublishMemoryWindows(benchmark::State& state)
{
    publishMemory(state, true, Opening::windowsTold);
}

void BM_Baseline_PublishMemoryWindows(benchmark::State& state)
{
    publishMemory(state, false, Opening::windowsTold);
}

void BM_Quota_PublishMemoryApart(benchmark::State& state)
{
    publishMemory(state, true, Opening::untold, Writing::apart);
}

void BM_Baseline_PublishMemoryApart(benchmark::State& state)
{
    publishMemory(state, false, Opening::untold, Writing::apart);
}

void BM_Quota_PublishMemoryWindowsApart(benchmark::State& state)
{
    publishMemory(state, true, Opening::windowsTold, Writing::apart);
}

void BM_Baseline_PublishMemoryWindowsApart(benchmark::State& state)
{
    publishMemory(state, false, Opening::windowsTold, Writing::apart);
}

void BM_QuotaFile_Read(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    const std::string text = encodeJson(heavyYear(systemClock()));
    for (auto _ : state) {
        HeldQuotaEvents events = readQuotaText(text, QStringLiteral("quota.json"));
        if (events.size() != storedEvents)
            std::abort();
        benchmark::DoNotOptimize(events);
    }
}

BENCHMARK(BM_QuotaFile_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quota_Publish)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_Publish)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quota_PublishWork)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_PublishWork)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quota_PublishMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_PublishMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quota_PublishWindows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_PublishWindows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quota_PublishWorkWindows)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_PublishWorkWindows)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quota_PublishMemoryWindows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_PublishMemoryWindows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quota_PublishMemoryApart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_PublishMemoryApart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quota_PublishMemoryWindowsApart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_PublishMemoryWindowsApart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quota_OpenAndPublish)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_OpenAndPublish)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quota_PublishAgain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_PublishAgain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && argv[1] == writeQuotaArgument) {
        const Json quota = std::string_view(argv[2]) == "heavy" ? heavyYear(systemClock()) : Json::array();
        testing::waitForTask(JsonFile(QString::fromLocal8Bit(argv[3]), 20).write(quota));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
