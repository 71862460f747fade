// What the compose screen recomputes on every keystroke: the previews of every selected account (the
// post built from the composer, resolved, checked by the network, the composer's own notes, de-duplicated)
// and the readiness counts, with 10 and with 30 selected accounts. The baseline is the resolver alone on
// the same post for the same accounts, so the ratio shows what the composer adds on top of resolving.
//
// Pin the run to two cores to see a small machine: taskset -c 0,1 bench/run composer_preview_bench
#include "composer_bench_setup.h"
#include "metric.h"
#include "text/variant_resolver.h"

#include <benchmark/benchmark.h>

using namespace pelmora;
using namespace pelmora::bench;

namespace {

const DateTime benchNow = DateTime::utc(2026, 3, 1, 12);

void previews(benchmark::State& run, int count)
{
    Setup s = composerSetup(count);
    int keystroke = 0;
    for (auto _ : run) {
        // One more letter, as the editor hands it over.
        ComposerState typed = s.state;
        typed.text += QChar(u'a' + (keystroke++ % 26));
        const auto shown = composerPreviews({ typed, s.accounts, *s.registry, s.settings, benchNow, false, true });
        benchmark::DoNotOptimize(composerReadiness(shown));
    }
}

void resolverAlone(benchmark::State& run, int count)
{
    Setup s = composerSetup(count);
    const Post post = s.state.toPost(QStringLiteral("preview"), benchNow, PostStatus::draft);
    const VariantResolver resolver(s.settings.resolverOptions());
    for (auto _ : run) {
        for (const auto& a : s.accounts) {
            const auto adapter = s.registry->byId(a.platformId);
            benchmark::DoNotOptimize(resolver.resolve(post, *post.targetFor(a.id), adapter->descriptor(), a));
        }
    }
}

} // namespace

void BM_Previews_TenAccounts(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    previews(run, 10);
}
BENCHMARK(BM_Previews_TenAccounts)->Unit(benchmark::kMicrosecond);
void BM_Baseline_TenAccounts(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    resolverAlone(run, 10);
}
BENCHMARK(BM_Baseline_TenAccounts)->Unit(benchmark::kMicrosecond);
void BM_Previews_ThirtyAccounts(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    previews(run, 30);
}
BENCHMARK(BM_Previews_ThirtyAccounts)->Unit(benchmark::kMicrosecond);
void BM_Baseline_ThirtyAccounts(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    resolverAlone(run, 30);
}
BENCHMARK(BM_Baseline_ThirtyAccounts)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
