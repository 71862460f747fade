// A video uploaded through the S3 media host to a loopback server, streamed from its file on disk, at
// 10 MB and 100 MB: the resident memory the upload needs above the process's size before it (sampled
// during the transfer) should stay far below the file's size and not grow with it. Beside it, the same
// upload from the file read into memory first (what every caller had to do before the host could stream),
// the baseline the streamed figure's memory is read against. Both count from the resident size before the file
// is read. The time of the streamed upload (signing, the SHA-256 of the file the signature needs, the PUT) is
// read against a plain streamed QNetworkAccessManager PUT of the same file to the same server, twice: for a
// file the upload hashes first, and for a file as the media library stores an attachment (hashed while it was
// stored, so the upload signs the remembered digest and streams at once).

#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "media_hosts/s3_media_host.h"
#include "metric.h"
#include "util/crypto.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace pelmora;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The file of `bytes` bytes, written once in pieces.
QString videoFile(qint64 bytes)
{
    const QString path = folder().filePath(QStringLiteral("video-%1.mp4").arg(bytes));
    if (QFile::exists(path))
        return path;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray piece = bench::patternedBytes(1 << 20);
    for (qint64 written = 0; written < bytes; written += piece.size())
        file.write(piece.left(std::min<qint64>(piece.size(), bytes - written)));
    return path;
}

std::shared_ptr<S3CompatibleMediaHost> host()
{
    MediaHostConfig c;
    const QUrl sink = bench::loopbackSink().url();
    c.insert(QStringLiteral("endpoint"), QStringLiteral("http://127.0.0.1:%1").arg(sink.port()));
    c.insert(QStringLiteral("bucket"), QStringLiteral("media"));
    c.insert(QStringLiteral("accessKeyId"), QStringLiteral("AKID"));
    c.insert(QStringLiteral("secretAccessKey"), QStringLiteral("secret"));
    c.insert(QStringLiteral("publicBaseUrl"), QStringLiteral("https://media.example.org"));
    MediaHostDeps deps;
    deps.http = std::make_shared<PelmoraHttp>();
    return S3CompatibleMediaHost::fromConfig(c, deps);
}

MediaAttachment video()
{
    MediaAttachment a;
    a.id = QStringLiteral("v");
    a.path = QStringLiteral("v.mp4");
    a.mimeType = QStringLiteral("video/mp4");
    return a;
}

enum class Source { memory, file, storedFile };

void run(benchmark::State& state, Source source)
{
    const bool streamed = source != Source::memory;
    const qint64 size = state.range(0) * 1000 * 1000;
    const QString path = videoFile(size);
    if (source == Source::storedFile)
        crypto::rememberFileSha256(path, crypto::fileSha256(path));
    const auto s3 = host();
    qint64 extra = 0;
    for (auto _ : state) {
        const qint64 start = bench::residentBytes();
        QByteArray bytes;
        if (!streamed) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            bytes = f.readAll();
        }
        bool finished = false;
        bool failed = false;
        auto task = [](std::shared_ptr<S3CompatibleMediaHost> h, QByteArray b, std::optional<QString> file, bool& done,
                        bool& fail) -> QCoro::Task<void> {
            try {
                if (file)
                    co_await h->uploadFile(video(), *file, {});
                else
                    co_await h->upload(video(), std::move(b), {});
            } catch (...) {
                fail = true;
            }
            done = true;
        }(s3, bytes, streamed ? std::optional<QString>(path) : std::nullopt, finished, failed);
        // Counted from before the file was read: an upload from memory pays for the whole file.
        const qint64 held = bench::residentBytes() - start;
        extra = std::max(extra, held + bench::runSampling([&] { return finished; }));
        if (failed)
            state.SkipWithError("the upload failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["peak_extra_MB"] = static_cast<double>(extra) / 1e6;
    state.counters["peak_per_file"] = static_cast<double>(extra) / static_cast<double>(size);
}

// The same file PUT as it is read, with nothing signed or hashed: what any client must do at the least.
void plainPut(benchmark::State& state)
{
    const qint64 size = state.range(0) * 1000 * 1000;
    const QString path = videoFile(size);
    QNetworkAccessManager network;
    QUrl address = bench::loopbackSink().url();
    address.setPath(QStringLiteral("/media/v.mp4"));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QNetworkRequest request(address);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("video/mp4"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, size);
        QNetworkReply* reply = network.put(request, &file);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (reply->error() != QNetworkReply::NoError)
            state.SkipWithError("the upload failed");
        reply->deleteLater();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Baseline_StreamedFromDisk(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    plainPut(state);
}
void BM_Baseline_StoredThenStreamed(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    plainPut(state);
}
void BM_MediaHost_StreamedFromDisk(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    run(state, Source::file);
}
void BM_MediaHost_StoredThenStreamed(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    run(state, Source::storedFile);
}
void BM_MediaHost_FromMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    run(state, Source::memory);
}

} // namespace

BENCHMARK(BM_MediaHost_StreamedFromDisk)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Baseline_StreamedFromDisk)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MediaHost_StoredThenStreamed)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Baseline_StoredThenStreamed)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_MediaHost_FromMemory)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::loopbackSink();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
