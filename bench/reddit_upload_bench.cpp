// A Reddit video of 1 GiB uploaded through a leased slot to a loopback storage that discards what it gets:
// the resident memory the upload needs above the process's idle size (sampled during the transfer) against
// the file's size, which must stay at most 64 MiB whatever the file. Beside it, the same upload from the file
// read into memory first, which pays for the whole file (its counters are the memory figure's reference).
// The wall time of the streamed upload is set against curl making the same two requests to the same servers:
// the lease asked for with the same form, then the same multipart body with the file streamed from disk
// (`curl -F`). The file is sparse, made under a temporary folder.

#include "adapters/adapter_context.h"
#include "adapters/reddit/reddit_api.h"
#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace pelmora;

constexpr qint64 fileSize = qint64(1) << 30;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

/// A sparse file of `fileSize` bytes: nothing of it is resident until read.
QString videoFile()
{
    const QString path = folder().filePath(QStringLiteral("video.mp4"));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(fileSize);
    }
    return path;
}

/// The API answering every request with a lease whose storage is the discarding sink.
bench::LoopbackSink& api()
{
    const QUrl storage = bench::loopbackSink().url();
    const QByteArray body = QByteArrayLiteral(R"({"args":{"action":")") + storage.toString().toUtf8()
        + QByteArrayLiteral(R"(","fields":[{"name":"key","value":"v/1"}]},"asset":{"asset_id":"a1"}})");
    static bench::LoopbackSink sink(QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                      "Content-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body);
    return sink;
}

void run(benchmark::State& state, bool streamed)
{
    const QString path = videoFile();
    auto http = std::make_shared<PelmoraHttp>();
    qint64 extra = 0;
    for (auto _ : state) {
        const qint64 start = bench::residentBytes();
        RedditMediaFile file { .fileName = QStringLiteral("video.mp4"), .mimeType = QStringLiteral("video/mp4") };
        if (streamed) {
            file.path = path;
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            file.bytes = f.readAll();
        }
        AdapterContext context(nullptr, http, nullptr, {},
            [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArray(); });
        bool finished = false;
        bool failed = false;
        const QUrl base = api().url().adjusted(QUrl::RemovePath);
        auto task = [](AdapterContext& ctx, QUrl host, RedditMediaFile f, bool& done, bool& fail) -> QCoro::Task<void> {
            try {
                const RedditHosts hosts { .api = host, .web = host };
                RedditApi reddit(ctx, hosts, QStringLiteral("token"), QStringLiteral("pelmora-bench"));
                co_await reddit.uploadMedia(std::move(f));
            } catch (...) {
                fail = true;
            }
            done = true;
        }(context, base, std::move(file), finished, failed);
        const qint64 held = bench::residentBytes() - start;
        extra = std::max(extra, held + bench::runSampling([&] { return finished; }));
        if (failed)
            state.SkipWithError("the upload failed");
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["file_MiB"] = static_cast<double>(fileSize) / (1 << 20);
    state.counters["peak_extra_MiB"] = static_cast<double>(extra) / (1 << 20);
    state.counters["peak_per_file"] = static_cast<double>(extra) / static_cast<double>(fileSize);
}

void BM_Reddit_VideoStreamedFromDisk(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    run(state, true);
}
// The same upload with the file read into memory first: its peak beside the streamed one's, a figure of its
// own (no curl pair).
void BM_Reddit_VideoFromMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    run(state, false);
}

/// Runs curl with `arguments` to its end (the servers run on their own threads); gives what it printed.
QByteArray curl(const QStringList& arguments, benchmark::State& state)
{
    QProcess process;
    process.start(QStringLiteral("curl"), arguments);
    if (!process.waitForFinished(600'000) || process.exitCode() != 0) {
        state.SkipWithError("curl failed");
        return {};
    }
    return process.readAllStandardOutput();
}

void BM_Baseline_VideoStreamedFromDisk(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString path = videoFile();
    const QString lease = api().url().adjusted(QUrl::RemovePath).toString() + QStringLiteral("/api/media/asset.json");
    for (auto _ : state) {
        const QByteArray answer
            = curl({ QStringLiteral("-sS"), QStringLiteral("-H"), QStringLiteral("Authorization: bearer token"),
                       QStringLiteral("--data"), QStringLiteral("filepath=video.mp4&mimetype=video%2Fmp4"), lease },
                state);
        const QString action
            = QJsonDocument::fromJson(answer).object().value(u"args").toObject().value(u"action").toString();
        if (action.isEmpty()) {
            state.SkipWithError("no slot");
            break;
        }
        // No "Expect: 100-continue" wait: the client does not ask either.
        curl({ QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
                 QStringLiteral("Expect:"), QStringLiteral("-F"), QStringLiteral("key=v/1"), QStringLiteral("-F"),
                 QStringLiteral("file=@%1;type=video/mp4;filename=video.mp4").arg(path), action },
            state);
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

} // namespace

BENCHMARK(BM_Reddit_VideoStreamedFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Reddit_VideoFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_VideoStreamedFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::loopbackSink();
    api();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
