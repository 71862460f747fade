// Publishing a five-post Bluesky thread with one image on the AT Protocol reference PDS of this machine
// (rate limits off), through our adapter against the same records made by the app's own library
// (@atproto/api's agent, run by node): per post within a signed-in session, and a whole process that signs
// in and publishes one thread. Both sides detect facets and resolve the same mention.
//   bench/run bluesky_publish_bench

#include "adapters/bluesky/bluesky_adapter.h"
#include "http/pelmora_http.h"

#include "metric.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

namespace {

using namespace pelmora;

// The length is given explicitly because the data contains zero bytes; without it QByteArray would
// stop at the first one.
const QByteArray pngBytes(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01"
    "\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00"
    "\x04\xff\x01\x07\x00\x01\xff\xe2\x23\x9e\x59\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// The number of parts is repeated elsewhere: the per-post times divide by 5 and publishOnce()
// expects five remote ids. Change those together with this list. The node script is not passed
// these texts.
const QStringList texts = {
    QStringLiteral("Benchmark thread, part one, for @bob.test #bench https://example.com/page"),
    QStringLiteral("Part two carries the image #bench"),
    QStringLiteral("Part three, plain text with an emoji \U0001F600"),
    QStringLiteral("Part four mentions @bob.test again"),
    QStringLiteral("Part five ends it #done"),
};

QProcessEnvironment nodeEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets node find the installed packages although the scripts lie in other folders. Child
    // processes inherit the rate limit setting below in the same way.
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    env.insert(QStringLiteral("PELMORA_PDS_RATE_LIMITS"), QStringLiteral("off"));
    return env;
}

/// The reference PDS with two accounts, for the whole run.
struct Pds {
    QProcess node;
    QString url;
    QString handle;
    QString appPassword;
    // Empty when the server is ready. The benchmarks check it first and skip with this text, so a
    // missing server does not end the run.
    QString failure;
    QTemporaryDir dir;
    QString imagePath;

