// One keystroke in the article editor, in a paragraph in the middle of an article of 200 blocks (paragraphs
// with marks and links, headings, lists, quotes, code), with 10 selected accounts on networks that take
// articles. Mirrors editor_keystroke_bench's Typing cases:
// Frame_ArticleTyping is what the keystroke costs within its frame: the character goes into the block's
// field (a text document that relays out its line), the field's text goes to the editor's operations,
// which read it back into the block, hand the new article to the composer (which derives the plain post
// from it) and bring the editor's rows in step; the previews' work waits for after the frame.
// After_ArticleTyping adds that work (every account's preview of the post made from the article), so it is
// the whole work of a keystroke. BM_Baseline_ArticleTyping is the editor alone: the same keystroke in the
// same field, nothing else (the goal: in the frame within 4 ms, the whole work within 8 ms, medians of
// 200 keystrokes). Each case also counts its own median of its 200 keystrokes (keystrokeMedianUs).
//
// Pin the run off the cores other work uses: taskset -c 11-14 bench/run editor_article_keystroke_bench
#include "composer_bench_setup.h"
#include "metric.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "ui/compose/article_editor_state.h"
#include "ui/compose/preview_pane.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace pelmora;
using namespace pelmora::bench;

namespace {

const DateTime benchNow = DateTime::utc(2026, 3, 1, 12);
constexpr int keystrokeCount = 200;

// An article as long articles are written: a heading every ten blocks, lists, quotes and code among
// paragraphs (their words are written in below).
ArticleDocument longArticle(int blocks)
{
    ArticleDocument article;
    for (int i = 0; i < blocks; ++i) {
        const QString id = QStringLiteral("b%1").arg(i);
        switch (i % 10) {
        case 0:
            article.blocks.append(
                ArticleHeading { id, { ArticleSpan { QStringLiteral("Part %1 of the walk").arg(i / 10) } }, 2 });
            break;
        case 4:
            article.blocks.append(ArticleList { id,
                { { ArticleSpan { QStringLiteral("the pier") } }, { ArticleSpan { QStringLiteral("the market") } },
                    { ArticleSpan { QStringLiteral("the lighthouse"), { ArticleMark::bold } } } } });
            break;
        case 6:
            article.blocks.append(ArticleQuote {
                id, { ArticleSpan { QStringLiteral("The sea is calm tonight.") } }, QStringLiteral("Arnold") });
            break;
        case 8:
            article.blocks.append(
                ArticleCode { id, QStringLiteral("for tide in tides:\n    print(tide)"), QStringLiteral("python") });
            break;
        default:
            article.blocks.append(ArticleParagraph { id });
            break;
        }
    }
    return article;
}

struct Article {
    Setup s = composerSetup(10);
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    std::unique_ptr<PreviewPaneState> pane;
    ArticleEditorState editor;
    QString typedId;

    Article()
    {
        // Every network takes articles, in the formats the blogs use.
        const ArticleFormat formats[]
            = { ArticleFormat::gutenberg, ArticleFormat::ghostHtml, ArticleFormat::portableText,
                  ArticleFormat::devtoMarkdown, ArticleFormat::tumblrNpf, ArticleFormat::micropubHtml };
        int n = 0;
        for (const auto& adapter : s.registry->all())
            if (auto* test = dynamic_cast<testing::TestAdapter*>(adapter.get()))
                test->desc.articleFormat = formats[n++ % std::size(formats)];
        ComposerSources sources;
        sources.settings = [this] { return s.settings; };
        sources.accounts = [this] { return s.accounts; };
        sources.registry = s.registry;
        sources.posts = [] { return std::optional<QList<PostPtr>> {}; };
        sources.updateSettings = [this](SettingsNotifier::Change change) { s.settings = change(s.settings); };
        composer = std::make_unique<ComposerNotifier>(sources);
        composer->setState(s.state);
        composer->selectAccounts(s.state.selected);
        ComposerPreviewSources previewSources;
        previewSources.accounts = [this] { return s.accounts; };
        previewSources.registry = s.registry;
        previewSources.settings = [this] { return s.settings; };
        previewSources.mediaHost = [] { return true; };
        previewSources.clock = [] { return benchNow; };
        previews = std::make_unique<ComposerPreviewsNotifier>(composer.get(), previewSources);
        PreviewPaneSeams seams;
        seams.composer = [this] { return composer.get(); };
        seams.previews = [this] { return previews.get(); };
        seams.settings = [this] { return s.settings; };
        seams.anyAccount = [] { return true; };
        seams.colors = [] { return HighlightColors { QColor(0x2B, 0x7F, 0xFF), QColor(0xE0, 0x4F, 0x8C) }; };
        pane = std::make_unique<PreviewPaneState>(seams);
        pane->setRowsInSight(0, 1);

        composer->enterArticleMode();
        ArticleDocument article = longArticle(200);
        const QStringList sentences = {
            QStringLiteral(
                "Morning light over the harbour, ferries leaving one by one, **café au lait** and a croissant. "),
            QStringLiteral(
                "The first draft of the week's notes is up at [the notes](https://example.com/notes/week-50), "
                "read it and tell me what you *think*? \U0001F305 "),
            QStringLiteral("Three stalls sold nothing but lemons \U0001F34B, one sold only bread; `C#` stays plain. "
                           "東京の朝は静かです。"),
        };
        for (ArticleBlock& block : article.blocks)
            if (block.type() == ArticleBlockType::paragraph)
                block = articleBlockWithMarkup(block, sentences.join(QString()));
        composer->setArticle(article);
        editor.setComposer(composer.get());
        previews->finishPending();
        typedId = article.blocks[101].id();
        editor.activated(typedId);
    }
};

// The block's field: its markup in a text document laid out at the column's width, the caret at its end.
struct Field {
    QTextDocument document;
    QTextCursor cursor;
    int from = 0;
    int typed = 0;

