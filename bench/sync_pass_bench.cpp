// One sync pass over a sync file of 2,000 posts and 30 accounts with their keys, with one post changed
// on this device, against the floor of the same work without any merging (the baseline): reading the
// file from the folder, opening it, parsing the document, writing its JSON, sealing it and writing it
// back. Both open the file every time (the engine is built anew per pass, as after another device
// wrote) and share one cipher, so the key is derived once and Argon2id stays out of the ratio.

#include "backup/backup_cipher.h"
#include "metric.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "sync/sync_backend.h"
#include "sync/sync_document.h"
#include "sync/sync_engine.h"
#include "sync/sync_source.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace pelmora;

// Shared by a capturing coroutine and the loop that waits for it. The error is stored before done
// is set, so a reader that sees done also sees how the task ended.
struct Outcome {
    std::exception_ptr error;
    bool done = false;
};

// The task and the outcome are taken by value and so live in the coroutine's frame across
// suspensions; out is a bare pointer, and its target must outlive the coroutine. On an exception
// out stays empty.
template<typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome, std::optional<T>* out)
{
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Reached after success and failure alike; without it on the error path, finish would wait for
    // ever.
    outcome->done = true;
}

// A void task has no value to put in an optional, so completion is the whole result here.
QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

void finish(const std::shared_ptr<Outcome>& outcome)
{
    // QCoro starts a coroutine at the call, so a task that never suspends is already done here.
    // Testing before waiting matters: WaitForMoreEvents could otherwise sleep with no event left
    // to wake it.
    while (!outcome->done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

template<typename T> T run(QCoro::Task<T>&& task)
{
    auto outcome = std::make_shared<Outcome>();
    std::optional<T> out;
    auto runner = capture<T>(std::move(task), outcome, &out);
    finish(outcome);
    // finish has rethrown any failure by now, so out holds a value.
    return std::move(*out);
}

void run(QCoro::Task<void>&& task)
{
    auto outcome = std::make_shared<Outcome>();
    auto runner = captureVoid(std::move(task), outcome);
    finish(outcome);
}

struct Setup {
    QTemporaryDir folder;
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemoryPostRepository> posts = std::make_shared<InMemoryPostRepository>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<BackupCipher> cipher = std::make_shared<BackupCipher>(QStringLiteral("K7QM-2WXR-9PDA-Z4HT"));
    std::shared_ptr<MemorySyncStateStore> state = std::make_shared<MemorySyncStateStore>();
    std::shared_ptr<FolderSyncBackend> backend;
    // Numbers the edits made so far; it picks the post to change, its new text and its update
    // time.
    int edits = 0;

    Setup()
    {
        backend = std::make_shared<FolderSyncBackend>(folder.path());
        const DateTime t0 = DateTime::utc(2026, 1, 1);
        // The fixed seed gives the accounts the same tokens in every run.
        QRandomGenerator random(7);
        for (int i = 0; i < 30; ++i) {
            ConnectedAccount a;
            // The index as eight zero-padded hex digits: account 29 becomes
            // 0000001d-0000-4000-8000-000000000000. post() must build its target in the same
            // format to name an existing account.
            a.id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QChar(u'0'));
            a.platformId = QStringLiteral("mastodon");
            a.displayName = QStringLiteral("Account %1").arg(i);
            a.handle = QStringLiteral("user%1").arg(i);
            a.createdAt = t0;
            a.config = Json::object();
            a.config["domain"] = "social.example";
            run(accounts->upsert(a));
            run(secrets->write(
                a.id, SecretMap { { QStringLiteral("access_token"), QString::number(random.generate64()) } }));
        }
        for (int i = 0; i < 2000; ++i)
            run(posts->upsert(
                post(i, QStringLiteral("A post about the launch, the team and the weekend, number %1.").arg(i))));
        // One device has joined and written everything already.
        run(engine()->sync());
    }

    PostPtr post(int i, const QString& text)
    {
        Post p;
        p.id = QStringLiteral("post-%1").arg(i);
        p.text = text;
        p.createdAt = DateTime::utc(2026, 1, 2).toLocal();
        // Each edit moves the time on by a second: the initial posts carry midnight UTC of 2
        // January, the first edit 00:00:01.
        p.updatedAt = DateTime::utc(2026, 1, 2).add(std::chrono::seconds(edits)).toLocal();
        PostTarget target;
        // Spreads the posts over the 30 accounts: posts 29 and 59 both go to account 29.
        target.accountId = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i % 30, 8, 16, QChar(u'0'));
        p.targets.push_back(target);
        return std::make_shared<const Post>(std::move(p));
    }

    // Every engine gets new source objects over the same repositories, backend and state store, so
    // what those hold carries over from one pass to the next.
    std::shared_ptr<SyncEngine> engine()
    {
        return std::make_shared<SyncEngine>(backend, cipher,
            SyncDeviceInfo { QStringLiteral("Bench"), QStringLiteral("linux"), QStringLiteral("1.0"), {} },
            QStringLiteral("bench"),
            QList<SyncSourcePtr> { std::make_shared<AccountsSyncSource>(accounts),
                std::make_shared<SecretsSyncSource>(accounts, secrets), std::make_shared<PostsSyncSource>(posts) },
            state);
    }

    void changeOne()
    {
        ++edits;
        // Edit 1 changes post 1, edit 2000 post 0, and edit 2001 comes back to post 1 with a newer
        // text and time.
        run(posts->upsert(post(edits % 2000, QStringLiteral("Edited %1").arg(edits))));
    }
};

Setup& setup()
{
    // Built on the first call, before that benchmark's timed loop, and then shared by both
    // benchmarks. It runs the event loop, so the application object must exist first.
    static Setup s;
    return s;
}

void BM_Sync_Pass2000(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        s.changeOne();
        auto engine = s.engine();
        state.ResumeTiming();
        run(engine->sync());
    }
}
// Wall-clock time, because the waiting loop sleeps between events and the main thread's CPU time
// would leave that out.
BENCHMARK(BM_Sync_Pass2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_Pass2000(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Setup& s = setup();
    for (auto _ : state) {
        // Counts on the sync made in Setup having put a file in the folder. Reading in each
        // iteration also fetches the version that the write below hands back.
        const std::optional<SyncBlob> blob = run(s.backend->read());
        const Json opened = run(s.cipher->open(blob->bytes));
        const SyncDocument doc = SyncDocument::parse(opened);
        const Json written = doc.toJson(QStringLiteral("bench"), DateTime::utc(2026, 1, 3));
        const QByteArray bytes = run(s.cipher->seal(written));
        benchmark::DoNotOptimize(run(s.backend->write(bytes, blob->version)));
    }
}
BENCHMARK(BM_Baseline_Pass2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Must come before the benchmarks run, since their tasks are driven by processEvents.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
