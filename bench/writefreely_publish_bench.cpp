// An article with 10 images published to a fake WriteFreely server with its image host
// (app/tests/publish_race/fake_writefreely_server.js, run by node, shaped after WriteFreely's API
// documentation) through the WriteFreely adapter, against the same calls made by curl in a script
// (writefreely_curl_article.sh): the ratio of wall time, which should stay close to 1, the adapter adding little
// beyond the uploads. The two cases are run in turn:
//   bench/run writefreely_publish_bench --benchmark_enable_random_interleaving=true
// A 200 MB upload does not apply: WriteFreely takes no files, the image host takes pictures only, and sound
// files go to the media host as links (the media host's own streamed upload, measured by
// media_host_upload_bench).

#include "adapters/adapter_context.h"
#include "adapters/writefreely/writefreely_adapter.h"
#include "http/pelmora_http.h"
#include "metric.h"
#include "model/article_document.h"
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

/// The running fake server and the images, under one temporary folder.
struct Server {
    QTemporaryDir dir;
    QProcess node;
    QString url;
    QString token;
    QStringList images;
};

Server& server()
{
    static Server s;
    return s;
}

bool startServer()
{
    Server& s = server();
    s.node.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_WRITEFREELY_FAKE), QStringLiteral("race") });
    if (!s.node.waitForStarted(30'000) || !s.node.waitForReadyRead(30'000))
        return false;
    const Json ready = Json::parse(s.node.readLine().toStdString(), nullptr, false);
    if (!ready.is_object() || !ready.value("ready", false))
        return false;
    s.url = QString::fromStdString(ready["servers"]["race"]["url"].get<std::string>());
    s.token = QString::fromStdString(ready["servers"]["race"]["token"].get<std::string>());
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

void stopServer()
{
    server().node.closeWriteChannel();
    server().node.waitForFinished(10'000);
}

/// Runs a task of the adapter to its end on the event loop.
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

/// The article: a paragraph and an image for each picture.
PostVariant article(int run)
{
    PostVariant v;
    v.postId = QStringLiteral("bench-%1").arg(run);
    v.title = QStringLiteral("Ten pictures");
    v.text = QStringLiteral("Ten pictures");
    Json blocks = Json::array();
    for (int i = 1; i <= imageCount; ++i) {
        blocks.push_back({ { "id", "p" + std::to_string(i) }, { "type", "paragraph" },
            { "spans", Json::array({ { { "text", "Paragraph " + std::to_string(i) + " of the article." } } }) } });
        blocks.push_back({ { "id", "i" + std::to_string(i) }, { "type", "image" },
            { "media", { { "mediaId", "m" + std::to_string(i) }, { "altText", "Picture " + std::to_string(i) } } } });
        MediaAttachment m;
        m.id = QStringLiteral("m%1").arg(i);
        m.path = server().images[i - 1];
        m.fileName = QStringLiteral("picture-%1.png").arg(i);
        m.mimeType = QStringLiteral("image/png");
        m.sizeBytes = imageSize;
        m.altText = QStringLiteral("Picture %1").arg(i);
        v.media.append(m);
    }
    v.article = ArticleDocument::fromJson(Json { { "blocks", blocks } });
    return v;
}

void BM_WriteFreely_ArticleWith10Images(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    auto http = std::make_shared<PelmoraHttp>();
    WriteFreelyAdapter adapter;
    // The fake stands in for the main hosted instance and its image host.
    adapter.setHosts(WriteFreelyHosts { .api = QUrl(server().url), .web = QUrl(server().url) });
    AdapterContext connecting(nullptr, http, nullptr, {}, readFile());
    const ConnectInput form { { QStringLiteral("instance"), server().url },
        { QStringLiteral("username"), QStringLiteral("racer") },
        { QStringLiteral("password"), QStringLiteral("pass-race") },
        { QStringLiteral("snapAs"), QStringLiteral("true") } };
    const ConnectResult account = finish(adapter.connect(PlatformTier::openApi, form, connecting));
    int run = 0;
    for (auto _ : state) {
        AdapterContext context(nullptr, http, nullptr, {}, readFile());
        const PublishResult r
            = finish(adapter.publishSettled(article(++run), account.account, account.secrets, context));
        if (!r.success) {
            state.SkipWithError(r.toString().toStdString().c_str());
            break;
        }
    }
    state.counters["images"] = imageCount;
}

void BM_Baseline_ArticleWith10Images(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    QStringList arguments { QStringLiteral(PELMORA_BENCH_DIR "/writefreely_curl_article.sh"), server().url,
        server().token };
    arguments += server().images;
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

BENCHMARK(BM_WriteFreely_ArticleWith10Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Baseline_ArticleWith10Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!startServer())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopServer();
    return 0;
}
