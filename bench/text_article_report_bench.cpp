// What `ArticleRenderer::report` costs per form for long articles, which validation asks on every change:
// an article of N blocks (a tenth of them media, each its own file) against a baseline that walks the blocks
// once, reading each block's text and media ids and finding each medium in the post's media. The ratio
// should stay flat from 200 to 2,000 to 20,000 blocks: rendering is linear in the article.
#include "article/article_ghost.h"
#include "article/article_npf.h"
#include "article/article_portable_text.h"
#include "article/article_renderer.h"
#include "article/article_x.h"
#include "metric.h"
#include "model/article_document.h"

#include <benchmark/benchmark.h>

#include <QHash>

using namespace pelmora;

namespace {

// An article and the media its image blocks refer to. The blocks hold only media ids, so the two
// are built together and handed to the renderers together; the baseline's lookup gives -1 for an
// id the list lacks.
struct LongArticle {
    ArticleDocument article;
    MediaList media;
};

// Chooses a block's kind from the last digit of its index, so ten blocks in a row hold six
// paragraphs and one each of image, heading, list and code. 200 blocks therefore have 20 images
// and 20 media. Nothing is random: the same count gives the same article.
LongArticle longArticle(qsizetype blocks)
{
    LongArticle out;
    // The index replaces both %1 marks, in the words and in the address, so texts differ from
    // block to block. The ampersand gives the HTML forms a character that HTML escapes.
    const auto spans = [](qsizetype i) {
        return ArticleSpans {
            ArticleSpan { QStringLiteral("Paragraph %1 says something & links https://example.com/%1 ").arg(i) },
            ArticleSpan { QStringLiteral("bold"), { ArticleMark::bold } },
            ArticleSpan { QStringLiteral(" and a link"), {}, QStringLiteral("https://example.org/%1").arg(i) }
        };
    };
    for (qsizetype i = 0; i < blocks; ++i) {
        const QString id = QStringLiteral("b%1").arg(i);
        switch (i % 10) {
        case 3: {
            MediaAttachment photo;
            // Block and medium share the index but not the prefix: block b13 shows medium m13.
            photo.id = QStringLiteral("m%1").arg(i);
            photo.path = photo.id + QStringLiteral(".jpg");
            photo.mimeType = QStringLiteral("image/jpeg");
            out.media.append(photo);
            out.article.blocks.append(
                ArticleImage { id, { photo.id, QStringLiteral("Caption %1").arg(i), QStringLiteral("Alt") } });
            break;
        }
        case 5:
            out.article.blocks.append(ArticleHeading { id, spans(i), 2 });
            break;
        case 7:
            // Two items, the second numbered one higher: block 7 holds texts 7 and 8, so a list
            // carries twice the spans of a paragraph.
            out.article.blocks.append(ArticleList { id, { spans(i), spans(i + 1) }, true, 1 });
            break;
        case 9:
            out.article.blocks.append(
                ArticleCode { id, QStringLiteral("int x = %1;\nreturn x < 2;").arg(i), QStringLiteral("cpp") });
            break;
        default:
            out.article.blocks.append(ArticleParagraph { id, spans(i) });
        }
    }
    out.article.subtitle = QStringLiteral("Subtitle");
    out.article.slug = QStringLiteral("slug");
    return out;
}

// Builds the article of a size on first request and keeps it for the life of the process, so the
// cases share it and repeated calls by the benchmark library do not rebuild it. Use the reference
// before asking for another size: an insertion may grow the hash and move its values. Nothing
// locks the hash, so the cases must stay on one thread.
const LongArticle& articleOf(qsizetype blocks)
{
    static QHash<qsizetype, LongArticle> made;
    if (!made.contains(blocks))
        made.insert(blocks, longArticle(blocks));
    return made[blocks];
}

void reportCase(benchmark::State& state, ArticleFormat format)
{
    // Fetched before the timed loop, so building the article is not part of the figure.
    const LongArticle& a = articleOf(state.range(0));
    const ArticleRenderer renderer;
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.report(a.article, format, std::nullopt, a.media, QStringLiteral("Net")));
    // Counts blocks rather than reports: 50 iterations over 2,000 blocks are 100,000 items, so a
    // linear cost shows as the same items per second at each size.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

void BM_Baseline_Report(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const LongArticle& a = articleOf(state.range(0));
    for (auto _ : state) {
        qsizetype characters = 0;
        // Rebuilt in each iteration, so that the baseline pays for its index too. With 2,000
        // blocks that is 200 insertions and then 200 lookups, which keeps the walk linear where
        // searching the list for each image would not.
        QHash<QString, qsizetype> positions;
        for (qsizetype i = 0; i < a.media.size(); ++i)
            positions.insert(a.media[i].id, i);
        for (const ArticleBlock& block : a.article.blocks) {
            // A block that gives no text adds 0. The positions added below only make the sum
            // depend on the lookups, so the compiler has to do them.
            characters += block.text().value_or(QString()).size();
            for (const ArticleMediaRef& ref : block.mediaRefs())
                characters += positions.value(ref.mediaId, -1);
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Defines and registers one case: the name Ghost becomes BM_Ghost_Report, run at 200, 2,000 and
// 20,000 blocks. The last line has no semicolon, so each use must end with one.
#define PELMORA_REPORT_CASE(Name, format)                                                                              \
    void BM_##Name##_Report(benchmark::State& state)                                                                   \
    {                                                                                                                  \
        pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);                                            \
        reportCase(state, format);                                                                                     \
    }                                                                                                                  \
    BENCHMARK(BM_##Name##_Report)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_Baseline_Report)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
PELMORA_REPORT_CASE(Gutenberg, ArticleFormat::gutenberg);
PELMORA_REPORT_CASE(Ghost, ArticleFormat::ghostHtml);
PELMORA_REPORT_CASE(Micropub, ArticleFormat::micropubHtml);
PELMORA_REPORT_CASE(Handoff, ArticleFormat::handoffHtml);
PELMORA_REPORT_CASE(Devto, ArticleFormat::devtoMarkdown);
PELMORA_REPORT_CASE(Hashnode, ArticleFormat::hashnodeMarkdown);
PELMORA_REPORT_CASE(WriteFreely, ArticleFormat::writeFreelyMarkdown);
PELMORA_REPORT_CASE(Npf, ArticleFormat::tumblrNpf);
PELMORA_REPORT_CASE(XArticle, ArticleFormat::xArticle);
PELMORA_REPORT_CASE(PortableText, ArticleFormat::portableText);

// The full renders of the forms whose report no longer builds the body, for the same articles: the adapters
// publish these, once per publish rather than on every change.
void BM_XArticle_Render(benchmark::State& state)
{
    // There is no baseline render in this file to pair with; both render cases declare Alone where
    // the others declare Time.
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    const LongArticle& a = articleOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderXArticle(
            a.article, ArticleAssets::placeholders(a.media), QStringLiteral("Net"), QStringLiteral("Title")));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PortableText_Render(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    const LongArticle& a = articleOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderPortableText(
            a.article, ArticleAssets::placeholders(a.media), QStringLiteral("k"), QStringLiteral("Net")));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_XArticle_Render)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortableText_Render)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The dispatch itself: the format's renderer called directly (with the same placeholder assets) against the
// same render through `ArticleRenderer::report`. The ratio should be 1: choosing the renderer is one lookup.
void BM_Baseline_GhostDispatch(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const LongArticle& a = articleOf(state.range(0));
    // Placeholders are made anew in each iteration, so their cost counts. Only the report is kept,
    // but the whole form is rendered to get it.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            renderGhostHtml(a.article, ArticleAssets::placeholders(a.media), std::nullopt, QStringLiteral("Net"))
                .report);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Dispatch_GhostDispatch(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    reportCase(state, ArticleFormat::ghostHtml);
}

void BM_Baseline_NpfDispatch(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const LongArticle& a = articleOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            renderNpf(a.article, ArticleAssets::placeholders(a.media), QStringLiteral("Net"), QStringLiteral("Title"))
                .report);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Dispatch_NpfDispatch(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    reportCase(state, ArticleFormat::tumblrNpf);
}

// With 20 blocks the render is short, so a fixed cost of choosing the renderer would weigh more in
// the ratio than with 200.
BENCHMARK(BM_Baseline_GhostDispatch)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dispatch_GhostDispatch)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_NpfDispatch)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dispatch_NpfDispatch)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
