// What progress reporting costs an upload: a 64 MiB PUT to a loopback server through a plain client, against
// the same PUT through an adapter context whose events feed a run's progress tracker (each snapshot written
// out as JSON, as the app hands snapshots on); and the cost of one body-progress report through the
// context's routing and the tracker alone, multiplied by the reports of one upload and given as a share of
// that upload's CPU time ("engine_share_percent"). The progress upload also times its reports and snapshots
// where they happen ("in_place_share_percent"), where the caches are colder than in a loop of reports alone.
//
// The uploads report CPU time, not wall time, as their time (manual time: the process's CPU time less the
// server thread's), so the ratio bench/run prints is the ratio of CPU times. "process_cpu_ms" keeps the
// server in, "wall_ms" is the elapsed time.

#include "adapters/adapter_context.h"
#include "http/pelmora_http.h"
#include "http/watched_body.h"
#include "loopback_sink.h"
#include "metric.h"
#include "model/media_attachment.h"
#include "publish/publish_progress.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace pelmora;
using pelmora::bench::loopbackSink;

constexpr qint64 kBody = 64LL * 1024 * 1024;
const QString kPostId = QStringLiteral("0193a1b2-7c3d-7e4f-8a9b-000000000001");
const QString kAccountId = QStringLiteral("mastodon:alex@example.social");
const QString kLabel = QStringLiteral("Uploading harbour.mp4");

const QByteArray& body()
{
    static const QByteArray bytes = bench::patternedBytes(kBody);
    return bytes;
}

MediaAttachment clip(qint64 bytes)
{
    MediaAttachment media;
    media.id = QStringLiteral("0193a1b2-7c3d-7e4f-8a9b-0000000000a1");
    media.path = QStringLiteral("media/") + media.id + QStringLiteral(".mp4");
    media.fileName = QStringLiteral("harbour.mp4");
    media.mimeType = QStringLiteral("video/mp4");
    media.sizeBytes = bytes;
    return media;
}

/// One target that uploads the one media item, then posts once.
PublishRunPlan planFor(const MediaAttachment& media)
{
    PlannedTarget target;
    target.accountId = kAccountId;
    target.networkName = QStringLiteral("Mastodon");
    target.shape = ProgressShape { ProgressFamily::direct, { ProgressSlot::of(media) }, 1, 0, false };
    PublishRunPlan plan;
    plan.targets.append(target);
    return plan;
}

/// Counts the snapshots and writes each one out, as the app does when it hands them on.
PublishProgressTracker::OnUpdate snapshotWriter(qint64& snapshots)
{
    return [&snapshots](const PostProgress& progress) {
        ++snapshots;
        const std::string json = progress.toJson().dump();
        benchmark::DoNotOptimize(json.data());
    };
}

QCoro::Task<void> put(std::shared_ptr<PelmoraHttp> client, int& status, bool& finished)
{
    try {
        auto upload = client->putBytes(loopbackSink().url(), body(), {});
        const PelmoraResponse response = co_await std::move(upload);
        status = response.statusCode;
    } catch (...) { }
    finished = true;
}

/// Uploads the body through `client`, turning the event loop until it is answered; gives the status.
int upload(const std::shared_ptr<PelmoraHttp>& client)
{
    int status = 0;
    bool finished = false;
    auto task = put(client, status, finished);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return status;
}

/// The body-progress reports the client makes for one upload, learned through a counting progress function.
qint64 countReports(const std::shared_ptr<PelmoraHttp>& http)
{
    qint64 reports = 0;
    auto counting = std::make_shared<const BodyProgressFunction>([&reports](const BodyProgress&) { ++reports; });
    return upload(http->bound(nullptr, counting)) == 204 ? reports : 0;
}

/// A moment in CPU and wall time. The uploading side's CPU time is the process's less the server thread's.
struct Mark {
    std::chrono::nanoseconds process;
    std::chrono::nanoseconds server;
    std::chrono::steady_clock::time_point wall;

