// A Hashnode post with 10 images published through the adapter to a loopback GraphQL API that answers every call
// with the data of all of them (an upload slot, its confirmation, the new post: the client reads what it asked
// for) and takes each image's PUT, against the same requests made by curl in a script (hashnode_curl_article.sh):
// per image the slot, the PUT of the file and the confirmation, then publishPost. The ratio of wall time should
// stay close to 1, the adapter adding little beyond the requests. The two cases are run in turn:
//   bench/run hashnode_publish_bench --benchmark_enable_random_interleaving=true

#include "adapters/adapter_context.h"
#include "adapters/hashnode/hashnode_adapter.h"
#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"
#include "util/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace pelmora;

constexpr int imageCount = 10;
constexpr qsizetype imageSize = 200 * 1024;

const QByteArray pixelPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==");

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

/// Pictures of 200 KiB: a one-pixel PNG and what follows its end, which image readers leave alone.
const QStringList& images()
{
    static const QStringList paths = [] {
        QStringList out;
        for (int i = 1; i <= imageCount; ++i) {
            const QString path = folder().filePath(QStringLiteral("picture-%1.png").arg(i));
            QFile image(path);
            image.open(QIODevice::WriteOnly);
            image.write(pixelPng + QByteArray(imageSize - pixelPng.size(), static_cast<char>(i)));
            out << path;
        }
        return out;
    }();
    return paths;
}

QByteArray answer(int status, const QByteArray& body)
{
    return QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status)
        + QByteArrayLiteral(" OK\r\nContent-Type: application/json\r\nContent-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body;
}

/// The API: a GraphQL POST gets every operation's data, an image PUT an empty 200.
bench::LoopbackSink& api()
{
    static bench::LoopbackSink sink([](const QByteArray& head, quint16 port) {
        if (head.startsWith("PUT "))
            return answer(200, QByteArray());
        const QByteArray upload = QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(port) + "/upload/u1";
        Json data = Json::object();
        data["createImageUploadURL"]["presignedPut"]
            = Json { { "url", upload.toStdString() }, { "cdnUrl", "https://cdn.hashnode.com/u1" }, { "key", "u1" } };
        data["confirmImageUpload"] = Json { { "ok", true }, { "cdnUrl", "https://cdn.hashnode.com/u1" } };
        data["publishPost"]["post"] = Json { { "id", "66c3f2e4d9b1a5c7e8f00001" }, { "slug", "ten" },
            { "url", "https://bench.hashnode.dev/ten" } };
        return answer(200, QByteArray::fromStdString(Json { { "data", data } }.dump()));
    });
    return sink;
}

QString endpoint()
{
    return api().url().adjusted(QUrl::RemovePath).toString() + u'/';
}

template<typename T> T finish(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

MediaReader readFile()
{
    return [](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
        QFile file(m.path);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        co_return bytes;
    };
}

PostVariant post(int run)
{
    PostVariant v;
    v.postId = QStringLiteral("bench-%1").arg(run);
    v.title = QStringLiteral("Ten pictures");
    v.text = QStringLiteral("Ten pictures, the first the cover.");
    for (int i = 1; i <= imageCount; ++i) {
        MediaAttachment m;
        m.id = QStringLiteral("m%1").arg(i);
        m.path = images()[i - 1];
        m.fileName = QStringLiteral("picture-%1.png").arg(i);
        m.mimeType = QStringLiteral("image/png");
        m.sizeBytes = imageSize;
        m.altText = QStringLiteral("Picture %1").arg(i);
        v.media.append(m);
    }
    return v;
}

void BM_Hashnode_PostWith10Images(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    auto http = std::make_shared<PelmoraHttp>();
    HashnodeAdapter adapter;
    ConnectedAccount account;
    account.id = QStringLiteral("hashnode:65b2e1d3c8a0f4b6d7e91234");
    account.platformId = QStringLiteral("hashnode");
    account.tier = PlatformTier::byokApi;
    account.config = Json { { "publicationId", "65b2e1d3c8a0f4b6d7e91234" }, { "username", "bench" },
        { "endpoint", endpoint().toStdString() } };
    const SecretMap secrets { { QStringLiteral("access_token"), QStringLiteral("bench-token") } };
    int run = 0;
    for (auto _ : state) {
        AdapterContext context(nullptr, http, nullptr, {}, readFile());
        const PublishResult r = finish(adapter.publishSettled(post(++run), account, secrets, context));
        if (!r.success) {
            state.SkipWithError(r.toString().toStdString().c_str());
            break;
        }
    }
    state.counters["images"] = imageCount;
}

void BM_Baseline_PostWith10Images(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    QStringList arguments { QStringLiteral(PELMORA_BENCH_DIR "/hashnode_curl_article.sh"), endpoint() };
    arguments += images();
    for (auto _ : state) {
        QProcess script;
        script.start(QStringLiteral("bash"), arguments);
        if (!script.waitForFinished(120'000) || script.exitCode() != 0) {
            state.SkipWithError(script.readAllStandardError().toStdString().c_str());
            break;
        }
    }
    state.counters["images"] = imageCount;
}

} // namespace

BENCHMARK(BM_Hashnode_PostWith10Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Baseline_PostWith10Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    images();
    api();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