    explicit Field(const QString& markup)
    {
        document.setPlainText(markup);
        document.documentLayout();
        document.setTextWidth(560);
        cursor = QTextCursor(&document);
        cursor.movePosition(QTextCursor::End);
        from = cursor.position();
    }
    void keystroke()
    {
        static const QString keys = QStringLiteral(" and then the tide came in, slowly");
        cursor.insertText(QString(keys[typed++ % keys.size()]));
    }
    // Back to where typing began, so that every keystroke meets a paragraph of about the same length.
    void rewind()
    {
        cursor.setPosition(from);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        typed = 0;
    }
};

enum class Measured { alone, frame, whole };

void articleTyping(benchmark::State& run, Measured measured)
{
    declareMetric(run, Metric::Time);
    Article article;
    Field field(*articleBlockMarkup(*article.composer->state().article->blockById(article.typedId)));
    std::vector<double> times;
    times.reserve(keystrokeCount);
    QElapsedTimer clock;
    for (auto _ : run) {
        clock.start();
        field.keystroke();
        if (measured != Measured::alone)
            article.editor.typed(article.typedId, field.document.toPlainText(), field.cursor.position());
        qint64 spent = clock.nsecsElapsed();
        if (measured == Measured::frame)
            run.PauseTiming();
        clock.start();
        if (measured != Measured::alone)
            article.previews->finishPending();
        if (measured == Measured::whole)
            spent += clock.nsecsElapsed();
        if (measured == Measured::frame)
            run.ResumeTiming();
        times.push_back(double(spent) / 1e3);
        if (times.size() % keystrokeCount == 0) {
            run.PauseTiming();
            field.rewind();
            if (measured != Measured::alone) {
                article.editor.typed(article.typedId, field.document.toPlainText(), field.cursor.position());
                article.previews->finishPending();
            }
            run.ResumeTiming();
        }
    }
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    run.counters["keystrokeMedianUs"] = times.empty() ? 0 : times[times.size() / 2];
    run.counters["blocks"] = double(article.editor.rows()->count());
    run.counters["cards"] = double(article.pane->cards()->rowCount());
    const ArticleBlock* typed = article.composer->state().article->blockById(article.typedId);
    run.counters["typedInArticle"] = typed && articleBlockMarkup(*typed) == field.document.toPlainText() ? 1 : 0;
}

} // namespace

void BM_Baseline_ArticleTyping(benchmark::State& run)
{
    articleTyping(run, Measured::alone);
}
BENCHMARK(BM_Baseline_ArticleTyping)->Iterations(keystrokeCount)->Unit(benchmark::kMicrosecond);
void BM_Frame_ArticleTyping(benchmark::State& run)
{
    articleTyping(run, Measured::frame);
}
BENCHMARK(BM_Frame_ArticleTyping)->Iterations(keystrokeCount)->Unit(benchmark::kMicrosecond);
void BM_After_ArticleTyping(benchmark::State& run)
{
    articleTyping(run, Measured::whole);
}
BENCHMARK(BM_After_ArticleTyping)->Iterations(keystrokeCount)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // the field lays text out with real fonts, which needs an application but no display
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
