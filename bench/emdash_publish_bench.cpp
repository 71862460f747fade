// EmDash, two figures. An article with 10 photos published through the EmDash adapter to a fake EmDash site
// (app/tests/publish_race/fake_emdash_server.js, node, which parses every upload with busboy), against the
// same API calls made by curl in a script (emdash_curl_article.sh): the ratio of wall time, which should stay
// close to 1, the adapter adding little beyond the uploads. And a 200 MB video sent to the media library as
// the adapter sends it (from its file, `uploadBody`) to a loopback server that discards it: the resident
// memory it holds above the process's idle size, at most 64 MiB; its baseline is the same upload with the file
// read whole first. The cases of each pair run in turn:
//   bench/run emdash_publish_bench --benchmark_enable_random_interleaving=true

#include "adapters/adapter_context.h"
#include "adapters/emdash/emdash_adapter.h"
#include "adapters/emdash/emdash_api.h"
#include "adapters/upload_body.h"
#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"
#include "model/article_document.h"
#include "util/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using namespace pelmora;

constexpr int imageCount = 10;
constexpr qsizetype imageSize = 200 * 1024;
constexpr qint64 mib = qint64(1) << 20;
constexpr qint64 videoSize = 200 * 1000 * 1000;

const QByteArray pixelPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==");

/// The fake site and the pictures, under one temporary folder.
struct Site {
    QTemporaryDir dir;
    QProcess server;
    QString url;
    QString token;
    QStringList images;
};

Site& site()
{
    static Site s;
    return s;
}

