// What a preview does on every keystroke: one typical post resolved and validated for 30 accounts on
// networks of every counting rule. The baseline is the least any preview must do, one count of the
// post's text per account, so the ratio shows what resolving and validating add on top.
//
// The figure that matters is the absolute time of BM_Resolve_ThirtyAccounts, which must stay well inside
// one 60 Hz frame (16 ms). Pin the run to two cores to see a small machine: taskset -c 0,1 bench/run ...
#include "metric.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "text/variant_resolver.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <vector>

using namespace pelmora;

namespace {

struct Target {
    PlatformDescriptor descriptor;
    ConnectedAccount account;
};

// Six kinds of network, five accounts of each: short weighted posts with threads, long code-point posts
// with link weights, grapheme-counted posts, byte-counted posts with a title, and two hand-offs.
std::vector<Target> targets()
{
    std::vector<Target> out;
    for (int i = 0; i < 30; ++i) {
        PlatformDescriptor d;
        d.id = QStringLiteral("net%1").arg(i);
        d.name = QStringLiteral("Network %1").arg(i);
        d.media.maxImages = 4;
        d.media.maxVideos = 1;
        d.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
        d.media.videoTypes = { QStringLiteral("video/mp4") };
        d.media.supportsAltText = true;
        d.text.linkInText = true;
        d.text.maxHashtags = 30;
        ConnectedAccount a;
        a.id = QStringLiteral("acc%1").arg(i);
        a.tier = PlatformTier::openApi;
        switch (i % 6) {
        case 0:
            d.text.countingRule = CountingRule::weightedX;
            d.text.limit = 280;
            d.text.supportsThreads = true;
            d.text.hashtagsInText = true;
            break;
        case 1:
            d.text.countingRule = CountingRule::codePointsWithUrlWeight;
            d.text.limit = 500;
            d.text.supportsThreads = true;
            d.text.supportsContentWarning = true;
            d.text.hashtagsInText = true;
            d.pollRules = PollRules::fallback();
            break;
        case 2:
            d.text.countingRule = CountingRule::graphemes;
            d.text.limit = 300;
            d.text.supportsThreads = true;
            d.text.hashtagsInText = true;
            break;
        case 3:
            d.text.countingRule = CountingRule::utf8Bytes;
            d.text.limit = 2000;
            d.text.supportsTitle = true;
            d.text.requiresTitle = true;
            d.text.titleLimit = 300;
            d.text.hasTagField = true;
            d.hasLinkField = true;
            break;
        case 4:
            d.text.countingRule = CountingRule::utf16;
            d.text.limit = 2200;
            d.text.hashtagsInText = true;
            d.media.maxImages = 10;
            break;
        case 5:
            d.text.countingRule = CountingRule::codePoints;
            d.text.limit = 1000;
            a.tier = PlatformTier::handoff;
            break;
        }
        out.push_back({ d, a });
    }
    return out;
}

Post typicalPost()
{
    Post p;
    p.id = QStringLiteral("post-1");
    p.text = QStringLiteral("Morning light over the harbour, ferries leaving one by one. Café au lait and a croissant! "
                            "The first draft of the week's notes is up — read it and tell me what you think? "
                            "東京の朝は静かです。 \U0001F305\U0001F3FD \U0001F1EF\U0001F1F5\n\n"
                            "Second paragraph: the **tide** was low, the gulls were loud, and the market opened early. "
                            "Three stalls sold nothing but lemons.");
    p.link = QStringLiteral("https://example.com/notes/week-50");
    p.tags = { QStringLiteral("harbour"), QStringLiteral("morning") };
    for (int i = 0; i < 2; ++i) {
        MediaAttachment m;
        m.id = QStringLiteral("photo%1").arg(i);
        m.mimeType = QStringLiteral("image/jpeg");
        m.altText = QStringLiteral("The harbour at dawn, picture %1").arg(i);
        m.sizeBytes = 2'400'000;
        m.width = 4032;
        m.height = 3024;
        p.media.append(m);
    }
    return p;
}

} // namespace

void BM_Resolve_ThirtyAccounts(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const Post post = typicalPost();
    const std::vector<Target> all = targets();
    const VariantResolver resolver(ResolverOptions {});
    for (auto _ : state) {
        for (const Target& t : all) {
            PostTarget target;
            target.accountId = t.account.id;
            const PostVariant variant = resolver.resolve(post, target, t.descriptor, t.account);
            benchmark::DoNotOptimize(RulesValidator::validate(variant, t.descriptor, t.account.tier));
        }
    }
}
BENCHMARK(BM_Resolve_ThirtyAccounts)->Unit(benchmark::kMillisecond);

void BM_Baseline_ThirtyAccounts(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const Post post = typicalPost();
    const std::vector<Target> all = targets();
    for (auto _ : state)
        for (const Target& t : all)
            benchmark::DoNotOptimize(TextCounter::count(post.text, t.descriptor.text));
}
BENCHMARK(BM_Baseline_ThirtyAccounts)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
