// The rules validator on a megabyte of text against the one count of that text it cannot avoid: the
// ratio shows what the other checks (hashtags, media, polls) add on top of counting.
#include "text/rules_validator.h"
#include "text/text_counter.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace pelmora;
using namespace Qt::Literals::StringLiterals;

namespace {

QString megabyteText()
{
    return u"A line with #tags, https://example.org/x and e\u0301\U0001F468\u200D\U0001F469 in it. "_s.repeated(20000).left(1 << 20);
}

PlatformDescriptor network()
{
    PlatformDescriptor d;
    d.name = u"Net"_s;
    d.text.limit = 500;
    d.text.maxHashtags = 30;
    d.media.maxImages = 4;
    d.media.maxVideos = 1;
    d.media.maxAudios = 1;
    d.media.imageTypes = {u"image/jpeg"_s};
    d.media.supportsAltText = true;
    d.pollRules = PollRules::fallback();
    return d;
}

} // namespace

void BM_Validate_Megabyte(benchmark::State& state)
{
    PostVariant v;
    v.text = megabyteText();
    for (int i = 0; i < 4; ++i) {
        MediaAttachment m;
        m.id = u"p%1"_s.arg(i);
        m.mimeType = u"image/jpeg"_s;
        v.media.append(m);
    }
    v.poll = PostPoll{{u"Yes"_s, u"No"_s}};
    const PlatformDescriptor d = network();
    for (auto _ : state)
        benchmark::DoNotOptimize(RulesValidator::validate(v, d, PlatformTier::openApi));
}
BENCHMARK(BM_Validate_Megabyte)->Unit(benchmark::kMillisecond);

void BM_Baseline_Megabyte(benchmark::State& state)
{
    const QString text = megabyteText();
    const TextRules rules = network().text;
    for (auto _ : state)
        benchmark::DoNotOptimize(TextCounter::count(text, rules));
}
BENCHMARK(BM_Baseline_Megabyte)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
