// The character data's two hot paths, each against the plainest way of doing the same work:
// - finding the kaomoji of a 100 kB post: one pass through an index, against one full search of the
//   text per kaomoji (the textbook form, which only collects occurrences here and so does less);
// - a catalog search over every symbol: scored and ordered, against a bare substring filter of names.

#include "characters/character_catalog.h"
#include "characters/kaomoji.h"
#include "text/network_text_transforms.h"

#include <benchmark/benchmark.h>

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

void BM_Baseline_KaomojiSpans(benchmark::State& state)
{
    const QString text = post();
    const QStringList& marked = NetworkTextTransforms::markedKaomoji();
    for (auto _ : state) {
        qsizetype found = 0;
        for (const QString& k : marked) {
            for (qsizetype j = text.indexOf(k); j >= 0; j = text.indexOf(k, j + 1))
                ++found;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_Baseline_KaomojiSpans);

void BM_Transforms_KaomojiSpans(benchmark::State& state)
{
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
    const auto& groups = catalog().symbolGroups();
    for (auto _ : state) {
        qsizetype found = 0;
        const QString word = QStringLiteral("arrow");
        for (const CharacterGroup& group : groups) {
            for (const CharacterSection& section : group.sections) {
                for (const CharacterEntry& entry : section.entries)
                    found += entry.name.contains(word, Qt::CaseInsensitive);
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_Baseline_Search);

void BM_Catalog_Search(benchmark::State& state)
{
    catalog();
    for (auto _ : state)
        benchmark::DoNotOptimize(catalog().search(QStringLiteral("arrow"), CharacterTab::symbols));
}
BENCHMARK(BM_Catalog_Search);

} // namespace

BENCHMARK_MAIN();
