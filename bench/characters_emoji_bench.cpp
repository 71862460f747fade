// The emoji search of the character panel, run once per keystroke over the whole catalog, against a linear
// scan of the same names (each record's name and short names searched for every word, kept in standard order):
// 200 queries as a person types them, letter by letter. The case ranks with every fit of the table and the
// catalog's keywords; the baseline only filters, so it is a floor and the ratio is what ranking costs on top.
// A third figure stands alone: the median of the 200 queries one by one, held to 2 ms.

#include "characters/character_catalog.h"
#include "characters/emoji_catalog.h"
#include "metric.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace pelmora;

QStringList typedQueries()
{
    const QStringList words = { QStringLiteral("smiling face"), QStringLiteral("heart"), QStringLiteral("thumbs up"),
        QStringLiteral("party popper"), QStringLiteral("red"), QStringLiteral("flag"), QStringLiteral("cat"),
        QStringLiteral("sun"), QStringLiteral("fire"), QStringLiteral("star"), QStringLiteral("dog face"),
        QStringLiteral("waving hand"), QStringLiteral("crescent moon"), QStringLiteral("birthday cake"),
        QStringLiteral("rocket"), QStringLiteral("laughing"), QStringLiteral("clapping hands"),
        QStringLiteral("woman technologist"), QStringLiteral("coffee"), QStringLiteral("rainbow"),
        QStringLiteral("sparkles"), QStringLiteral("check mark"), QStringLiteral("folded hands") };
    QStringList out;
    while (out.size() < 200) {
        for (const QString& word : words) {
            for (qsizetype n = 1; n <= word.size() && out.size() < 200; ++n)
                out << word.left(n);
        }
    }
    return out;
}

struct Names {
    QStringList names; // the name and the short names with spaces
};

std::vector<Names> namesOf(const EmojiCatalog& catalog)
{
    std::vector<Names> out;
    for (const EmojiRecord& r : catalog.all()) {
        Names n;
        n.names << r.name;
        for (QString s : r.shortNames)
            n.names << s.replace(u'_', u' ');
        out.push_back(std::move(n));
    }
    return out;
}

QList<qsizetype> linearScan(const std::vector<Names>& names, const QString& query)
{
    const QStringList words = query.toLower().split(u' ', Qt::SkipEmptyParts);
    QList<qsizetype> out;
    if (words.isEmpty())
        return out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool all = std::all_of(words.begin(), words.end(), [&](const QString& w) {
            return std::any_of(
                names[i].names.begin(), names[i].names.end(), [&](const QString& n) { return n.contains(w); });
        });
        if (all)
            out << qsizetype(i);
    }
    return out;
}

const BundledCharacterCatalog& characters()
{
    static const auto catalog = BundledCharacterCatalog::loadBundled();
    return *catalog;
}

void BM_Baseline_EmojiSearch(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const std::vector<Names> names = namesOf(EmojiCatalog::bundled());
    const QStringList queries = typedQueries();
    for (auto _ : state) {
        for (const QString& q : queries)
            benchmark::DoNotOptimize(linearScan(names, q));
    }
}
BENCHMARK(BM_Baseline_EmojiSearch)->Unit(benchmark::kMillisecond);

void BM_Catalog_EmojiSearch(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const EmojiCatalog& catalog = EmojiCatalog::bundled();
    const EmojiKeywords keywords = [](const QString& glyph) { return characters().keywordsFor(glyph); };
    const QStringList queries = typedQueries();
    for (auto _ : state) {
        for (const QString& q : queries)
            benchmark::DoNotOptimize(catalog.searchEmoji(q, keywords));
    }
}
BENCHMARK(BM_Catalog_EmojiSearch)->Unit(benchmark::kMillisecond);

// The median of the 200 queries, each timed alone: the per-keystroke figure, held to 2 ms.
void BM_Catalog_EmojiSearchPerKeystroke(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    const EmojiCatalog& catalog = EmojiCatalog::bundled();
    const EmojiKeywords keywords = [](const QString& glyph) { return characters().keywordsFor(glyph); };
    const QStringList queries = typedQueries();
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (const QString& q : queries) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(catalog.searchEmoji(q, keywords));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.counters["results_first_query"] = double(catalog.searchEmoji(queries.first(), keywords).size());
}
BENCHMARK(BM_Catalog_EmojiSearchPerKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
