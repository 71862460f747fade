// A video sent from its attached file to loopback servers that discard what they get: 2 GiB to X in its
// chunked upload (INIT, 4 MiB APPENDs, FINALIZE), 2 GiB to Facebook's video edge and 1 GiB to Telegram's
// sendVideo, both multipart. Each case takes its body from the adapter context as the families do
// (`uploadBody`), so the video goes from the file as the connection takes it; its figure is the resident
// memory the upload holds above the process's idle size, sampled during the transfer, which must stay at most
// 64 MiB. Beside each, the baseline is the same upload with the file read whole first, as the families did
// before (`readMedia` of the whole file): the same requests and bytes, paying for the whole file. The files
// are sparse, made under a temporary folder that goes with the process.

#include "adapters/adapter_context.h"
#include "adapters/facebook/facebook_api.h"
#include "adapters/telegram/telegram_api.h"
#include "adapters/upload_body.h"
#include "adapters/x/x_api.h"
#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"
#include "model/media_attachment.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace pelmora;

constexpr qint64 mib = qint64(1) << 20;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

/// A sparse file of `size` bytes: nothing of it is resident until read.
QString videoFile(qint64 size)
{
    const QString path = folder().filePath(QStringLiteral("video-%1.mp4").arg(size));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(size);
    }
    return path;
}

/// Every request is answered with the one JSON that carries what X, Facebook and Telegram look for.
bench::LoopbackSink& api()
{
    static const QByteArray body
        = QByteArrayLiteral(R"({"data":{"id":"m1"},"id":"v1","ok":true,"result":{"message_id":7}})");
    static bench::LoopbackSink sink(QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                      "Content-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body);
    return sink;
}

QUrl base()
{
    return api().url().adjusted(QUrl::RemovePath);
}

/// The attached video: streamed, it names the file; read whole, it names none and the reader reads the
/// file into memory, which is what the families did with every video before.
MediaAttachment video(const QString& path, bool streamed)
{
    MediaAttachment m;
    m.id = QStringLiteral("v");
    m.mimeType = QStringLiteral("video/mp4");
    m.fileName = QStringLiteral("video.mp4");
    m.path = streamed ? path : QString();
    return m;
}

using Upload = std::function<QCoro::Task<void>(AdapterContext&, MediaAttachment)>;

void run(benchmark::State& state, qint64 size, bool streamed, const Upload& upload)
{
    const QString path = videoFile(size);
    auto http = std::make_shared<PelmoraHttp>();
    qint64 extra = 0;
    for (auto _ : state) {
        const qint64 start = bench::residentBytes();
        MediaReader reader = [path](const MediaAttachment&) -> QCoro::Task<QByteArray> {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            co_return f.readAll();
        };
        AdapterContext context(nullptr, http, nullptr, {}, std::move(reader));
        bool finished = false;
        bool failed = false;
        auto task = [](const Upload& send, AdapterContext& ctx, MediaAttachment m, bool& done,
                        bool& fail) -> QCoro::Task<void> {
            try {
                co_await send(ctx, std::move(m));
            } catch (...) {
                fail = true;
            }
            done = true;
        }(upload, context, video(path, streamed), finished, failed);
        const qint64 held = bench::residentBytes() - start;
        extra = std::max(extra, held + bench::runSampling([&] { return finished; }));
        if (failed)
            state.SkipWithError("the upload failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MiB"] = static_cast<double>(size) / mib;
    state.counters["peak_extra_MiB"] = static_cast<double>(extra) / mib;
    bench::declareMetric(state, bench::Metric::Memory, "peak_extra_MiB");
}

QCoro::Task<void> toX(AdapterContext& context, MediaAttachment m)
{
    XHosts hosts;
    hosts.api = base();
    XApi x(context, hosts, QStringLiteral("token"), std::nullopt);
    // Named locals, not temporaries, in co_await expressions: GCC 12 mishandles the latter.
    MediaList items { std::move(m) };
    auto uploading = x.uploadAll(std::move(items));
    co_await std::move(uploading);
}

QCoro::Task<void> toFacebook(AdapterContext& context, MediaAttachment m)
{
    FacebookHosts hosts;
    hosts.api = base();
    FacebookGraph graph(context, hosts, QStringLiteral("token"), std::nullopt);
    const UploadBody body = co_await context.uploadBody(m);
    const TextPairs fields { { QStringLiteral("title"), QStringLiteral("A video") } };
    co_await graph.upload(QStringLiteral("1/videos"), fields, m, body, FacebookGraph::videoTimeout);
}

QCoro::Task<void> toTelegram(AdapterContext& context, MediaAttachment m)
{
    TelegramHosts hosts;
    hosts.api = base();
    TelegramApi telegram(context, hosts, QStringLiteral("1:token"));
    const UploadBody body = co_await context.uploadBody(m);
    const TextPairs fields { { QStringLiteral("chat_id"), QStringLiteral("@channel") },
        { QStringLiteral("supports_streaming"), QStringLiteral("true") } };
    const QList<HttpFilePart> files { body.part(QStringLiteral("video"), QStringLiteral("video.mp4"), m.mimeType) };
    co_await telegram.multipart(QStringLiteral("sendVideo"), fields, files);
}

constexpr qint64 twoGiB = qint64(2) << 30;
constexpr qint64 oneGiB = qint64(1) << 30;

void BM_Upload_XChunked2GiB(benchmark::State& state)
{
    run(state, twoGiB, true, toX);
}
void BM_Baseline_XChunked2GiB(benchmark::State& state)
{
    run(state, twoGiB, false, toX);
}
void BM_Upload_Facebook2GiB(benchmark::State& state)
{
    run(state, twoGiB, true, toFacebook);
}
void BM_Baseline_Facebook2GiB(benchmark::State& state)
{
    run(state, twoGiB, false, toFacebook);
}
void BM_Upload_TelegramMultipart1GiB(benchmark::State& state)
{
    run(state, oneGiB, true, toTelegram);
}
void BM_Baseline_TelegramMultipart1GiB(benchmark::State& state)
{
    run(state, oneGiB, false, toTelegram);
}

} // namespace

BENCHMARK(BM_Upload_XChunked2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_XChunked2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Upload_Facebook2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_Facebook2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Upload_TelegramMultipart1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_TelegramMultipart1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
