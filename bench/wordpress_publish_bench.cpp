// An article with 10 images published to a real WordPress (tests/wordpress/wordpress_instance.sh: Debian's
// WordPress on PHP's server over a MariaDB of its own, under a temporary folder, stopped after) through the
// WordPress adapter, against the same REST calls made by curl in a script (wordpress_curl_article.sh): the
// ratio of wall time, which should stay close to 1, the adapter adding little beyond the uploads. The two
// cases are run in turn:
//   bench/run wordpress_publish_bench --benchmark_enable_random_interleaving=true

#include "adapters/adapter_context.h"
#include "adapters/wordpress/wordpress_adapter.h"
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
#include <optional>

namespace {

using namespace pelmora;

constexpr int imageCount = 10;
constexpr qsizetype imageSize = 200 * 1024;

const QByteArray pixelPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==");

/// The running WordPress and the images, under one temporary folder.
struct Site {
    QTemporaryDir dir;
    Json info;
    QStringList images;

    QString url() const { return QString::fromStdString(info["pretty"]["url"].get<std::string>()); }
    QString user() const { return QString::fromStdString(info["pretty"]["users"]["administrator"]["user"]); }
    QString password() const
    {
        return QString::fromStdString(info["pretty"]["users"]["administrator"]["applicationPassword"]);
    }
};

Site& site()
{
    static Site s;
    return s;
}

bool startSite()
{
    Site& s = site();
    QProcess script;
    script.start(QStringLiteral(PELMORA_WORDPRESS_INSTANCE), { QStringLiteral("start"), s.dir.path() });
    if (!script.waitForFinished(180'000) || script.exitCode() != 0) {
        qWarning("the WordPress instance did not start: %s", script.readAllStandardError().constData());
        return false;
    }
    QFile file(s.dir.filePath(QStringLiteral("instance.json")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    s.info = Json::parse(file.readAll().toStdString());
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

void stopSite()
{
    QProcess::execute(QStringLiteral(PELMORA_WORDPRESS_INSTANCE), { QStringLiteral("stop"), site().dir.path() });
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

/// The article: a paragraph and an image for each picture, the first picture its cover.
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

void BM_WordPress_ArticleWith10Images(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    auto http = std::make_shared<PelmoraHttp>();
    WordPressAdapter adapter;
    AdapterContext connecting(nullptr, http, nullptr, {}, readFile());
    const ConnectInput form { { QStringLiteral("site"), site().url() }, { QStringLiteral("username"), site().user() },
        { QStringLiteral("password"), site().password() } };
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
    QStringList arguments { QStringLiteral(PELMORA_BENCH_DIR "/wordpress_curl_article.sh"), site().url(), site().user(),
        site().password() };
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

} // namespace

BENCHMARK(BM_WordPress_ArticleWith10Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Baseline_ArticleWith10Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!startSite())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopSite();
    return 0;
}
