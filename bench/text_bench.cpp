// The text engine: counting a 10,000-text corpus by the X rule against twitter-text's parseTweet (run by
// node on the same corpus), and splitting a 100 KB text into a thread against a 10 KB one (near-linear).

#include "text/text_counter.h"
#include "text/text_splitter.h"

#include "metric.h"
#include "x_corpus.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {

using namespace pelmora;

// Both cases must count the same texts in the same order, since the parity check matches them by
// index; the list is made once, on first use, and kept.
const QStringList& corpus()
{
    static const QStringList texts = testing::xCorpus(10000, 20261216);
    return texts;
}

void BM_Count_XCorpus(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    // Grows across iterations and goes to DoNotOptimize, so the compiler cannot drop the counts.
    qint64 total = 0;
    for (auto _ : state) {
        for (const QString& text : corpus())
            total += TextCounter::weightedX(text, 23);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Count_XCorpus)->Unit(benchmark::kMillisecond);

// twitter-text's time for the same pass, measured inside node; also how many counts agree with ours.
void BM_Baseline_XCorpus(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    nlohmann::json input = nlohmann::json::array();
    for (const QString& text : corpus())
        input.push_back(text.toStdString());
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The environment set on the process replaces the inherited one, so the variable goes into a
    // copy of the system's and the rest stays.
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_BENCH_DIR "/text_count_twitter.js") });
    node.waitForStarted();
    node.write(QByteArray::fromStdString(input.dump()));
    // Ends the script's standard input, so that a reader waiting for the end of the JSON can go
    // on; the wait after it allows ten minutes.
    node.closeWriteChannel();
    node.waitForFinished(600000);
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception, so empty output, as when node does not start, leads to the skip below.
    const auto result = nlohmann::json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
    if (result.is_discarded()) {
        state.SkipWithError("node with twitter-text did not answer");
        return;
    }
    int agree = 0;
    for (qsizetype i = 0; i < corpus().size(); ++i)
        agree += TextCounter::weightedX(corpus()[i], 23) == result["weights"][std::size_t(i)].get<qint64>() ? 1 : 0;
    const double seconds = result["nsPerPass"].get<double>() / 1e9;
    // Node has already run; each of the five iterations reports its one measured time. A pass of
    // 5,000,000 ns becomes 0.005 s, shown as 5 ms.
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["parity"] = double(agree) / double(corpus().size());
}
// The fixed count keeps the library from calling the function repeatedly to find one, which would
// start node each time.
BENCHMARK(BM_Baseline_XCorpus)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

QString threadText(qsizetype bytes)
{
    const QString paragraph
        = QStringLiteral("Morning light over the harbour, ferries leaving one by one. Café au lait and a croissant! "
                         "The first draft of the week's thread is here: https://example.com/drafts/week-50 — read it? "
                         "東京の朝は静かです。 \U0001F305 #harbour #morning\n\n");
    QString text;
    // Measured in UTF-8 bytes, since a QString's size counts UTF-16 units: 東京 is 2 units but 6
    // bytes. Whole paragraphs are added, so the text can pass the target by less than one
    // paragraph.
    while (text.toUtf8().size() < bytes)
        text += paragraph;
    return text;
}

void splitThread(benchmark::State& state, qsizetype bytes)
{
    TextRules rules;
    rules.countingRule = CountingRule::weightedX;
    rules.limit = 280;
    // Built before the loop, so only the splitting is timed.
    const QString text = threadText(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextSplitter::split(text, rules, true));
}

void BM_Split_Thread(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    splitThread(state, 100 * 1024);
}
BENCHMARK(BM_Split_Thread)->Unit(benchmark::kMillisecond);

// The same text at a tenth of the size: near-linear splitting keeps the ratio near 10.
void BM_Baseline_Thread(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    splitThread(state, 10 * 1024);
}
BENCHMARK(BM_Baseline_Thread)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
