// Peak memory while the Mastodon adapter publishes a video of 10, 50 and 100 MiB to a loopback server,
// against a plain QNetworkAccessManager POST that streams the same file from disk. The video goes from
// disk as the connection takes it, so the adapter's extra memory should stay flat while the file grows.
// Reported: the peak resident size above the size before the run (sampled every 2 ms), and the file size.

#include "adapters/mastodon/mastodon_adapter.h"
#include "loopback_sink.h"
#include "metric.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using pelmora::bench::residentBytes;
using pelmora::bench::runSampling;

/// A server that answers every request as Mastodon answers an upload or a status.
pelmora::bench::LoopbackSink& mastodonSink()
{
    static const QByteArray body = R"({"id":"1","url":"https://social.example/1"})";
    static pelmora::bench::LoopbackSink sink("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return sink;
}

/// The video file of the given size, written once.
QString videoOf(qint64 mib)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("video-%1.mp4").arg(mib));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray chunk = pelmora::bench::patternedBytes(1024 * 1024);
        for (qint64 i = 0; i < mib; ++i)
            file.write(chunk);
    }
    return path;
}

void report(benchmark::State& state, qint64 peakExtra, qint64 bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["peak_extra_MiB"]
        = benchmark::Counter(static_cast<double>(peakExtra) / (1024.0 * 1024.0), benchmark::Counter::kAvgIterations);
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_Baseline_Video(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString path = videoOf(state.range(0));
    QNetworkAccessManager manager;
    qint64 extra = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QNetworkRequest request(mastodonSink().url());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("video/mp4"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
        QNetworkReply* reply = manager.post(request, &file);
        extra += runSampling([reply] { return reply->isFinished(); });
        if (reply->error() != QNetworkReply::NoError)
            state.SkipWithError("the upload failed");
        reply->deleteLater();
    }
    report(state, extra, QFileInfo(path).size());
}

void BM_Mastodon_Video(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    using namespace pelmora;
    const QString path = videoOf(state.range(0));
    auto http = std::make_shared<PelmoraHttp>();
    MastodonAdapter adapter;
    MastodonInstanceProfile profile;
    profile.instance = QStringLiteral("http://127.0.0.1:%1").arg(mastodonSink().url().port());
    profile.domain = QStringLiteral("127.0.0.1");
    profile.videoSizeLimit = 1LL << 30;
    ConnectedAccount account;
    account.id = QStringLiteral("bench");
    account.platformId = QStringLiteral("mastodon");
    account.config = profile.toConfig();
    const SecretMap secrets { { QStringLiteral("access_token"), QStringLiteral("token") } };
    MediaAttachment video;
    video.id = QStringLiteral("video");
    video.path = path;
    video.fileName = QStringLiteral("video.mp4");
    video.mimeType = QStringLiteral("video/mp4");
    video.sizeBytes = QFileInfo(path).size();
    qint64 extra = 0;
    int run = 0;
    for (auto _ : state) {
        PostVariant variant;
        variant.postId = QStringLiteral("post-%1").arg(++run);
        variant.text = QStringLiteral("A film");
        variant.media = { video };
        AdapterContext context(nullptr, http, nullptr, {}, [](const MediaAttachment&) -> QCoro::Task<QByteArray> {
            throw PelmoraException(QStringLiteral("the benchmark's file is streamed, never read whole"));
            co_return QByteArray();
        });
        std::optional<PublishResult> result;
        auto task
            = [&]() -> QCoro::Task<void> { result = co_await adapter.publish(variant, account, secrets, context); }();
        extra += runSampling([&] { return result.has_value(); });
        if (!result->success)
            state.SkipWithError(result->error->message.toStdString().c_str());
    }
    report(state, extra, video.sizeBytes);
}

BENCHMARK(BM_Mastodon_Video)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Baseline_Video)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
