// A 64 MiB watched upload through the HTTP client to a loopback server, against a plain
// QNetworkAccessManager PUT of the same bytes. Reports throughput and the memory the upload needs beyond
// the body the caller already holds (sampled resident size during the transfer, minus the size before).

#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using pelmora::bench::residentBytes;
using pelmora::bench::runSampling;

constexpr qint64 kBody = 64LL * 1024 * 1024;

const QByteArray& body()
{
    static const QByteArray bytes = pelmora::bench::patternedBytes(kBody);
    return bytes;
}

void report(benchmark::State& state, qint64 peakExtra)
{
    state.SetBytesProcessed(state.iterations() * kBody);
    state.counters["peak_extra_MiB"]
        = benchmark::Counter(static_cast<double>(peakExtra) / (1024.0 * 1024.0), benchmark::Counter::kAvgIterations);
}

void BM_Baseline_Put64MiB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QByteArray& bytes = body();
    QNetworkAccessManager manager;
    qint64 extra = 0;
    for (auto _ : state) {
        QNetworkRequest request(pelmora::bench::loopbackSink().url());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        QNetworkReply* reply = manager.put(request, bytes);
        extra += runSampling([reply] { return reply->isFinished(); });
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 204)
            state.SkipWithError("the upload failed");
        reply->deleteLater();
    }
    report(state, extra);
}

void BM_Watched_Put64MiB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QByteArray& bytes = body();
    auto http = std::make_shared<pelmora::PelmoraHttp>();
    qint64 reports = 0;
    auto sink = std::make_shared<const pelmora::BodyProgressFunction>([&](const pelmora::BodyProgress&) { ++reports; });
    auto client = http->bound(nullptr, sink);
    qint64 extra = 0;
    for (auto _ : state) {
        bool finished = false;
        int status = 0;
        auto task = [](std::shared_ptr<pelmora::PelmoraHttp> c, QByteArray b, bool& f, int& s) -> QCoro::Task<void> {
            try {
                auto upload = c->putBytes(pelmora::bench::loopbackSink().url(), std::move(b), {});
                const auto response = co_await std::move(upload);
                s = response.statusCode;
            } catch (...) { }
            f = true;
        }(client, bytes, finished, status);
        extra += runSampling([&] { return finished; });
        if (status != 204)
            state.SkipWithError("the upload failed");
    }
    report(state, extra);
    state.counters["reports_per_upload"]
        = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_Watched_Put64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Baseline_Put64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    body();
    pelmora::bench::loopbackSink();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
