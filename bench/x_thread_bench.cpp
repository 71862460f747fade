// A five-part thread with one photo published to a loopback X through the X adapter, against a plain
// QNetworkAccessManager script that makes the same six requests (the photo's upload, then five posts, each
// replying to the one before). The server answers every request at once with an X answer that carries an
// id, so the ratio is the adapter's own overhead: building the requests, the progress, the reading of the
// answers.

#include "adapters/x/x_adapter.h"
#include "loopback_sink.h"
#include "metric.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

namespace {

constexpr int parts = 5;

pelmora::bench::LoopbackSink& xSink()
{
    static const QByteArray body = R"({"data":{"id":"1460323737035677698","text":"part"}})";
    static pelmora::bench::LoopbackSink sink("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return sink;
}

QUrl at(const char* path)
{
    QUrl url = xSink().url();
    url.setPath(QString::fromLatin1(path));
    return url;
}

const QByteArray& photo()
{
    static const QByteArray bytes = pelmora::bench::patternedBytes(200 * 1024);
    return bytes;
}

/// Waits on the loop until the reply has finished; its id, read as the adapter reads it.
QString idOf(QNetworkReply* reply)
{
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QJsonObject data
        = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
    reply->deleteLater();
    return data.value(QStringLiteral("id")).toString();
}

void BM_Baseline_Thread(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    QNetworkAccessManager manager;
    for (auto _ : state) {
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart category;
        category.setHeader(
            QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"media_category\""));
        category.setBody("tweet_image");
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
            QStringLiteral("form-data; name=\"media\"; filename=\"cat.jpg\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpeg"));
        file.setBody(photo());
        form->append(category);
        form->append(file);
        QNetworkRequest upload(at("/2/media/upload"));
        upload.setRawHeader("Authorization", "Bearer token");
        QNetworkReply* uploaded = manager.post(upload, form);
        form->setParent(uploaded);
        const QString media = idOf(uploaded);
        QString replyTo;
        for (int i = 0; i < parts; ++i) {
            QJsonObject body { { QStringLiteral("text"), QStringLiteral("Part %1 of the thread").arg(i + 1) } };
            if (i == 0)
                body.insert(
                    QStringLiteral("media"), QJsonObject { { QStringLiteral("media_ids"), QJsonArray { media } } });
            else
                body.insert(
                    QStringLiteral("reply"), QJsonObject { { QStringLiteral("in_reply_to_tweet_id"), replyTo } });
            QNetworkRequest post(at("/2/tweets"));
            post.setRawHeader("Authorization", "Bearer token");
            post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            replyTo = idOf(manager.post(post, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        }
        if (replyTo.isEmpty())
            state.SkipWithError("the thread was not posted");
    }
}

void BM_X_Thread(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    using namespace pelmora;
    auto http = std::make_shared<PelmoraHttp>();
    XAdapter adapter;
    XHosts hosts;
    hosts.api = at("/");
    adapter.setHosts(hosts);
    ConnectedAccount account;
    account.id = QStringLiteral("x-1");
    account.platformId = QStringLiteral("x");
    account.tier = PlatformTier::byokApi;
    account.handle = QStringLiteral("@bench");
    account.config = { { "authMode", "oauth2" }, { "clientId", "client" } };
    const SecretMap secrets { { QStringLiteral("access_token"), QStringLiteral("token") } };
    MediaAttachment cat;
    cat.id = QStringLiteral("cat");
    cat.path = QStringLiteral("/bench/cat.jpg");
    cat.fileName = QStringLiteral("cat.jpg");
    cat.mimeType = QStringLiteral("image/jpeg");
    cat.sizeBytes = photo().size();
    int run = 0;
    for (auto _ : state) {
        PostVariant variant;
        variant.postId = QStringLiteral("post-%1").arg(++run);
        for (int i = 0; i < parts; ++i)
            variant.threadParts << QStringLiteral("Part %1 of the thread").arg(i + 1);
        variant.text = variant.threadParts.first();
        variant.media = { cat };
        variant.mediaPartIndexes = { 0 };
        AdapterContext context(
            nullptr, http, nullptr, {}, [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return photo(); });
        std::optional<PublishResult> result;
        // The lambda outlives its coroutine, which reads the captures through it.
        auto body
            = [&]() -> QCoro::Task<void> { result = co_await adapter.publish(variant, account, secrets, context); };
        auto task = body();
        while (!result)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!result->success)
            state.SkipWithError(result->error->message.toStdString().c_str());
    }
}

BENCHMARK(BM_X_Thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_Thread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