bool startSite()
{
    Site& s = site();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    s.server.setProcessEnvironment(env);
    s.server.start(QStringLiteral("node"), { QStringLiteral(PELMORA_FAKE_EMDASH), QStringLiteral("bench") });
    if (!s.server.waitForStarted(30'000) || !s.server.waitForReadyRead(30'000)) {
        qWarning("the fake EmDash site did not start");
        return false;
    }
    const Json ready = Json::parse(s.server.readLine().toStdString(), nullptr, false);
    if (!ready.is_object() || !ready.value("ready", false))
        return false;
    s.url = QString::fromStdString(ready["servers"]["bench"]["url"].get<std::string>());
    s.token = QString::fromStdString(ready["servers"]["bench"]["token"].get<std::string>());
    // Pictures of 200 KiB: a one-pixel PNG and what follows its end, which image readers leave alone.
    QDir(s.dir.path()).mkdir(QStringLiteral("images"));
    for (int i = 1; i <= imageCount; ++i) {
        const QString path = s.dir.filePath(QStringLiteral("images/picture-%1.png").arg(i));
        QFile image(path);
        image.open(QIODevice::WriteOnly);
        image.write(pixelPng + QByteArray(imageSize - pixelPng.size(), static_cast<char>(i)));
        s.images << path;
    }
    return true;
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

/// The article: a paragraph and an image for each picture, the first picture its cover.
PostVariant article(int run)
{
    PostVariant v;
    v.postId = QStringLiteral("bench-%1").arg(run);
    v.title = QStringLiteral("Ten pictures %1").arg(run);
    v.text = QStringLiteral("Ten pictures");
    Json blocks = Json::array();
    for (int i = 1; i <= imageCount; ++i) {
        blocks.push_back({ { "id", "p" + std::to_string(i) }, { "type", "paragraph" },
            { "spans", Json::array({ { { "text", "Paragraph " + std::to_string(i) + " of the article." } } }) } });
        blocks.push_back({ { "id", "i" + std::to_string(i) }, { "type", "image" },
            { "media", { { "mediaId", "m" + std::to_string(i) }, { "altText", "Picture " + std::to_string(i) } } } });
        MediaAttachment m;
        m.id = QStringLiteral("m%1").arg(i);
        m.path = site().images[i - 1];
        m.fileName = QStringLiteral("picture-%1.png").arg(i);
        m.mimeType = QStringLiteral("image/png");
        m.sizeBytes = imageSize;
        m.altText = QStringLiteral("Picture %1").arg(i);
        v.media.append(m);
    }
    v.article = ArticleDocument::fromJson(Json { { "blocks", blocks }, { "cover", { { "mediaId", "m1" } } } });
    return v;
}

void BM_EmDash_ArticleWith10Images(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    auto http = std::make_shared<PelmoraHttp>();
    EmDashAdapter adapter;
    ConnectedAccount account;
    account.id = QStringLiteral("emdash:127.0.0.1");
    account.platformId = QStringLiteral("emdash");
    account.tier = PlatformTier::openApi;
    account.config = Json { { "site", site().url.toStdString() } };
    const SecretMap secrets { { QStringLiteral("access_token"), site().token } };
    static int run = 0;
    for (auto _ : state) {
        AdapterContext context(nullptr, http, nullptr, {}, readFile());
        const PublishResult r = finish(adapter.publishSettled(article(++run), account, secrets, context));
        if (!r.success) {
            state.SkipWithError(r.toString().toStdString().c_str());
            break;
        }
    }
    state.counters["images"] = imageCount;
}

void BM_Baseline_ArticleWith10Images(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    QStringList arguments { QStringLiteral(PELMORA_BENCH_DIR "/emdash_curl_article.sh"), site().url, site().token };
    arguments += site().images;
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

// ---- a 200 MB upload ----

/// Every upload is answered as EmDash's media library answers.
bench::LoopbackSink& library()
{
    static const QByteArray body = QByteArrayLiteral(
        R"({"data":{"item":{"id":"01JQ9M1","filename":"video.mp4","mimeType":"video/mp4","url":"http://127.0.0.1/v.mp4"}}})");
    static bench::LoopbackSink sink(QByteArrayLiteral("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"
                                                      "Content-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body);
    return sink;
}

QString videoFile()
{
    const QString path = site().dir.filePath(QStringLiteral("video.mp4"));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(videoSize);
    }
    return path;
}

QCoro::Task<void> toLibrary(AdapterContext& context, MediaAttachment m)
{
    EmDashApi api(library().url().adjusted(QUrl::RemovePath), context, QStringLiteral("ec_pat_0123456789abcdef0123"));
    const UploadBody body = co_await context.uploadBody(m);
    const std::optional<qint64> unknown;
    auto sending = api.uploadMedia(body, QString(), m.mimeType, QStringLiteral("video.mp4"), unknown, unknown);
    co_await std::move(sending);
}

void upload(benchmark::State& state, bool streamed)
{
    const QString path = videoFile();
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
        MediaAttachment m;
        m.id = QStringLiteral("v");
        m.mimeType = QStringLiteral("video/mp4");
        m.fileName = QStringLiteral("video.mp4");
        // Streamed, the attachment names its file; read whole, it names none and the reader reads it all.
        m.path = streamed ? path : QString();
        m.sizeBytes = videoSize;
        bool finished = false;
        bool failed = false;
        auto task = [](AdapterContext& ctx, MediaAttachment media, bool& done, bool& fail) -> QCoro::Task<void> {
            try {
                co_await toLibrary(ctx, std::move(media));
            } catch (...) {
                fail = true;
            }
            done = true;
        }(context, m, finished, failed);
        const qint64 held = bench::residentBytes() - start;
        extra = std::max(extra, held + bench::runSampling([&] { return finished; }));
        if (failed)
            state.SkipWithError("the upload failed");
    }
    state.SetBytesProcessed(state.iterations() * videoSize);
    state.counters["file_MB"] = static_cast<double>(videoSize) / 1e6;
    state.counters["peak_extra_MiB"] = static_cast<double>(extra) / mib;
    bench::declareMetric(state, bench::Metric::Memory, "peak_extra_MiB");
}

void BM_Upload_EmDashVideo200MB(benchmark::State& state)
{
    upload(state, true);
}
void BM_Baseline_EmDashVideo200MB(benchmark::State& state)
{
    upload(state, false);
}

} // namespace

BENCHMARK(BM_EmDash_ArticleWith10Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Baseline_ArticleWith10Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload_EmDashVideo200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_EmDashVideo200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!startSite())
        return 1;
    bench::loopbackSink();
    library();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    site().server.closeWriteChannel();
    site().server.waitForFinished(10'000);
    return 0;
}
