// A Micropub note with a photo set of 100 MB (ten photos of 10 MB) to a loopback site that discards what it
// gets: the wall time of the publish, and the resident memory it needs above the process's idle size
// (sampled during the transfer; its bound is 64 MiB), in the two ways a Micropub site takes files. Without a
// media endpoint the photos ride along in one multipart body, each written from the reader's bytes to a
// temporary file and streamed from there; with one, each photo goes alone to the media endpoint, then the
// post names their addresses. The baselines are curl making the same requests to the same server: `curl -F`
// with the ten files read from disk, and ten `curl -F file=@…` uploads and the form post. The photos are
// files of random bytes under a temporary folder; the bench's reader reads a photo whole as the application's
// does (it cleans the photo's metadata on top).

#include "adapters/adapter_context.h"
#include "adapters/micropub/micropub_adapter.h"
#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace pelmora;

constexpr int photoCount = 10;
constexpr qint64 photoSize = 10'000'000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString photoPath(int i)
{
    return folder().filePath(QStringLiteral("photo%1.jpg").arg(i));
}

void makePhotos()
{
    QByteArray bytes(photoSize, Qt::Uninitialized);
    for (int i = 0; i < photoCount; ++i) {
        QRandomGenerator(quint32(i + 1)).fillRange(reinterpret_cast<quint32*>(bytes.data()), photoSize / 4);
        QFile file(photoPath(i));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

/// The site: every request is answered 201 with a Location once its body has arrived (a create and an upload
/// alike).
bench::LoopbackSink& site()
{
    static bench::LoopbackSink sink(QByteArrayLiteral(
        "HTTP/1.1 201 Created\r\nLocation: /posts/1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
    return sink;
}

QString endpoint(const char* path)
{
    return site().url().adjusted(QUrl::RemovePath).toString() + QString::fromLatin1(path);
}

void run(benchmark::State& state, bool mediaEndpoint)
{
    auto http = std::make_shared<PelmoraHttp>();
    MicropubAdapter adapter;
    ConnectedAccount account;
    account.id = QStringLiteral("micropub:bench");
    account.platformId = QStringLiteral("micropub");
    account.config = Json { { "me", toStd(endpoint("/")) }, { "micropubEndpoint", toStd(endpoint("/micropub")) },
        { "authMethod", "token" } };
    if (mediaEndpoint)
        account.config["mediaEndpoint"] = toStd(endpoint("/media"));
    const SecretMap secrets { { QStringLiteral("access_token"), QStringLiteral("bench-token") } };
    PostVariant note;
    note.postId = QStringLiteral("bench");
    note.text = QStringLiteral("A photo set");
    for (int i = 0; i < photoCount; ++i) {
        MediaAttachment photo;
        photo.id = QStringLiteral("p%1").arg(i);
        photo.path = photoPath(i);
        photo.fileName = QStringLiteral("photo%1.jpg").arg(i);
        photo.mimeType = QStringLiteral("image/jpeg");
        photo.sizeBytes = photoSize;
        note.media << photo;
    }
    qint64 extra = 0;
    for (auto _ : state) {
        const qint64 start = bench::residentBytes();
        AdapterContext context(nullptr, http, nullptr, {}, [](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
            QFile file(m.path);
            file.open(QIODevice::ReadOnly);
            co_return file.readAll();
        });
        bool finished = false;
        bool failed = false;
        auto task = [](MicropubAdapter& a, PostVariant v, ConnectedAccount acc, SecretMap s, AdapterContext& ctx,
                        bool& done, bool& fail) -> QCoro::Task<void> {
            const PublishResult result = co_await a.publish(std::move(v), std::move(acc), std::move(s), ctx);
            fail = !result.success;
            done = true;
        }(adapter, note, account, secrets, context, finished, failed);
        const qint64 held = bench::residentBytes() - start;
        extra = std::max(extra, held + bench::runSampling([&] { return finished; }));
        if (failed)
            state.SkipWithError("the publish failed");
    }
    state.SetBytesProcessed(state.iterations() * photoCount * photoSize);
    state.counters["photos_MiB"] = static_cast<double>(photoCount * photoSize) / (1 << 20);
    state.counters["peak_extra_MiB"] = static_cast<double>(extra) / (1 << 20);
}

void BM_Micropub_PhotoSetRidingAlong(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    run(state, false);
}
void BM_Micropub_PhotoSetThroughMediaEndpoint(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    run(state, true);
}

/// Runs curl with `arguments` to its end (the server runs on its own thread).
void curl(const QStringList& arguments, benchmark::State& state)
{
    QProcess process;
    process.start(QStringLiteral("curl"),
        QStringList { QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
            QStringLiteral("Expect:"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer bench-token"),
            QStringLiteral("-H"), QStringLiteral("Accept: application/json") }
            + arguments);
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        state.SkipWithError("curl failed");
}

void BM_Baseline_PhotoSetRidingAlong(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    for (auto _ : state) {
        QStringList arguments { QStringLiteral("-F"), QStringLiteral("h=entry"), QStringLiteral("-F"),
            QStringLiteral("content=A photo set") };
        for (int i = 0; i < photoCount; ++i)
            arguments << QStringLiteral("-F") << QStringLiteral("photo[]=@%1;type=image/jpeg").arg(photoPath(i));
        curl(arguments << endpoint("/micropub"), state);
    }
    state.SetBytesProcessed(state.iterations() * photoCount * photoSize);
}

void BM_Baseline_PhotoSetThroughMediaEndpoint(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    for (auto _ : state) {
        QStringList post { QStringLiteral("--data-urlencode"), QStringLiteral("h=entry"),
            QStringLiteral("--data-urlencode"), QStringLiteral("content=A photo set") };
        for (int i = 0; i < photoCount; ++i) {
            curl({ QStringLiteral("-F"), QStringLiteral("file=@%1;type=image/jpeg").arg(photoPath(i)),
                     endpoint("/media") },
                state);
            post << QStringLiteral("--data-urlencode") << QStringLiteral("photo[]=") + endpoint("/posts/1");
        }
        curl(post << endpoint("/micropub"), state);
    }
    state.SetBytesProcessed(state.iterations() * photoCount * photoSize);
}

} // namespace

BENCHMARK(BM_Micropub_PhotoSetRidingAlong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_PhotoSetRidingAlong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Micropub_PhotoSetThroughMediaEndpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_PhotoSetThroughMediaEndpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    makePhotos();
    site();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
