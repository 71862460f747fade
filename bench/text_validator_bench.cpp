// The rules validator on a megabyte of text against the one count of that text it cannot avoid: the
// ratio shows what the other checks (hashtags, media, polls) add on top of counting.
#include "metric.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace pelmora;

namespace {

QString megabyteText()
{
    // The line is 60 UTF-16 units, so 20,000 copies make 1,200,000 and the cut leaves exactly
    // 1,048,576, in the middle of a line. The accent and the joined emoji each make one visible
    // character out of several code points.
    return QStringLiteral("A line with #tags, https://example.org/x and e\u0301\U0001F468\u200D\U0001F469 in it. ")
        .repeated(20000)
        .left(1 << 20);
}

// Used by both cases, so that validation and the bare count follow the same text rules.
PlatformDescriptor network()
{
    PlatformDescriptor d;
    d.name = QStringLiteral("Net");
    d.text.limit = 500;
    d.text.maxHashtags = 30;
    d.media.maxImages = 4;
    d.media.maxVideos = 1;
    d.media.maxAudios = 1;
    d.media.imageTypes = { QStringLiteral("image/jpeg") };
    d.media.supportsAltText = true;
    d.pollRules = PollRules::fallback();
    return d;
}

} // namespace

void BM_Validate_Megabyte(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    PostVariant v;
    v.text = megabyteText();
    // Four images of the accepted type just reach maxImages, while the text is far past its limit
    // of 500.
    for (int i = 0; i < 4; ++i) {
        MediaAttachment m;
        m.id = QStringLiteral("p%1").arg(i);
        m.mimeType = QStringLiteral("image/jpeg");
        v.media.append(m);
    }
    v.poll = PostPoll { { QStringLiteral("Yes"), QStringLiteral("No") } };
    const PlatformDescriptor d = network();
    for (auto _ : state)
        benchmark::DoNotOptimize(RulesValidator::validate(v, d, PlatformTier::openApi));
}
BENCHMARK(BM_Validate_Megabyte)->Unit(benchmark::kMillisecond);

void BM_Baseline_Megabyte(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString text = megabyteText();
    // Only the text rules are taken, since the count needs nothing else of the network.
    const TextRules rules = network().text;
    for (auto _ : state)
        benchmark::DoNotOptimize(TextCounter::count(text, rules));
}
BENCHMARK(BM_Baseline_Megabyte)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
