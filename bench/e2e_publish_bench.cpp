// The end-to-end test's three-network post (Bluesky on the reference PDS, Nostr on a real relay with a NIP-96
// media server, Mastodon on the fake server), from the Publish button's call to the run's end, against the
// three adapters publishing the same variants directly; and what the application holds (Private_Dirty, with
// Pss and Rss beside it) after start-up and after publishing that post once, against an empty QML window, and
// after 100 publishes (a leak gate).
//   bench/run e2e_publish_bench
// The publish is measured over an empty library and over ones of 2,000 and 20,000 stored posts (the argument),
// each beside its baseline, so that what the size of the library costs a publish shows as the ratio of the two.
//
// The workspace is the application's own (AppServices over a fresh data folder, placed in AppState as the
// application places it), with an in-memory keychain: a bench machine has no desktop keyring, and reading
// and writing keys is no part of what is measured beyond the one read per target that both sides make.
// The memory probe is the real application in a process of its own, with a real keychain (GNOME Keyring on
// a private session bus, run_with_keyring.sh), publishing against the peers of this process.

#include "adapters/adapter_context.h"
#include "platform/app_storage.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "storage/json_file.h"
#include "storage/secret_store.h"
#include "text/variant_resolver.h"
#include "util/uuid.h"
#include "util/work_counts.h"

#include "mastodon_sign_in_peer.h"
#include "metric.h"
#include "nip96_harness.h"
#include "pds_harness.h"
#include "realistic_post.h"
#include "relay_harness.h"
#include "resident_memory.h"
#include "seeded_library.h"
#include "three_network_post.h"
#include "wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace pelmora;
using namespace std::chrono_literals;
using pelmora::testing::waitForTask;
using pelmora::testing::waitUntil;

const QString nostrKey = QStringLiteral("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa");
/// Every run's post is made unique by its number, across the cases and the probes.
int runNumber = 0;

/// The peers of the end-to-end test, for the whole run; they live on this process's event loop (the fake
/// Mastodon server) or in node processes of their own.
struct Peers {
    pelmora::testing::PdsHarness pds { { QStringLiteral("alice") } };
    pelmora::testing::RelayHarness relay { { QStringLiteral("main=accept") } };
    pelmora::testing::Nip96Server media;
    pelmora::testing::LoopbackServer server;
    pelmora::testing::FakeMastodonServer fake { server };
    pelmora::testing::LoopbackServer signInPage;
    pelmora::testing::SignInBrowser browser;

    Peers() { serveMastodon(); }

