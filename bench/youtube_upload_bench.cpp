// A 2 GiB video sent through YouTube's resumable upload (a session opened with the metadata, then the bytes
// in one transfer) to a loopback server that speaks the protocol and discards what it gets:
// - the upload's peak resident memory above the process's idle resident set (the kernel's high-water mark,
//   reset through /proc/self/clear_refs just before), which must stay at most 64 MiB whatever the file;
// - its wall time against curl opening the same session and sending the same bytes to the same server.
// The file is sparse, made under a temporary folder and removed after. The cases are run in turn:
//   bench/run youtube_upload_bench --benchmark_enable_random_interleaving=true

#include "adapters/adapter_context.h"
#include "adapters/youtube/youtube_api.h"
#include "adapters/youtube/youtube_upload.h"
#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"
#include "resident_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

using namespace pelmora;

constexpr qint64 fileSize = qint64(2) << 30;
constexpr const char* sessionPath = "/upload/youtube/v3/videos?uploadType=resumable&upload_id=bench1";

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

/// A sparse file of `fileSize` bytes: it takes no disk, and nothing of it is resident until read.
QString videoFile()
{
    const QString path = folder().filePath(QStringLiteral("video.mp4"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(fileSize))
            qFatal("cannot make the sparse video file");
        // Read once, so that every case finds the file's pages cached, not the first one to read it only.
        QFile warm(path);
        warm.open(QIODevice::ReadOnly);
        while (!warm.read(qint64(1) << 20).isEmpty()) { }
    }
    return path;
}

QByteArray answer(const QByteArray& status, const QByteArray& headers, const QByteArray& body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body;
}

/// The session opening (POST) answers the session's address; the transfer (PUT) answers the video once its
/// bytes arrived, as videos.insert does.
bench::LoopbackSink& youtube()
{
    static bench::LoopbackSink sink([](const QByteArray& head, quint16 port) {
        if (head.startsWith("POST ")) {
            const QByteArray location = "http://127.0.0.1:" + QByteArray::number(port) + sessionPath;
            return answer("200 OK", "Location: " + location + "\r\n", {});
        }
        return answer("200 OK", "Content-Type: application/json; charset=UTF-8\r\n",
            R"({"kind": "youtube#video", "id": "bench1", "status": {"uploadStatus": "uploaded"}})");
    });
    return sink;
}

QUrl base()
{
    return youtube().url().adjusted(QUrl::RemovePath);
}

qint64 kibToBytes(qint64 kib)
{
    return kib * 1024;
}

void resetPeak()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        qFatal("cannot reset the resident high-water mark");
}

constexpr double mebibyte = 1 << 20;

void BM_YouTube_ResumableUpload(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString path = videoFile();
    auto http = std::make_shared<PelmoraHttp>();
    qint64 extra = 0;
    qint64 idle = 0;
    for (auto _ : state) {
        AdapterContext context(nullptr, http);
        bool finished = false;
        bool failed = false;
        idle = kibToBytes(bench::vmRssKib());
        resetPeak();
        auto task = [](AdapterContext& ctx, QUrl host, QString file, bool& done, bool& fail) -> QCoro::Task<void> {
            try {
                YouTubeApi api(ctx, YouTubeHosts { .api = host }, QStringLiteral("ya29.bench"));
                YouTubeResumableUpload upload(ctx, api, 0, std::chrono::milliseconds(0));
                const Json metadata
                    = { { "snippet", { { "title", "bench" } } }, { "status", { { "privacyStatus", "private" } } } };
                const QString mimeType = QStringLiteral("video/mp4");
                auto sending = upload.upload(file, fileSize, metadata, mimeType, false);
                const Json video = co_await std::move(sending);
                fail = video.value("id", "") != "bench1";
            } catch (const std::exception& e) {
                qWarning("the upload failed: %s", e.what());
                fail = true;
            }
            done = true;
        }(context, base(), path, finished, failed);
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        extra = std::max(extra, kibToBytes(bench::vmPeakRssKib()) - idle);
        if (failed)
            state.SkipWithError("the upload failed");
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["file_MiB"] = static_cast<double>(fileSize) / mebibyte;
    state.counters["idle_MiB"] = static_cast<double>(idle) / mebibyte;
    state.counters["peak_extra_MiB"] = static_cast<double>(extra) / mebibyte;
    state.counters["peak_per_file"] = static_cast<double>(extra) / static_cast<double>(fileSize);
}

/// Runs curl with `arguments` to its end, on the event loop (the server runs on its own thread); gives what
/// it printed.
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

void BM_Baseline_ResumableUpload(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString path = videoFile();
    const QString open = base().toString() + QStringLiteral("/upload/youtube/v3/videos?uploadType=resumable");
    for (auto _ : state) {
        // The same two requests: the session opened with the metadata, then the file in one PUT.
        const QByteArray head = curl(
            { QStringLiteral("-sS"), QStringLiteral("-D"), QStringLiteral("-"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ya29.bench"),
                QStringLiteral("-H"), QStringLiteral("Content-Type: application/json; charset=UTF-8"),
                QStringLiteral("-H"), QStringLiteral("X-Upload-Content-Length: %1").arg(fileSize), QStringLiteral("-H"),
                QStringLiteral("X-Upload-Content-Type: video/mp4"), QStringLiteral("--data-binary"),
                QStringLiteral(R"({"snippet":{"title":"bench"},"status":{"privacyStatus":"private"}})"), open },
            state);
        const qsizetype at = head.toLower().indexOf("location:");
        const QByteArray session
            = at < 0 ? QByteArray() : head.mid(at + 9, head.indexOf("\r\n", at) - at - 9).trimmed();
        if (session.isEmpty()) {
            state.SkipWithError("no session address");
            break;
        }
        const QByteArray video = curl({ QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("-"),
                                          QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ya29.bench"),
                                          QStringLiteral("-H"), QStringLiteral("Content-Type: video/mp4"),
                                          // No "Expect: 100-continue" wait: the adapter does not ask either.
                                          QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-T"), path,
                                          QString::fromUtf8(session) },
            state);
        if (!video.contains("bench1"))
            state.SkipWithError("curl's upload did not finish");
    }
    rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["file_MiB"] = static_cast<double>(fileSize) / mebibyte;
    // ru_maxrss is in KiB: the largest curl of the run, whole process.
    state.counters["curl_peak_MiB"] = static_cast<double>(kibToBytes(children.ru_maxrss)) / mebibyte;
}

} // namespace

BENCHMARK(BM_YouTube_ResumableUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_ResumableUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    youtube();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