    static Mark now()
    {
        return { bench::processCpuTime(), loopbackSink().cpuTime(), std::chrono::steady_clock::now() };
    }
};

struct Cost {
    double clientNs = 0;
    double processNs = 0;
    double wallNs = 0;

    static Cost between(const Mark& a, const Mark& b)
    {
        const auto process = (b.process - a.process).count();
        const auto server = (b.server - a.server).count();
        const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(b.wall - a.wall).count();
        return { static_cast<double>(process - server), static_cast<double>(process), static_cast<double>(wall) };
    }

    Cost& operator+=(const Cost& other)
    {
        clientNs += other.clientNs;
        processNs += other.processNs;
        wallNs += other.wallNs;
        return *this;
    }
};

void reportUploads(benchmark::State& state, const Cost& total)
{
    const double n = std::max<double>(1, static_cast<double>(state.iterations()));
    state.SetBytesProcessed(state.iterations() * kBody);
    state.counters["client_cpu_ms"] = total.clientNs / n / 1e6;
    state.counters["process_cpu_ms"] = total.processNs / n / 1e6;
    state.counters["wall_ms"] = total.wallNs / n / 1e6;
}

/// What the plain uploads measured, for the event cost to be set against.
struct BaselineFigures {
    std::vector<double> clientCpuNs;
    qint64 reportsPerUpload = 0;

    double medianCpuNs() const
    {
        std::vector<double> sorted = clientCpuNs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

BaselineFigures& baselineFigures()
{
    static BaselineFigures figures;
    return figures;
}

void BM_Baseline_Upload64MiB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Cpu);
    auto http = std::make_shared<PelmoraHttp>();
    BaselineFigures& figures = baselineFigures();
    figures.reportsPerUpload = countReports(http);
    Cost total;
    for (auto _ : state) {
        const Mark before = Mark::now();
        const int status = upload(http);
        const Cost cost = Cost::between(before, Mark::now());
        if (status != 204) {
            state.SkipWithError("the upload failed");
            break;
        }
        state.SetIterationTime(cost.clientNs / 1e9);
        total += cost;
        figures.clientCpuNs.push_back(cost.clientNs);
    }
    reportUploads(state, total);
    state.counters["reports_per_upload"] = static_cast<double>(figures.reportsPerUpload);
}

/// Wall time of a stretch of work on the event loop's thread; a callback in the loop runs unpreempted, so
/// this is its CPU time, at a fraction of a CPU clock's read cost.
double elapsedNs(std::chrono::steady_clock::time_point since)
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

void BM_Progress_Upload64MiB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Cpu);
    auto http = std::make_shared<PelmoraHttp>();
    const MediaAttachment media = clip(kBody);
    Cost total;
    qint64 events = 0;
    qint64 byteEvents = 0;
    qint64 snapshots = 0;
    // The time spent in the reports (routing, tracker, the snapshots they send) and in the snapshots sent
    // outside them, measured in place: the caches are as the network code leaves them between two reports.
    double engineNs = 0;
    bool inReport = false;
    const PublishProgressTracker::OnUpdate writeSnapshot = snapshotWriter(snapshots);
    for (auto _ : state) {
        const Mark before = Mark::now();
        PublishProgressTracker tracker(kPostId, [&](const PostProgress& progress) {
            if (inReport) {
                writeSnapshot(progress);
                return;
            }
            const auto start = std::chrono::steady_clock::now();
            writeSnapshot(progress);
            engineNs += elapsedNs(start);
        });
        tracker.plan(planFor(media));
        AdapterContextOptions options;
        options.onEvent = [&](const ProgressEvent& event) {
            ++events;
            if (event.position)
                ++byteEvents;
            tracker.event(kAccountId, event);
        };
        AdapterContext context(nullptr, http, nullptr, {}, {}, std::move(options));
        context.uploading(media, kLabel);
        // The context's own client, with a stopwatch around the progress function the context installed.
        const BodyProgressSink routed = context.http()->onBodyProgress();
        auto timed = std::make_shared<const BodyProgressFunction>([&](const BodyProgress& report) {
            const auto start = std::chrono::steady_clock::now();
            inReport = true;
            (*routed)(report);
            inReport = false;
            engineNs += elapsedNs(start);
        });
        const int status = upload(context.http()->bound(nullptr, timed));
        tracker.outcome(kAccountId, TargetOutcome::published);
        const Cost cost = Cost::between(before, Mark::now());
        if (status != 204 || tracker.current().targets.value(0).position != kBody) {
            state.SkipWithError("the upload failed or its progress did not reach the whole body");
            break;
        }
        state.SetIterationTime(cost.clientNs / 1e9);
        total += cost;
    }
    reportUploads(state, total);
    const double n = std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["events_per_upload"] = static_cast<double>(events) / n;
    state.counters["byte_events_per_upload"] = static_cast<double>(byteEvents) / n;
    state.counters["snapshots_per_upload"] = static_cast<double>(snapshots) / n;
    state.counters["in_place_engine_us_per_upload"] = engineNs / n / 1e3;
    state.counters["in_place_share_percent"] = total.clientNs > 0 ? 100.0 * engineNs / total.clientNs : 0;
}