    void serveMastodon()
    {
        signInPage.handler(pelmora::testing::approveSignInAtOnce);
        pelmora::testing::serveMastodonSignIn(fake, signInPage, "access-E2E-1234567890");
        fake.on("POST", "/api/v2/media",
            { pelmora::testing::FakeMastodonServer::json(
                200, R"({"id":"md1","type":"image","url":"https://files.example/md1"})") });
        // Every status answered, each with an id of its own (the last answer repeats past the list).
        QList<pelmora::testing::Behaviour> statuses;
        for (int i = 1; i <= 2000; ++i) {
            const QByteArray id = "s" + QByteArray::number(i);
            statuses.append(pelmora::testing::FakeMastodonServer::json(200,
                R"({"id":")" + id + R"(","url":"https://social.example/@me/)" + id + R"(","visibility":"public"})"));
        }
        fake.on("POST", "/api/v1/statuses", statuses);
    }
};

std::unique_ptr<Peers> runningPeers;

Peers& peers()
{
    if (!runningPeers)
        runningPeers = std::make_unique<Peers>();
    return *runningPeers;
}

/// The application's workspace holding the three accounts, connected through the adapters as the wizard
/// connects them (Mastodon through the browser sign-in) and kept as the connect form keeps them.
struct Workspace {
    QTemporaryDir home;
    QString dataFolder;
    std::shared_ptr<AppServices> services;
    QStringList accountIds;
    std::string failure;

    QCoro::Task<void> connect(QString platformId, ConnectInput input)
    {
        const auto adapter = services->registry()->byId(platformId);
        const AdapterContextPtr context = services->connectContext();
        const ConnectResult result = co_await adapter->connect(PlatformTier::openApi, input, *context);
        co_await bench::storeConnected(services, result.account, result.secrets);
        accountIds.append(result.account.id);
    }

    Workspace()
    {
        Peers& p = peers();
        if (!p.pds.failure().empty()) {
            failure = p.pds.failure();
            return;
        }
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(QDir(home.path()).filePath(QStringLiteral("pelmora"))));
        dataFolder = options.storage->root();
        options.keychain = std::make_shared<InMemorySecretStore>();
        options.openExternalUrl = [&p](QUrl address) -> QCoro::Task<void> {
            p.browser.browse(std::move(address));
            co_return;
        };
        services = waitForTask(AppServices::create(false, options));
        AppState::instance()->setServices(services);
        try {
            waitForTask(connect(QStringLiteral("bluesky"),
                            { { QStringLiteral("identifier"), p.pds.account(0).handle },
                                { QStringLiteral("app_password"), p.pds.account(0).appPassword },
                                { QStringLiteral("service"), p.pds.url().toString() } }),
                180s);
            waitForTask(connect(QStringLiteral("nostr"),
                            { { QStringLiteral("privateKey"), nostrKey },
                                { QStringLiteral("relays"), p.relay.url(QStringLiteral("main")) },
                                { QStringLiteral("nip96Server"), p.media.base(QStringLiteral("ok")) } }),
                180s);
            waitForTask(connect(QStringLiteral("mastodon"), { { QStringLiteral("instance"), p.fake.base() } }), 180s);
        } catch (const std::exception& e) {
            failure = std::string("an account could not be connected: ") + e.what();
            return;
        }
        // The composer offers the accounts once the workspace's account list holds them.
        if (!waitUntil([] {
                const AccountStore* store = AppState::instance()->accountStore();
                return store && store->loaded() && store->accounts().size() == 3;
            }))
            failure = "the workspace never listed the three accounts";
    }
};

std::unique_ptr<Workspace> builtWorkspace;

Workspace& workspace()
{
    if (!builtWorkspace)
        builtWorkspace = std::make_unique<Workspace>();
    return *builtWorkspace;
}

/// Lets the workspace go, with its data folder; the peers keep running.
void letGoOfWorkspace()
{
    if (builtWorkspace && builtWorkspace->services) {
        AppState::instance()->setServices(nullptr);
        pelmora::testing::drainEvents();
        builtWorkspace->services->dispose();
        pelmora::testing::drainEvents();
    }
    builtWorkspace.reset();
}

/// The workspace of one library size, which the size's app case and baseline share: a fresh one when the
/// last was held for another size. The files a publish rewrites hold the earlier publishes (the quota file
/// one window of the networks' calls, every publish of the run), so in one workspace a later size would
/// count what the earlier sizes' runs left.
Workspace& workspaceForLibrary(int count)
{
    static int heldFor = -1;
    if (builtWorkspace && heldFor != count)
        letGoOfWorkspace();
    heldFor = count;
    return workspace();
}

/// Lets the workspace go, then stops the peers' node processes.
void stopAll()
{
    letGoOfWorkspace();
    runningPeers.reset();
}

QCoro::Task<void> replacePosts(QString path, QByteArray text)
{
    JsonFile file(path, 20);
    // A named local: GCC 12 destroys a temporary inside a co_await expression twice.
    std::function<QCoro::Task<void>()> body = [&file, text]() -> QCoro::Task<void> {
        co_await file.writeEncoded(text);
        QFile::remove(file.path() + QStringLiteral(".log"));
    };
    co_await file.exclusive(std::move(body));
}

/// Makes the workspace's library hold `count` posts besides those the runs published, untimed: a library as a
/// person's looks (history, drafts, a queue, posts with a failed target; seeded_library.h), written as the
/// background task would write it and read as the application reads any change made elsewhere, then taken
/// in as the application's start takes in its library.
void holdLibrary(Workspace& w, int count)
{
    const std::shared_ptr<PostRepository> posts = w.services->posts();
    const QList<PostPtr> stored = waitForTask(posts->all());
    const QString filler = QStringLiteral("0190f1c2-7a3b-7c4d-8e9f-");
    Json doc = Json::array();
    for (const PostPtr& post : stored) {
        if (!post->id.startsWith(filler))
            doc.push_back(post->toJson());
    }
    const DateTime now = systemClock();
    for (int i = 0; i < count; ++i)
        doc.push_back(bench::seededPost(i, now).toJson());
    waitForTask(replacePosts(QDir(w.dataFolder).filePath(QStringLiteral("posts.json")), encodeJsonBytes(doc)));
    waitForTask(posts->reload());
    // What the start-up's maintenance does once the window is up: the media names of the library, read
    // ahead of the first publish's discard, off the window's thread.
    waitForTask(w.services->dataFolder()->prepareMediaSweep());
    pelmora::testing::drainEvents();
}

/// Writes the next post into the composer, untimed; false with `error` when the composer did not take it.
bool writeNextPost(Workspace& w, std::string& error, MediaAttachment* picture = nullptr)
{
    ComposerNotifier* composer = AppState::instance()->composer();
    const MediaAttachment attached = waitForTask(
        bench::writeThreeNetworkPost(w.services, composer, bench::threeNetworkText(++runNumber), w.accountIds));
    if (picture)
        *picture = attached;
    if (!waitUntil([&] { return composer->selectedIds().size() == 3 && composer->state().media.size() == 1; })) {
        error = "the composer did not take the post";
        return false;
    }
    return true;
}

// The Publish button's call (PostActions::publishNow, what the compose screen runs) to the post it gives
// back at the run's end: saving, the journal, the run's state and progress, the engine and the three
// networks, one after the other as the engine works them.
void BM_App_ThreeNetworkPost(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Workspace& w = workspaceForLibrary(static_cast<int>(state.range(0)));
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    holdLibrary(w, static_cast<int>(state.range(0)));
    const std::shared_ptr<PostActions> actions = AppState::instance()->postActions();
    WorkCounts work;
    for (auto _ : state) {
        std::string error;
        if (!writeNextPost(w, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const WorkCounts before = workCounts();
        QElapsedTimer clock;
        clock.start();
        const Post published = waitForTask(actions->publishNow(), 240s);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        // What the run left to the loop (the stores' reload after its last change) belongs to it too.
        QCoreApplication::processEvents();
        const WorkCounts spent = workCounts() - before;
        work.durableSyncs += spent.durableSyncs;
        work.bytesRead += spent.bytesRead;
        work.fileReads += spent.fileReads;
        work.bytesWritten += spent.bytesWritten;
        work.rowsWalked += spent.rowsWalked;
        const QString failure = bench::runFailure(published, 3);
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
    }
    // What one publish does to the files and the lists, which must not grow with the library.
    const auto perPublish = [&](std::int64_t total) {
        return benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
    };
    state.counters["durable_syncs"] = perPublish(work.durableSyncs);
    state.counters["file_reads"] = perPublish(work.fileReads);
    state.counters["KiB_read"] = perPublish(work.bytesRead / 1024);
    state.counters["KiB_written"] = perPublish(work.bytesWritten / 1024);
    state.counters["rows_walked"] = perPublish(work.rowsWalked);
}

// The same variants, made by the engine's resolver from the post the composer would save, published by the
// three adapters directly with a plain context (no journal, no run state); the iteration is the sum of the
// three publishes.
void BM_Baseline_ThreeNetworkPost(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Workspace& w = workspaceForLibrary(static_cast<int>(state.range(0)));
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    holdLibrary(w, static_cast<int>(state.range(0)));
    const std::shared_ptr<AppServices> services = w.services;
    const std::shared_ptr<MediaLibrary> library = services->mediaLibrary();
    const auto http = std::make_shared<PelmoraHttp>();
    const auto context = [&] {
        return std::make_shared<AdapterContext>(nullptr, http, services->mediaHost(), StatusCallback {},
            [library](const MediaAttachment& media) { return library->read(media); });
    };
    ComposerNotifier* composer = AppState::instance()->composer();
    for (auto _ : state) {
        std::string error;
        MediaAttachment picture;
        if (!writeNextPost(w, error, &picture)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The run's post as the Publish button saves it, and each target's variant as the engine resolves it.
        const Post post = composer->statePtr()->toPost(uuidV7(), services->clock()(), PostStatus::publishing);
        const VariantResolver resolver(services->settings().resolverOptions());
        double seconds = 0;
        for (const PostTarget& target : post.targets) {
            const std::optional<ConnectedAccount> account = waitForTask(services->accounts()->get(target.accountId));
            const std::optional<SecretMap> keys = waitForTask(services->secrets()->read(target.accountId));
            const auto adapter = account ? services->registry()->byId(account->platformId) : nullptr;
            if (!adapter || !keys) {
                state.SkipWithError("an account of the post is not stored");
                return;
            }
            const PostVariant variant
                = resolver.resolve(post, target, adapter->descriptorForAccount(*account), *account);
            const AdapterContextPtr attempt = context();
            QElapsedTimer clock;
            clock.start();
            const PublishResult result = waitForTask(adapter->publish(variant, *account, *keys, *attempt), 240s);
            seconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
            if (!result.success) {
                state.SkipWithError(result.toString().toStdString().c_str());
                return;
            }
        }
        state.SetIterationTime(seconds);
        composer->reset();
        waitForTask(library->discard(picture));
    }
}
// Each library size beside its baseline.
BENCHMARK(BM_App_ThreeNetworkPost)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Baseline_ThreeNetworkPost)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_App_ThreeNetworkPost)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Baseline_ThreeNetworkPost)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_App_ThreeNetworkPost)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Baseline_ThreeNetworkPost)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

/// What one probe process printed: its labelled lines ("<label> <Private_Dirty> <Pss> <Rss>", KiB), or the
/// reason it failed.
struct ProbeFigures {
    QHash<QByteArray, QList<qint64>> lines;
    double seconds = 0;
    std::string error;
};

/// Runs a probe to its end while this process's loop keeps serving the peers.
/// Without `breakdown`, the probe keeps no smaps even when PELMORA_PROBE_SMAPS_DIR names a folder.
ProbeFigures runProbe(const QString& program, const QStringList& arguments, const QByteArray& input,
    bool breakdown = true, std::chrono::seconds extra = 0s)
{
    ProbeFigures figures;
    QTemporaryDir home;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The keyring's wrapper gives the probe a home of its own; the QML disk cache stays the bench's.
    environment.insert(QStringLiteral("PELMORA_PROBE_CACHE_HOME"), qEnvironmentVariable("XDG_CACHE_HOME"));
    if (!breakdown)
        environment.remove(QStringLiteral("PELMORA_PROBE_SMAPS_DIR"));
    probe.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    probe.start(program, arguments);
    if (!probe.waitForStarted(pelmora::testing::processHangLimitMs)) {
        figures.error = "the probe did not start";
        return figures;
    }
    probe.write(input);
    probe.closeWriteChannel();
    // The probe's own deadline, when a profiler's run is given longer, and a minute more.
    const int deadlineSeconds = qEnvironmentVariableIntValue("PELMORA_PROBE_DEADLINE_S");
    const std::chrono::seconds limit = deadlineSeconds > 0 ? std::chrono::seconds(deadlineSeconds + 60) : 300s + extra;
    if (!waitUntil([&] { return probe.state() == QProcess::NotRunning; }, limit)) {
        probe.kill();
        probe.waitForFinished();
        figures.error = "the probe never ended";
        return figures;
    }
    figures.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        figures.error = "the probe failed: " + probe.readAllStandardError().toStdString();
        return figures;
    }
    figures.lines = bench::labelledFigures(probe.readAllStandardOutput());
    if (figures.lines.isEmpty())
        figures.error = "the probe printed no figures";
    return figures;
}

/// Adds a probe's line to the sums of its "pd_", "pss_" and "rss_" counters named `name`; false when the
/// line is missing.
bool addMemory(
    const ProbeFigures& figures, const QByteArray& label, const std::string& name, std::map<std::string, double>& sums)
{
    return bench::addMemoryLine(figures.lines.value(label), name, sums);
}

/// The accounts as the workspace connected them, with their keys, for a probe's input (never a file); empty
/// with `error` when one is not stored.
Json probeAccounts(Workspace& w, std::string& error)
{
    Json accounts = Json::array();
    for (const QString& id : w.accountIds) {
        const std::optional<ConnectedAccount> account = waitForTask(w.services->accounts()->get(id));
        const std::optional<SecretMap> keys = waitForTask(w.services->secrets()->read(id));
        if (!account || !keys) {
            error = "an account of the workspace is not stored";
            return Json::array();
        }
        Json secrets = Json::object();
        for (auto it = keys->cbegin(); it != keys->cend(); ++it)
            secrets[it.key().toStdString()] = it.value().toStdString();
        accounts.push_back({ { "account", account->toJson() }, { "secrets", secrets } });
    }
    return accounts;
}

QByteArray probeInput(const Json& accounts, int publishes)
{
    const Json input = { { "accounts", accounts }, { "text", bench::threeNetworkText(++runNumber).toStdString() },
        { "publishes", publishes } };
    return QByteArray::fromStdString(input.dump() + "\n");
}

const QStringList probeArguments
    = { QStringLiteral(PELMORA_KEYRING_WRAPPER), QStringLiteral("keyring"), QStringLiteral(PELMORA_PUBLISH_PROBE) };

/// The probe's arguments under the command PELMORA_PROBE_RUNNER names, split at spaces (the probe alone
/// without it).
QStringList profiledArguments()
{
    QStringList arguments = probeArguments;
    arguments.remove(2);
    arguments += qEnvironmentVariable("PELMORA_PROBE_RUNNER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    arguments += QStringLiteral(PELMORA_PUBLISH_PROBE);
    return arguments;
}

// The real application in a process of its own (publish_probe): what it holds (Private_Dirty, with Pss and Rss
// beside it) at the first frame, then after publishing the three-network post once through the running
// application's own post actions, and settled after the run. The time is the probe's whole run; the figures
// are the counters, with the publish's against the probe's own first frame.
void BM_App_ResidentMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory,
        "pd_start_MiB,pd_after_MiB,pd_settled_MiB,rss_start_MiB,rss_after_MiB,rss_settled_MiB");
    Workspace& w = workspace();
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    std::string error;
    const Json accounts = probeAccounts(w, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // PELMORA_PROBE_RUNNER, when set, is a command the untimed first run runs under (a call or memory-access
    // profiler), split at spaces: "valgrind --tool=callgrind --callgrind-out-file=/tmp/run.out"; the breakdown
    // (PELMORA_PROBE_SMAPS_DIR) is then that run's, where the profiled run's code was mapped.
    const bool profiled = qEnvironmentVariableIsSet("PELMORA_PROBE_RUNNER");
    const QStringList firstArguments = profiledArguments();
    // One untimed run first fills the QML disk cache, as a person's start after the first finds it.
    ProbeFigures first = runProbe(QStringLiteral("sh"), firstArguments, probeInput(accounts, 1));
    if (!first.error.empty()) {
        state.SkipWithError(first.error.c_str());
        return;
    }
    std::map<std::string, double> sums;
    for (auto _ : state) {
        const ProbeFigures figures = runProbe(QStringLiteral("sh"), probeArguments, probeInput(accounts, 1), !profiled);
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        if (!addMemory(figures, "frame", "start", sums) || !addMemory(figures, "after", "after", sums)
            || !addMemory(figures, "settled", "settled", sums)) {
            state.SkipWithError("the probe printed no figures");
            return;
        }
        state.SetIterationTime(figures.seconds);
    }
    const double iterations = static_cast<double>(state.iterations());
    for (const auto& [name, sum] : sums)
        state.counters[name] = sum / iterations;
    state.counters["pd_after_over_start_x"]
        = sums["pd_start_MiB"] > 0 ? sums["pd_after_MiB"] / sums["pd_start_MiB"] : 0;
    state.counters["pd_settled_over_start_x"]
        = sums["pd_start_MiB"] > 0 ? sums["pd_settled_MiB"] / sums["pd_start_MiB"] : 0;
}
BENCHMARK(BM_App_ResidentMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What the publishes may add from the middle run to the last, a publish (Private_Dirty, KiB): the post each
// stores is a few KiB; a run's state, journal, progress or sheet left behind would be far above it.
constexpr double kPublishGrowthKib = 16;

// The leak gate of publishing: one probe process publishes the post N times (the argument: 100, the gate; 200
// as well, to tell a cache that fills up to its bound from a leak); Private_Dirty at the end of the N/2-th and of
// the N-th run (counters in MiB). Fails when it grew by more than kPublishGrowthKib a publish between them, once
// the first runs have loaded what a publish loads once. PELMORA_PROBE_RUNNER, when set, runs the probe under
// that command here too (heaptrack: what the runs leave allocated).
void BM_App_PublishLeak(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    const int publishes = static_cast<int>(state.range(0));
    const QByteArray middle = "publish-" + QByteArray::number(publishes / 2);
    const QByteArray last = "publish-" + QByteArray::number(publishes);
    Workspace& w = workspace();
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    std::string error;
    const Json accounts = probeAccounts(w, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::map<std::string, double> sums;
    for (auto _ : state) {
        const ProbeFigures figures = runProbe(QStringLiteral("sh"), profiledArguments(),
            probeInput(accounts, publishes), false, std::chrono::seconds(10 * publishes));
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        if (!addMemory(figures, "frame", "start", sums) || !addMemory(figures, "after", "1_publish", sums)
            || !addMemory(figures, middle, "middle_publish", sums) || !addMemory(figures, last, "last_publish", sums)) {
            state.SkipWithError("the probe printed no figures");
            return;
        }
        const qint64 atMiddle = figures.lines.value(middle).at(0);
        const qint64 atLast = figures.lines.value(last).at(0);
        const double growth = double(atLast - atMiddle) / (publishes - publishes / 2);
        if (growth > kPublishGrowthKib) {
            const std::string why = "the publishes leak: Private_Dirty grew by " + std::to_string(growth)
                + " KiB a publish from the " + std::to_string(publishes / 2) + "th to the " + std::to_string(publishes)
                + "th (" + std::to_string(atMiddle) + " to " + std::to_string(atLast) + " KiB; "
                + std::to_string(figures.lines.value("frame").at(0)) + " KiB at the first frame)";
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(figures.seconds);
    }
    const double iterations = static_cast<double>(state.iterations());
    for (const auto& [name, sum] : sums)
        state.counters[name] = sum / iterations;
    state.counters["pd_growth_KiB_per_publish"] = (sums["pd_last_publish_MiB"] - sums["pd_middle_publish_MiB"]) * 1024.0
        / iterations / (publishes - publishes / 2);
}
BENCHMARK(BM_App_PublishLeak)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// An empty QML window in the start-up probe's harness: what it holds at its first frame, read as the
// application's probe reads (it runs nothing after).
void BM_Baseline_ResidentMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory,
        "pd_start_MiB,pd_start_MiB,pd_start_MiB,rss_start_MiB,rss_start_MiB,rss_start_MiB");
    const QStringList arguments = { QStringLiteral("empty"), QStringLiteral("memory") };
    ProbeFigures first = runProbe(QStringLiteral(PELMORA_STARTUP_PROBE), arguments, {});
    if (!first.error.empty()) {
        state.SkipWithError(first.error.c_str());
        return;
    }
    std::map<std::string, double> sums;
    for (auto _ : state) {
        const ProbeFigures figures = runProbe(QStringLiteral(PELMORA_STARTUP_PROBE), arguments, {});
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        if (!addMemory(figures, "frame", "start", sums)) {
            state.SkipWithError("the probe printed no figures");
            return;
        }
        state.SetIterationTime(figures.seconds);
    }
    for (const auto& [name, sum] : sums)
        state.counters[name] = sum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Baseline_ResidentMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the person's: the data, configuration and QML cache folders are the bench's own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    // The files the probes map, written back first: a build's fresh pages would count as the probes' own.
    if (!bench::writeBack(PELMORA_PUBLISH_PROBE) || !bench::writeBack(PELMORA_STARTUP_PROBE)) {
        std::fprintf(stderr, "could not write back the probes\n");
        return 1;
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopAll();
    // The application's static objects are left to the system.
    home.remove();
    std::fflush(nullptr);
    std::_Exit(0);
}
