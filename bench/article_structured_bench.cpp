// What the NPF, X Article and Portable Text renderers cost for an article's report, as the variant resolver
// asks for it (placeholder assets, through ArticleRenderer::report), against a baseline that walks the same
// blocks once touching every span and media reference. The ratio should stay flat from 200 to 2,000 to
// 20,000 blocks (one media block in ten): the renders are linear. Run with
//   bench/run article_structured_bench --benchmark_enable_random_interleaving=true

#include "article/article_renderer.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace pelmora;

struct Sample {
    ArticleDocument article;
    MediaList media;
};

const Sample& sample(int blocks)
{
    static std::map<int, Sample> made;
    if (const auto it = made.find(blocks); it != made.end())
        return it->second;
    Sample s;
    const int mediaCount = blocks / 10;
    for (int i = 0; i < mediaCount; ++i) {
        MediaAttachment m;
        m.id = QStringLiteral("m%1").arg(i);
        m.mimeType = QStringLiteral("image/jpeg");
        m.width = 1200;
        m.height = 800;
        s.media.append(m);
    }
    int media = 0;
    for (int i = 0; i < blocks; ++i) {
        const QString id = QStringLiteral("b%1").arg(i);
        if (i % 10 == 9 && media < mediaCount) {
            s.article.blocks.append(ArticleImage { id,
                ArticleMediaRef { QStringLiteral("m%1").arg(media++), QStringLiteral("A caption"), QStringLiteral("Alt") } });
        } else if (i % 10 == 4) {
            s.article.blocks.append(ArticleList { id,
                { { ArticleSpan { QStringLiteral("first item") } }, { ArticleSpan { QStringLiteral("second item") } } } });
        } else {
            s.article.blocks.append(ArticleParagraph { id,
                { ArticleSpan { QStringLiteral("Morning light over the harbour, ferries leaving 🌅 one by one; ") },
                    ArticleSpan { QStringLiteral("bold words"), { ArticleMark::bold } },
                    ArticleSpan { QStringLiteral(" and a link"), {}, QStringLiteral("https://example.com/a") },
                    ArticleSpan { QStringLiteral(" see https://example.org/page for more.") } } });
        }
    }
    return made.emplace(blocks, std::move(s)).first->second;
}

void report(benchmark::State& state, ArticleFormat format, const char* network)
{
    const Sample& s = sample(int(state.range(0)));
    const ArticleRenderer renderer;
    const QString name = QString::fromUtf8(network);
    for (auto _ : state) {
        ArticleRenderReport r = renderer.report(s.article, format, std::nullopt, s.media, name);
        benchmark::DoNotOptimize(r);
    }
}

void BM_Npf_Report(benchmark::State& state)
{
    report(state, ArticleFormat::tumblrNpf, "Tumblr");
}
void BM_XArticle_Report(benchmark::State& state)
{
    report(state, ArticleFormat::xArticle, "X");
}
void BM_PortableText_Report(benchmark::State& state)
{
    report(state, ArticleFormat::portableText, "EmDash");
}

// One walk over the blocks: every span's text and every media reference looked up in the placeholders.
void BM_Baseline_Report(benchmark::State& state)
{
    const Sample& s = sample(int(state.range(0)));
    for (auto _ : state) {
        const ArticleAssets assets = ArticleAssets::placeholders(s.media);
        qsizetype total = 0;
        for (const ArticleBlock& block : s.article.blocks) {
            if (const auto* p = block.as<ArticleParagraph>())
                for (const ArticleSpan& span : p->spans)
                    total += span.text.size();
            else if (const auto* l = block.as<ArticleList>())
                for (const ArticleSpans& item : l->items)
                    for (const ArticleSpan& span : item)
                        total += span.text.size();
            for (const ArticleMediaRef& ref : block.mediaRefs())
                total += assets.find(ref.mediaId) ? 1 : 0;
        }
        benchmark::DoNotOptimize(total);
    }
}

} // namespace

BENCHMARK(BM_Baseline_Report)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Npf_Report)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XArticle_Report)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortableText_Report)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
