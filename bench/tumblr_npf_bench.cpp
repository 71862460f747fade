// Tumblr's NPF content built for a post's text of 1,024 to 524,288 UTF-16 units (lines of words with links,
// an emoji now and then, and every 16th line longer than a text block, so that it is cut), against a
// baseline that walks the text once, line by line, counting its code points and copying each line. Both
// should grow linearly: the time per unit (items_per_second) stays the same from 1k to 512k, and so does
// the ratio to the baseline.
#include "adapters/tumblr/tumblr_content.h"
#include "metric.h"
#include "model/post_variant.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QStringList>

using namespace pelmora;

namespace {

QString textOf(qsizetype units)
{
    QString text;
    text.reserve(units + 8192);
    for (int line = 0; text.size() < units; ++line) {
        const int words = line % 16 == 15 ? 900 : 40;
        for (int w = 0; w < words; ++w) {
            if (w % 13 == 5)
                text += QStringLiteral("https://example.org/%1/%2 ").arg(line).arg(w);
            else if (w % 29 == 11)
                text += QStringLiteral("\U0001F600 ");
            else
                text += QStringLiteral("word%1 ").arg(w);
        }
        text += u'\n';
    }
    text.truncate(units);
    return text;
}

const PostVariant& variantOf(qsizetype units)
{
    static QHash<qsizetype, PostVariant> made;
    if (!made.contains(units)) {
        PostVariant v;
        v.postId = QStringLiteral("post");
        v.text = textOf(units);
        made.insert(units, v);
    }
    return made[units];
}

} // namespace

void BM_Baseline_Npf(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString& text = variantOf(state.range(0)).text;
    for (auto _ : state) {
        qsizetype codePoints = 0;
        QStringList lines;
        for (const QStringView line : QStringView(text).split(u'\n')) {
            for (qsizetype i = 0; i < line.size(); ++i)
                codePoints += !line[i].isLowSurrogate();
            lines.append(line.toString());
        }
        benchmark::DoNotOptimize(codePoints);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Tumblr_Npf(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const PostVariant& v = variantOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(TumblrContent::buildContent(v, {}));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Baseline_Npf)->RangeMultiplier(8)->Range(1 << 10, 1 << 19)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tumblr_Npf)->RangeMultiplier(8)->Range(1 << 10, 1 << 19)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