void BM_Progress_EventCost(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    auto http = std::make_shared<PelmoraHttp>();
    BaselineFigures& figures = baselineFigures();
    // Run alone (a filter), it measures a few plain uploads of its own to compare with.
    if (figures.clientCpuNs.empty()) {
        figures.reportsPerUpload = countReports(http);
        for (int i = 0; i < 5; ++i) {
            const Mark before = Mark::now();
            upload(http);
            figures.clientCpuNs.push_back(Cost::between(before, Mark::now()).clientNs);
        }
    }

    // A slot larger than any run of this loop reaches: every report is one more piece of the same upload.
    constexpr qint64 endless = qint64(1) << 50;
    const MediaAttachment media = clip(endless);
    qint64 snapshots = 0;
    PublishProgressTracker tracker(kPostId, snapshotWriter(snapshots));
    tracker.plan(planFor(media));
    AdapterContextOptions options;
    options.onEvent = [&tracker](const ProgressEvent& event) { tracker.event(kAccountId, event); };
    AdapterContext context(nullptr, http, nullptr, {}, {}, std::move(options));
    context.uploading(media, kLabel);
    // The function the context installed in its client, which the client calls for every report.
    const BodyProgressSink sink = context.http()->onBodyProgress();
    if (!sink) {
        state.SkipWithError("the context's client has no progress function");
        return;
    }

    BodyProgress report;
    report.total = endless;
    qint64 count = 0;
    const auto start = bench::threadCpuTime();
    for (auto _ : state) {
        report.sent += WatchedBodyDevice::pieceSize;
        (*sink)(report);
        // The loop turns between reports during an upload, so a throttled snapshot that is due gets sent.
        if (++count % 256 == 0)
            QCoreApplication::processEvents();
    }
    const double nsPerEvent = static_cast<double>((bench::threadCpuTime() - start).count())
        / std::max<double>(1, static_cast<double>(state.iterations()));

    const double reports = static_cast<double>(figures.reportsPerUpload);
    const double uploadNs = figures.medianCpuNs();
    state.SetItemsProcessed(state.iterations());
    state.counters["ns_per_event"] = nsPerEvent;
    state.counters["reports_per_upload"] = reports;
    state.counters["engine_us_per_upload"] = nsPerEvent * reports / 1e3;
    state.counters["upload_cpu_ms"] = uploadNs / 1e6;
    state.counters["engine_share_percent"] = uploadNs > 0 ? 100.0 * nsPerEvent * reports / uploadNs : 0;
}

} // namespace

BENCHMARK(BM_Baseline_Upload64MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Progress_Upload64MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Progress_EventCost)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    body();
    loopbackSink();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
