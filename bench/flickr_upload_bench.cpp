// A 1 GiB video posted to Flickr through the adapter, to a loopback upload endpoint that discards what it
// gets and answers as Flickr does: the wall time of the publish, and the resident memory it needs above the
// process's idle size (sampled during the transfer; its bound is 64 MiB). The baseline is `curl -F` sending the
// same signed form (the same fields, OAuth fields and signature, and the file as "photo") to the same server.
// The video is a sparse file under a temporary folder, so that neither side waits on the disk.

#include "adapters/adapter_context.h"
#include "adapters/flickr/flickr_adapter.h"
#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace pelmora;

constexpr qint64 videoSize = qint64(1) << 30;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString videoPath()
{
    return folder().filePath(QStringLiteral("harbour.mp4"));
}

void makeVideo()
{
    QFile file(videoPath());
    file.open(QIODevice::WriteOnly);
    file.resize(videoSize);
}

/// Flickr's upload endpoint: every request is answered with the documented upload answer once its body has
/// arrived.
bench::LoopbackSink& flickr()
{
    static const QByteArray answer = "<rsp stat=\"ok\">\n<photoid>52813002233</photoid>\n</rsp>\n";
    static const QByteArray whole = QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n")
        + "Content-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n" + answer;
    static bench::LoopbackSink sink(whole);
    return sink;
}

FlickrHosts hosts()
{
    FlickrHosts h;
    h.api = flickr().url().adjusted(QUrl::RemovePath);
    h.web = h.api;
    return h;
}

const DateTime signedAt = DateTime::utc(2026, 3, 1, 12);

PostVariant videoPost()
{
    PostVariant v;
    v.postId = QStringLiteral("bench");
    v.title = QStringLiteral("Harbour at dusk");
    v.text = QStringLiteral("Harbour at dusk, filmed from the pier");
    v.tags = { QStringLiteral("harbour"), QStringLiteral("dusk light") };
    v.artwork = ArtworkDetails {};
    MediaAttachment video;
    video.id = QStringLiteral("v1");
    video.path = videoPath();
    video.fileName = QStringLiteral("harbour.mp4");
    video.mimeType = QStringLiteral("video/mp4");
    video.sizeBytes = videoSize;
    v.media = { video };
    return v;
}

SecretMap keys()
{
    return OAuth1Credentials { QStringLiteral("bench-key"), QStringLiteral("bench-secret"),
        QStringLiteral("bench-token"), QStringLiteral("bench-token-secret") }
        .toSecrets();
}

void BM_Flickr_VideoUpload(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    auto http = std::make_shared<PelmoraHttp>();
    FlickrAdapter adapter;
    adapter.setHosts(hosts());
    adapter.setClock([] { return signedAt; });
    adapter.setNonce([] { return QStringLiteral("benchnonce"); });
    ConnectedAccount account;
    account.id = QStringLiteral("flickr:1@N01");
    account.platformId = QStringLiteral("flickr");
    account.tier = PlatformTier::byokApi;
    account.config = Json { { "userNsid", "1@N01" } };
    const PostVariant video = videoPost();
    qint64 extra = 0;
    for (auto _ : state) {
        const qint64 start = bench::residentBytes();
        AdapterContext context(nullptr, http, nullptr, {}, [](const MediaAttachment&) -> QCoro::Task<QByteArray> {
            throw std::logic_error("a video is never read whole");
            co_return QByteArray();
        });
        bool finished = false;
        bool failed = false;
        auto task = [](FlickrAdapter& a, PostVariant v, ConnectedAccount acc, SecretMap s, AdapterContext& ctx,
                        bool& done, bool& fail) -> QCoro::Task<void> {
            const PublishResult result = co_await a.publish(std::move(v), std::move(acc), std::move(s), ctx);
            fail = !result.success;
            done = true;
        }(adapter, video, account, keys(), context, finished, failed);
        const qint64 held = bench::residentBytes() - start;
        extra = std::max(extra, held + bench::runSampling([&] { return finished; }));
        if (failed)
            state.SkipWithError("the publish failed");
    }
    state.SetBytesProcessed(state.iterations() * videoSize);
    state.counters["video_MiB"] = static_cast<double>(videoSize) / (1 << 20);
    state.counters["peak_extra_MiB"] = static_cast<double>(extra) / (1 << 20);
}

void BM_Baseline_VideoUpload(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    // The form the adapter sends, signed the same way: its fields as text parts, the file last.
    AdapterContext context(nullptr, std::make_shared<PelmoraHttp>());
    const auto credentials = OAuth1Credentials::fromSecrets(keys());
    FlickrApi api(
        context, hosts(), credentials->consumerKey, credentials->consumerSecret, credentials->token,
        credentials->tokenSecret, [] { return signedAt; }, [] { return QStringLiteral("benchnonce"); });
    QStringList arguments { QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
        QStringLiteral("-H"), QStringLiteral("Expect:") };
    const QUrl endpoint = FlickrApi::uploadEndpoint(hosts());
    for (const auto& [name, value] :
        api.signedParams(QStringLiteral("POST"), endpoint, FlickrAdapter::uploadFields(videoPost())))
        arguments << QStringLiteral("--form-string") << name + u'=' + value;
    arguments << QStringLiteral("-F") << QStringLiteral("photo=@%1;type=video/mp4").arg(videoPath())
              << endpoint.toString();
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments);
        if (!curl.waitForFinished(600'000) || curl.exitCode() != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * videoSize);
}

} // namespace

BENCHMARK(BM_Flickr_VideoUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_VideoUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    makeVideo();
    flickr();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
