// One keystroke in the compose screen's editor on a long post (10,000 characters of paragraphs with links,
// hashtags, mentions and emoji): the character goes into the editor's document, which relays out the
// line, and the composer recomputes the previews and readiness of 10 selected accounts. The case runs it
// with the entity highlighter on the document; the baseline is the same keystroke without one, so the
// ratio shows what highlighting adds to a keystroke (the goal: a keystroke within a 16 ms frame).
// Insert_* isolates the document: the keystroke alone, with and without the highlighter. WholeText_*
// marks the whole text at once, as the post detail and the previews do, against link detection alone.
//
// Typing_* is the keystroke as the compose screen takes it with 10 and 30 selected accounts in posts of
// 10,000 and 100,000 characters, against the editor alone (BM_Baseline_Typing: the same keystroke in the highlighted
// document, no previews): Before_Typing recomputes every account's preview from the whole text, as the screen did
// before the preview cards; Frame_Typing is what the keystroke now costs within its frame (the editor, the composer,
// the previews and cards in sight, two here); After_Typing adds what follows after the frame (the other
// previews and cards), so it is the whole work of a keystroke. Version_Typing is that whole work for a
// keystroke in one account's own version of the post: only that account's preview is made anew, the
// others' inputs are unchanged. In all of them networks that count alike share their thread splits.
// Whole_Keystroke is After_Typing set against Before_Typing as its baseline: the whole work of a keystroke
// against the old way of doing the same work.
//
// Cards_CardTyping is that whole work with "Turn text-only posts into an image" on, for a text-only post to 30
// accounts of which every third network takes only posts with a picture, so ten networks get a text card:
// the composer, the previews (with the cards' placeholders), the master panel of every network's card with
// its style editor unfolded, and the two cards in sight with their pills (Designed_CardTyping the same with a
// designed card, at 1,000 to 100,000 characters like Cards_CardTyping); LargeWords_CardTyping asks for the
// words at 150%, so that the editor also measures how they fit on the cards once typing pauses (its
// counter fitMs is what that one measurement takes of the main thread, fitDoneMs the time until its fit is
// there, both out of the keystroke).
// WordsFit_Measure is that one measurement alone, uncached, at 1,000 and 10,000 characters; UiThread_FitTrigger
// is what the trigger of that measurement takes of the main thread now that the layout runs on a worker.
// The cards' pictures are drawn afterwards, off the keystroke (card_preview_bench measures that). Its
// baseline, BM_Baseline_CardTyping, is the same keystroke on the same accounts with the setting off (the
// goal: the whole work within 8 ms).
//
// Pin the run to two cores to see a small machine: taskset -c 2,3 bench/run editor_keystroke_bench
#include "composer_bench_setup.h"
#include "metric.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "text/url_detector.h"
#include "ui/compose/entity_highlighter.h"
#include "ui/compose/preview_pane.h"
#include "ui/compose/rich_text.h"
#include "ui/compose/text_card_panels.h"
#include "ui/compose/text_card_style_editor.h"
#include "util/json.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace pelmora;
using namespace pelmora::bench;

namespace {

// Paragraphs as people write long posts: sentences, a link or two, tags, mentions, emoji, some lines
// of other scripts; cut at exactly `length` UTF-16 units, between words.
QString longPost(qsizetype length = 10'000)
{
    const QStringList paragraphs = {
        QStringLiteral("Morning light over the harbour, ferries leaving one by one. Café au lait and a croissant! "
                       "The first draft of the week's notes is up at https://example.com/notes/week-50 — read it and "
                       "tell me what you think? \U0001F305\U0001F3FD #harbour #morning"),
        QStringLiteral("Thanks to @marta@mastodon.social and @jonas for the photos; the full set is on "
                       "photos.example.org/harbour/2026 and the map at https://maps.example.net/?q=pier+7#view. "
                       "東京の朝は静かです。 \U0001F1EF\U0001F1F5 #東京 #travel2026"),
        QStringLiteral(
            "Second thought: the tide was low, the gulls were loud, and the market opened early. Three "
            "stalls sold nothing but lemons \U0001F34B\U0001F34B\U0001F34B, one sold only bread. C# and &#38; "
            "stay plain, as does anna@example.com and #2024. \U0001F468\u200D\U0001F469\u200D\U0001F467"),
        QStringLiteral(
            "If you want to come along next week, write to @harbour.walks or reply here. We meet at the "
            "pier at seven, rain or shine \u2614\uFE0F, and end at the café by the lighthouse. #walks #coast"),
    };
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += paragraphs[i % paragraphs.size()];
    }
    const qsizetype cut = text.lastIndexOf(u' ', length);
    text.truncate(cut);
    while (text.size() < length)
        text += u'.';
    return text;
}

// What the person types, one keystroke at a time: words, a tag, a mention, a link and an emoji forming.
const QStringList& keystrokes()
{
    static const QStringList keys = [] {
        QStringList out;
        for (QChar c : QStringLiteral(" and then #tides with @marta, see tide.example.com/x"))
            out.append(QString(c));
        out.append(QStringLiteral("\U0001F30A"));
        return out;
    }();
    return keys;
}

struct Editor {
    QTextDocument document;
    std::unique_ptr<EntityHighlighter> highlighter;
    QTextCursor cursor;
    int typedSince = 0;
    int typingFrom = 0;