    // Starts the harness and waits for the one line of JSON in which it reports its address and
    // accounts. Each wait lasts up to two minutes, and each early return leaves a reason in
    // failure.
    Pds()
    {
        node.setProcessEnvironment(nodeEnvironment());
        node.start(QStringLiteral(PELMORA_NODE),
            { QStringLiteral(PELMORA_BLUESKY_TEST_DIR "/node/pds_harness.js"), QStringLiteral("alice"),
                QStringLiteral("bob") });
        if (!node.waitForStarted(120000) || !node.waitForReadyRead(120000)) {
            failure = QStringLiteral("the PDS did not start (tools/setup installs @atproto/pds)");
            return;
        }
        // The first output may be only part of the line, so this reads on until a newline has
        // arrived. It also ends when the harness exits or stays silent too long; the parse below
        // then decides.
        while (!node.canReadLine() && node.waitForReadyRead(120000)) { }
        // Parsing with exceptions turned off gives a discarded value for broken or empty input,
        // which is_object() rejects.
        const auto ready = nlohmann::json::parse(node.readLine().toStdString(), nullptr, false);
        if (!ready.is_object() || !ready.value("ready", false)) {
            failure = QStringLiteral("the PDS harness did not get ready");
            return;
        }
        url = QString::fromStdString(ready["url"].get<std::string>());
        handle = QString::fromStdString(ready["accounts"][0]["handle"].get<std::string>());
        appPassword = QString::fromStdString(ready["accounts"][0]["appPassword"].get<std::string>());
        // The node script takes the image as a path, while our adapter gets the same bytes from
        // memory through makeContext().
        imagePath = dir.filePath(QStringLiteral("image.png"));
        QFile file(imagePath);
        if (file.open(QIODevice::WriteOnly))
            file.write(pngBytes);
    }
    ~Pds()
    {
        // Closes the harness's standard input and gives it a minute to exit by itself before it is
        // killed.
        node.closeWriteChannel();
        if (!node.waitForFinished(60000))
            node.kill();
    }
};

Pds& pds()
{
    // The server starts on the first call and serves all benchmarks. A process started with
    // --publish-once never gets here, so it does not start a second server.
    static Pds server;
    return server;
}

std::shared_ptr<AdapterContext> makeContext(const std::shared_ptr<PelmoraHttp>& http)
{
    // The media loader ignores which attachment is asked for and returns the one test image, so no
    // file access enters the adapter's time.
    return std::make_shared<AdapterContext>(nullptr, http, nullptr, StatusCallback {},
        [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return pngBytes; });
}

PostVariant threadPost()
{
    MediaAttachment image;
    image.id = QStringLiteral("image");
    image.mimeType = QStringLiteral("image/png");
    image.sizeBytes = pngBytes.size();
    image.width = 2;
    image.height = 1;
    image.altText = QStringLiteral("two dots");
    PostVariant post;
    post.threadParts = texts;
    post.text = texts.first();
    post.media = { image };
    // Indexes count from zero and pair up with the media list: the single image goes to the second
    // entry of texts.
    post.mediaPartIndexes = { 1 };
    post.language = QStringLiteral("en");
    // Neither side fetches a link card: the page is not on this machine.
    post.extra = { { "bluesky.linkCard", false } };
    return post;
}

/// Signs in and publishes one thread: the whole of what one process does.
int publishOnce(const QString& url, const QString& handle, const QString& appPassword)
{
    // Everything is built anew, with no session to reuse, because connection setup and sign-in are
    // part of what the whole-process benchmark measures.
    auto http = std::make_shared<PelmoraHttp>();
    auto context = makeContext(http);
    BlueskyAdapter adapter;
    const ConnectInput input = { { QStringLiteral("identifier"), handle },
        { QStringLiteral("app_password"), appPassword }, { QStringLiteral("service"), url } };
    const ConnectResult connected = testing::waitForTask(adapter.connect(PlatformTier::openApi, input, *context));
    const PublishResult result
        = testing::waitForTask(adapter.publish(threadPost(), connected.account, connected.secrets, *context));
    // Becomes the exit code that timeProcess() checks in the parent. The extras are read only
    // after success, and a thread with fewer than five posts counts as a failure.
    return result.success && result.extras->threadRemoteIds.size() == 5 ? 0 : 1;
}

void BM_Adapter_ThreadPerPost(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    if (!pds().failure.isEmpty()) {
        state.SkipWithError(pds().failure.toStdString().c_str());
        return;
    }
    auto http = std::make_shared<PelmoraHttp>();
    auto context = makeContext(http);
    BlueskyAdapter adapter;
    const ConnectInput input = { { QStringLiteral("identifier"), pds().handle },
        { QStringLiteral("app_password"), pds().appPassword }, { QStringLiteral("service"), pds().url } };
    // Signing in happens once before the loop, so the measured time covers publishing alone.
    const ConnectResult connected = testing::waitForTask(adapter.connect(PlatformTier::openApi, input, *context));
    const PostVariant post = threadPost();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const PublishResult result
            = testing::waitForTask(adapter.publish(post, connected.account, connected.secrets, *context));
        // Nanoseconds become seconds and are shared among the five posts: a thread that takes 250
        // ms is reported as 50 ms per post.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9 / 5);
        if (!result.success) {
            state.SkipWithError(result.toString().toStdString().c_str());
            return;
        }
    }
}
// Manual time makes the library use the values given to SetIterationTime(). The fixed count
// matches the baseline, which publishes the same number of threads.
BENCHMARK(BM_Adapter_ThreadPerPost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The agent's time per post, measured inside node over the same number of threads.
void BM_Baseline_ThreadPerPost(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    if (!pds().failure.isEmpty()) {
        state.SkipWithError(pds().failure.toStdString().c_str());
        return;
    }
    QProcess node;
    node.setProcessEnvironment(nodeEnvironment());
    // One node process publishes all threads, so its start-up stays out of the per-post figures.
    // The count is passed ahead of the loop, which is possible because the iterations are fixed
    // below.
    node.start(QStringLiteral(PELMORA_NODE),
        { QStringLiteral(PELMORA_BENCH_DIR "/bluesky_agent_thread.js"), pds().url, pds().handle, pds().appPassword,
            pds().imagePath, QString::number(state.max_iterations) });
    node.waitForFinished(600000);
    const auto result = nlohmann::json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
    if (!result.is_object()) {
        state.SkipWithError(
            ("node with @atproto/api did not answer: " + node.readAllStandardError().toStdString()).c_str());
        return;
    }
    // Nothing is published in this loop. It hands over the seconds node measured, one entry per
    // iteration, so the array must hold at least as many entries as there are iterations.
    std::size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(result["threads"][i++].get<double>() / 5);
}
BENCHMARK(BM_Baseline_ThreadPerPost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Returns the wall-clock seconds from just before the start until the process has ended, or -1
// when it exits with an error. Start-up and shutdown are included.
double timeProcess(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessEnvironment(nodeEnvironment());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    process.waitForFinished(600000);
    if (process.exitCode() != 0)
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// A process of ours that signs in and publishes one thread.
void BM_Adapter_WholeProcess(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    if (!pds().failure.isEmpty()) {
        state.SkipWithError(pds().failure.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        // Runs this same executable again; main() recognizes the option and calls publishOnce()
        // instead of the benchmarks.
        const double seconds = timeProcess(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--publish-once"), pds().url, pds().handle, pds().appPassword });
        if (seconds < 0) {
            state.SkipWithError("the publishing process failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Adapter_WholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// node with the agent doing the same.
void BM_Baseline_WholeProcess(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    if (!pds().failure.isEmpty()) {
        state.SkipWithError(pds().failure.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        // The last argument asks for a single thread, to match publishOnce(). Loading node and its
        // modules counts here, as our own program's start-up does on the other side.
        const double seconds = timeProcess(QStringLiteral(PELMORA_NODE),
            { QStringLiteral(PELMORA_BENCH_DIR "/bluesky_agent_thread.js"), pds().url, pds().handle, pds().appPassword,
                pds().imagePath, QStringLiteral("1") });
        if (seconds < 0) {
            state.SkipWithError("node with @atproto/api failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Baseline_WholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Created before either path below, since both the adapter calls and QProcess rely on Qt's
    // application object.
    QCoreApplication app(argc, argv);
    // Handled before the benchmark library sees the arguments. The count of 5 is the program name,
    // the option, and the address, handle and app password.
    if (argc == 5 && std::strcmp(argv[1], "--publish-once") == 0)
        return publishOnce(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
