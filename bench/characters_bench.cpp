// The character data's two hot paths, each against the plainest way of doing the same work:
// - finding the kaomoji of a 100 kB post outside code: one pass through an index, against one full search
//   of the text per kaomoji (the textbook form), longest first, each kept unless it overlaps one kept
//   before, then those in code left out as the transforms find code: both hand back the same spans;
// - a catalog search over every symbol for one word: scored, ordered and the first 300 entries copied out,
//   against a substring filter of names ranked by where the word starts, ordered and copied out the same.

#include "characters/character_catalog.h"
#include "characters/kaomoji.h"
#include "metric.h"
#include "text/network_text_transforms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using namespace pelmora;

QString post()
{
    QString text;
    while (text.size() < 100'000)
        text += QString::fromUtf16(
            u"Morning (^_^) on the harbour, `code (T_T)` and ¯\\_(ツ)_/¯ ferries, *bold* words. ");
    return text;
}

// The textbook form: every kaomoji searched for in the whole text in turn.
QList<TextSpan> textbookKaomojiSpans(const QString& text, const QStringList& marked)
{
    std::map<qsizetype, qsizetype> kept; // start → end, never overlapping
    for (const QString& k : marked) {
        for (qsizetype j = text.indexOf(k); j >= 0; j = text.indexOf(k, j + 1)) {
            const qsizetype end = j + k.size();
            auto after = kept.upper_bound(j);
            if ((after != kept.end() && after->first < end) || (after != kept.begin() && std::prev(after)->second > j))
                continue;
            kept.emplace(j, end);
        }
    }
    QString masked = text;
    for (const auto& [start, end] : kept)
        std::fill(masked.begin() + start, masked.begin() + end, QChar(u'x'));
    const QList<TextSpan> code = NetworkTextTransforms::codeRanges(masked);
    QList<TextSpan> outside;
    for (const auto& [start, end] : kept) {
        const TextSpan span { start, end };
        const bool inCode = std::any_of(
            code.begin(), code.end(), [&span](const TextSpan& c) { return c.start < span.end && span.start < c.end; });
        if (!inCode)
            outside.push_back(span);
    }
    return outside;
}

void BM_Baseline_KaomojiSpans(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString text = post();
    const QStringList& marked = NetworkTextTransforms::markedKaomoji();
    if (textbookKaomojiSpans(text, marked) != NetworkTextTransforms::kaomojiSpans(text, true)) {
        state.SkipWithError("the textbook form finds other spans");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(textbookKaomojiSpans(text, marked));
}
BENCHMARK(BM_Baseline_KaomojiSpans);

void BM_Transforms_KaomojiSpans(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString text = post();
    NetworkTextTransforms::markedKaomoji();
    for (auto _ : state)
        benchmark::DoNotOptimize(NetworkTextTransforms::kaomojiSpans(text, true));
}
BENCHMARK(BM_Transforms_KaomojiSpans);

const BundledCharacterCatalog& catalog()
{
    static const auto loaded = BundledCharacterCatalog::loadBundled();
    return *loaded;
}

void BM_Baseline_Search(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const auto& groups = catalog().symbolGroups();
    const QString word = QStringLiteral("arrow");
    for (auto _ : state) {
        std::vector<std::pair<qsizetype, const CharacterEntry*>> hits;
        for (const CharacterGroup& group : groups) {
            for (const CharacterSection& section : group.sections) {
                for (const CharacterEntry& entry : section.entries) {
                    const qsizetype at = entry.name.indexOf(word, 0, Qt::CaseInsensitive);
                    if (at >= 0)
                        hits.emplace_back(at, &entry);
                }
            }
        }
        std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<CharacterEntry> out;
        for (const auto& hit : hits) {
            if (out.size() == BundledCharacterCatalog::searchLimit)
                break;
            out << *hit.second;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Baseline_Search);

void BM_Catalog_Search(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    catalog();
    for (auto _ : state)
        benchmark::DoNotOptimize(catalog().search(QStringLiteral("arrow"), CharacterTab::symbols));
}
BENCHMARK(BM_Catalog_Search);

} // namespace

BENCHMARK_MAIN();