    explicit Editor(bool highlighted, qsizetype length = 10'000)
    {
        document.setPlainText(longPost(length));
        // a text field lays its document out; this makes every change relay out its line
        document.documentLayout();
        document.setTextWidth(560);
        if (highlighted) {
            highlighter = std::make_unique<EntityHighlighter>();
            highlighter->setDocument(&document);
            // the first highlighting runs from the event loop; until it has, typing is not highlighted
            QCoreApplication::processEvents();
        }
        // typing at the end of a paragraph in the middle of the post
        cursor = QTextCursor(document.findBlockByNumber(document.blockCount() / 2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        typingFrom = cursor.position();
    }

    void keystroke(benchmark::State& run)
    {
        cursor.insertText(keystrokes()[typedSince % keystrokes().size()]);
        if (++typedSince == 400) {
            // back to where typing began, out of the measurement, so that every keystroke meets a line of
            // about the same length
            run.PauseTiming();
            cursor.setPosition(typingFrom, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            typedSince = 0;
            run.ResumeTiming();
        }
    }
};

const DateTime benchNow = DateTime::utc(2026, 3, 1, 12);

void keystrokeWithPreviews(benchmark::State& run, bool highlighted)
{
    Setup s = composerSetup(10);
    Editor editor(highlighted);
    for (auto _ : run) {
        editor.keystroke(run);
        ComposerState typed = s.state;
        typed.text = editor.document.toPlainText();
        const auto shown = composerPreviews({ typed, s.accounts, *s.registry, s.settings, benchNow, false, true });
        benchmark::DoNotOptimize(composerReadiness(shown));
    }
    run.counters["characters"] = double(editor.document.characterCount());
    run.counters["formats"] = double(editor.cursor.block().layout()->formats().size());
}

void keystrokeAlone(benchmark::State& run, bool highlighted, qsizetype length = 10'000)
{
    Editor editor(highlighted, length);
    for (auto _ : run)
        editor.keystroke(run);
    // the highlighted case shows the formats of the line typed in, proof that typing was highlighted
    run.counters["formats"] = double(editor.cursor.block().layout()->formats().size());
}

// The compose screen over the benchmark's accounts: the composer, its previews and the preview pane with
// its first two cards in sight.
struct Screen {
    Setup s;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    std::unique_ptr<PreviewPaneState> pane;

    explicit Screen(int accounts, const QString& text, bool textCards = false)
        : s(composerSetup(accounts, textCards ? 3 : 0))
    {
        ComposerSources sources;
        sources.settings = [this] { return s.settings; };
        sources.accounts = [this] { return s.accounts; };
        sources.registry = s.registry;
        sources.posts = [] { return std::optional<QList<PostPtr>> {}; };
        sources.updateSettings = [this](SettingsNotifier::Change change) { s.settings = change(s.settings); };
        composer = std::make_unique<ComposerNotifier>(sources);
        ComposerState start = s.state;
        start.text = text;
        composer->setState(start);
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
    }
};

// The text cards of the compose screen over a Screen: the master panel with its unfolded style editor and
// the cards of the first two accounts that get one.
struct CardPanels {
    TextCardPreviewState master;
    TextCardStyleEditorState editor;
    std::vector<std::unique_ptr<TextCardPreviewState>> inSight;

    explicit CardPanels(Screen& screen)
    {
        master.setComposer(screen.composer.get());
        master.setPreviews(screen.previews.get());
        editor.setKeyPrefix(QStringLiteral("text-card-master-style"));
        editor.setSource(&master);
        if (!editor.expanded())
            editor.toggleExpanded();
        for (const auto& p : screen.previews->previews()) {
            if (inSight.size() == 2)
                break;
            if (!textCardOf(p.variant.mediaOfPart(0)))
                continue;
            auto card = std::make_unique<TextCardPreviewState>();
            card->setComposer(screen.composer.get());
            card->setPreviews(screen.previews.get());
            card->setAccountId(p.account.id);
            inSight.push_back(std::move(card));
        }
    }
};

// Runs the event loop until the editor's measurement, running or waiting, has ended.
void waitForFit(TextCardStyleEditorState& editor)
{
    while (editor.fitMeasuring()) {
        QEventLoop loop;
        QObject::connect(&editor, &TextCardStyleEditorState::fitMeasured, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// A designed text card, as the card designer makes one: a gradient with dots and grain, the words and
// the handle as blocks.
Json designedCard()
{
    return Json::object({ { "kind", "text" },
        { "background",
            Json::object({ { "kind", "linear" }, { "colors", Json::array({ 0xFF1B3A6B, 0xFF7D00FF }) }, { "angle", 30 },
                { "pattern", "dots" }, { "grain", 0.2 }, { "vignette", 0.3 } }) },
        { "blocks",
            Json::array({ Json::object({ { "role", "postText" }, { "anchor", "center" } }),
                Json::object({ { "role", "handle" }, { "anchor", "bottomLeft" } }) }) } });
}

void cardTyping(
    benchmark::State& run, bool textCards, double wordsSize = 1.0, bool designed = false, bool inFrame = false)
{
    const int accounts = int(run.range(0));
    Editor editor(true, run.range(1));
    Screen screen(accounts, editor.document.toPlainText(), textCards);
    // A text-only post: no photos.
    ComposerState start = screen.composer->state();
    start.media.clear();
    start.textCardStyle.textSize = wordsSize;
    if (designed)
        start.textCardDesign = designedCard();
    screen.s.settings.textCards = textCards;
    screen.composer->setState(start);
    screen.previews->finishPending();
    CardPanels panels(screen);
    for (auto _ : run) {
        editor.keystroke(run);
        screen.composer->setText(editor.document.toPlainText());
        // In the frame: what is left for after it (the previews out of sight, the cards' pictures) is not timed.
        if (inFrame)
            run.PauseTiming();
        screen.previews->finishPending();
        if (inFrame)
            run.ResumeTiming();
    }
    run.counters["cards"] = double(cardsByNetwork(screen.previews->previews()).size());
    run.counters["master"] = panels.master.shown() ? 1 : 0;
    run.counters["fitWaits"] = panels.editor.fitPending() ? 1 : 0;
    if (panels.editor.fitPending()) {
        // What the editor does once typing pauses: one measurement of every card, for words not yet measured.
        // fitMs is what it takes of the main thread, fitDoneMs the time until the fit is there.
        screen.composer->setText(editor.document.toPlainText() + QStringLiteral(" and"));
        screen.previews->finishPending();
        QElapsedTimer clock;
        clock.start();
        panels.editor.measureFit();
        run.counters["fitMs"] = double(clock.nsecsElapsed()) / 1e6;
        waitForFit(panels.editor);
        run.counters["fitDoneMs"] = double(clock.nsecsElapsed()) / 1e6;
    }
}

// One trigger of the style editor's measurement once typing pauses, as the main thread feels it, at 1,000
// and 10,000 characters (emoji among them) on 30 accounts' cards, words at 150%: the editor takes the cards
// and hands their layout to a worker (UiThread_FitTrigger), against the same measurement made within the
// trigger, as the editor made it before (BM_Baseline_FitTrigger). Each turn measures words not measured
// before (one more character), so that no kept fit answers; the wait for the worker is out of the timing.
void fitTrigger(benchmark::State& run, bool onWorker)
{
    const int accounts = int(run.range(0));
    Editor editor(true, run.range(1));
    Screen screen(accounts, editor.document.toPlainText(), true);
    ComposerState start = screen.composer->state();
    start.media.clear();
    start.textCardStyle.textSize = 1.5;
    screen.s.settings.textCards = true;
    screen.composer->setState(start);
    screen.previews->finishPending();
    CardPanels panels(screen);
    // Only the benchmark starts measurements.
    panels.editor.setFitDelay(std::chrono::hours(1));
    const QString words = editor.document.toPlainText();
    // Never the same words twice in a process, whichever case ran before.
    static int turn = 0;
    for (auto _ : run) {
        run.PauseTiming();
        screen.composer->setText(words + u' ' + QString::number(turn++));
        screen.previews->finishPending();
        run.ResumeTiming();
        if (onWorker) {
            panels.editor.measureFit();
            run.PauseTiming();
            waitForFit(panels.editor);
            run.ResumeTiming();
        } else {
            const ComposerState& now = screen.composer->state();
            benchmark::DoNotOptimize(wordsFitOf(
                previewPostOf(now, benchNow), cardsByNetwork(screen.previews->previews()), now.textCardStyle));
        }
    }
    run.counters["cards"] = double(cardsByNetwork(screen.previews->previews()).size());
    run.counters["fitShown"] = onWorker ? (panels.editor.fit() ? 1 : 0) : 1;
}

// The one measurement of how the words fit every card that the style editor makes once typing pauses
// (words at 150%), without the cache in front of it: the cost the editor must keep off the window.
void wordsFit(benchmark::State& run)
{
    const int accounts = int(run.range(0));
    Editor editor(true, run.range(1));
    Screen screen(accounts, editor.document.toPlainText(), true);
    ComposerState start = screen.composer->state();
    start.media.clear();
    start.textCardStyle.textSize = 1.5;
    screen.s.settings.textCards = true;
    screen.composer->setState(start);
    screen.previews->finishPending();
    // The master panel's cards: one per network.
    const QList<CardPair> cards = cardsByNetwork(screen.previews->previews());
    const Post post = previewPostOf(screen.composer->state(), benchNow);
    for (auto _ : run)
        benchmark::DoNotOptimize(measureWordsFit(post, cards, start.textCardStyle));
    run.counters["cards"] = double(cards.size());
}

enum class Measured { before, frame, after, version };

void typing(benchmark::State& run, Measured measured)
{
    const int accounts = int(run.range(0));
    Editor editor(true, run.range(1));
    Screen screen(accounts, editor.document.toPlainText());
    for (auto _ : run) {
        editor.keystroke(run);
        if (measured == Measured::before) {
            // Every preview from the whole text on every keystroke.
            ComposerState typed = screen.s.state;
            typed.text = editor.document.toPlainText();
            const auto shown = composerPreviews(
                { typed, screen.s.accounts, *screen.s.registry, screen.s.settings, benchNow, false, true });
            benchmark::DoNotOptimize(composerReadiness(shown));
            continue;
        }
        if (measured == Measured::version)
            screen.composer->setVersionText(screen.s.accounts.first().id, editor.document.toPlainText());
        else
            screen.composer->setText(editor.document.toPlainText());
        if (measured == Measured::frame)
            run.PauseTiming();
        screen.previews->finishPending();
        if (measured == Measured::frame)
            run.ResumeTiming();
    }
    run.counters["cards"] = double(screen.pane->cards()->rowCount());
}

} // namespace

// Accounts, then the post's length in UTF-16 units.
void typingSizes(benchmark::internal::Benchmark* b)
{
    for (const int64_t length : { 10'000, 100'000 })
        for (const int64_t accounts : { 10, 30 })
            b->Args({ accounts, length });
    b->Unit(benchmark::kMicrosecond);
}

void BM_Before_Typing(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    typing(run, Measured::before);
}
BENCHMARK(BM_Before_Typing)->Apply(typingSizes);
void BM_Frame_Typing(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    typing(run, Measured::frame);
}
BENCHMARK(BM_Frame_Typing)->Apply(typingSizes);
void BM_After_Typing(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    typing(run, Measured::after);
}
BENCHMARK(BM_After_Typing)->Apply(typingSizes);
void cardSizes(benchmark::internal::Benchmark* b)
{
    for (const int64_t length : { 1'000, 10'000 })
        b->Args({ 30, length });
    b->Unit(benchmark::kMicrosecond);
}
// The card typing cases also at 100,000 characters.
void cardTypingSizes(benchmark::internal::Benchmark* b)
{
    for (const int64_t length : { 1'000, 10'000, 100'000 })
        b->Args({ 30, length });
    b->Unit(benchmark::kMicrosecond);
}
void BM_Cards_CardTyping(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    cardTyping(run, true);
}
BENCHMARK(BM_Cards_CardTyping)->Apply(cardTypingSizes);
// The same with a designed card (a gradient, a pattern, grain, the words and handle as blocks) on every card.
void BM_Designed_CardTyping(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    cardTyping(run, true, 1.0, true);
}
BENCHMARK(BM_Designed_CardTyping)->Apply(cardTypingSizes);
// The designed card's keystroke within its frame, as Frame_Typing is for the classic post.
void BM_DesignedFrame_CardTyping(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    cardTyping(run, true, 1.0, true, true);
}
BENCHMARK(BM_DesignedFrame_CardTyping)->Apply(cardTypingSizes);
// The same with the words asked at 150%: the style editor measures how they fit on every keystroke.
void BM_LargeWords_CardTyping(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    cardTyping(run, true, 1.5);
}
BENCHMARK(BM_LargeWords_CardTyping)->Apply(cardSizes);
void BM_WordsFit_Measure(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Alone);
    wordsFit(run);
}
BENCHMARK(BM_WordsFit_Measure)->Apply(cardSizes)->Unit(benchmark::kMillisecond);
void BM_UiThread_FitTrigger(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    fitTrigger(run, true);
}
// A fixed count of turns: the untimed wait for each fit is far longer than the trigger.
BENCHMARK(BM_UiThread_FitTrigger)->Apply(cardSizes)->Unit(benchmark::kMillisecond)->Iterations(8);
void BM_Baseline_FitTrigger(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    fitTrigger(run, false);
}
BENCHMARK(BM_Baseline_FitTrigger)->Apply(cardSizes)->Unit(benchmark::kMillisecond)->Iterations(8);
void BM_Baseline_CardTyping(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    cardTyping(run, false);
}
BENCHMARK(BM_Baseline_CardTyping)->Apply(cardTypingSizes);
void BM_Version_Typing(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    typing(run, Measured::version);
}
BENCHMARK(BM_Version_Typing)->Apply(typingSizes);
// The whole work of a keystroke against the old way doing the same: every preview from the whole text.
void BM_Whole_Keystroke(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    typing(run, Measured::after);
}
BENCHMARK(BM_Whole_Keystroke)->Apply(typingSizes);
void BM_Baseline_Keystroke(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    typing(run, Measured::before);
}
BENCHMARK(BM_Baseline_Keystroke)->Apply(typingSizes);
// The editor alone at each size the typing cases run (the accounts do not matter to it).
void BM_Baseline_Typing(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    keystrokeAlone(run, true, run.range(1));
}
BENCHMARK(BM_Baseline_Typing)->Apply(typingSizes);

void BM_Keystroke_TenAccounts(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    keystrokeWithPreviews(run, true);
}
BENCHMARK(BM_Keystroke_TenAccounts)->Unit(benchmark::kMicrosecond);
void BM_Baseline_TenAccounts(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    keystrokeWithPreviews(run, false);
}
BENCHMARK(BM_Baseline_TenAccounts)->Unit(benchmark::kMicrosecond);

void BM_Highlighted_Insert(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    keystrokeAlone(run, true);
}
BENCHMARK(BM_Highlighted_Insert)->Unit(benchmark::kMicrosecond);
void BM_Baseline_Insert(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    keystrokeAlone(run, false);
}
BENCHMARK(BM_Baseline_Insert)->Unit(benchmark::kMicrosecond);

void BM_Spans_WholeText(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    const QString text = longPost();
    const HighlightColors colors { QColor(0x2B, 0x7F, 0xFF), QColor(0xE0, 0x4F, 0x8C) };
    for (auto _ : run)
        benchmark::DoNotOptimize(highlightSpans(text, QTextCharFormat(), colors));
}
BENCHMARK(BM_Spans_WholeText)->Unit(benchmark::kMicrosecond);
void BM_Baseline_WholeText(benchmark::State& run)
{
    pelmora::bench::declareMetric(run, pelmora::bench::Metric::Time);
    const QString text = longPost();
    for (auto _ : run)
        benchmark::DoNotOptimize(UrlDetector::findSpans(text));
}
BENCHMARK(BM_Baseline_WholeText)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // the document lays text out with real fonts, which needs an application but no display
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
