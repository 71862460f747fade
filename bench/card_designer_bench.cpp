// The card designer. SliderEdit: one move of the "Margin" slider in the designer at the 4:5 frame (1080 x
// 1350, the minimal template) until the live preview holds the new picture: the designer stores the value
// by its rule, saves the design (to a settings holder whose save does nothing), builds the preview request,
// the card design view lets it settle, scales it to 720 px, renders it on the CPU (the renderer's workers)
// and decodes the JPEG. The baseline renders the same request, scaled the same, with the same renderer
// called directly and decodes it. One edit per iteration, 20 repetitions; the figure is their median. The
// settle delay of the live preview is 180 ms; with PELMORA_BENCH_SETTLE_MS set the view settles for that
// many milliseconds instead (0 gives the cost of the path without the wait), and both forms are reported.
//   taskset -c 11-14 python3 bench/interleave.py build/bench/bench/card_designer_bench 'BM_Designer_SliderEdit$'
//     'BM_Baseline_SliderEdit$' -- --benchmark_repetitions=20
// OpenCold: the designer sheet opened cold (first in its process) on a stored design until its first frame;
// the baseline opens the same dialog frame with the same title and a static text, also first in its process.
//   taskset -c 11-14 python3 bench/interleave.py build/bench/bench/card_designer_bench 'BM_Designer_OpenCold$'
//     'BM_Baseline_OpenCold$'

#include "media/card_templates.h"
#include "state/card_design_view_state.h"
#include "state/card_designer.h"
#include "state/settings_notifier.h"

#include "metric.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace pelmora;

std::chrono::milliseconds settle()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("PELMORA_BENCH_SETTLE_MS", &ok);
    return std::chrono::milliseconds(ok ? ms : 180);
}

QCoro::Task<QByteArray> render(CardPreviewRequest request)
{
    co_return co_await renderCardPreview(nullptr, std::move(request));
}

CardDesign opening()
{
    return cardTemplates().first().design(CardKind::text);
}

void BM_Designer_SliderEdit(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    CardDesignerOperations ops;
    ops.write = [](std::optional<CardDesign>) -> QCoro::Task<void> { co_return; };
    ops.render = render;
    CardDesigner designer(CardKind::text, CardDesignerScope::defaults, opening(), ops);
    CardDesignViewState view(designer.renderer(), defaultDelay(), settle());
    view.start(*designer.previewRequest());
    while (view.isDrawing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    int edit = 0;
    for (auto _ : state) {
        ++edit;
        QElapsedTimer timer;
        timer.start();
        designer.setNumber(QStringLiteral("margin"), 60 + edit % 100);
        const CardPreviewRequest wanted = *designer.previewRequest();
        view.setRequest(wanted);
        while (!(view.drawn() && *view.drawn() == wanted && !view.isDrawing()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(view.picture().constBits());
    }
}
BENCHMARK(BM_Designer_SliderEdit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_SliderEdit(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    int edit = 0;
    for (auto _ : state) {
        ++edit;
        QElapsedTimer timer;
        timer.start();
        CardDesign design = opening();
        design.margin = 60 + edit % 100;
        const CardPreviewRequest request
            = cardDesignerRequest(design, CardPreviewFrame::portrait, CardPreviewContext {}).scaledToFit();
        const QByteArray jpeg = QCoro::waitFor(render(request));
        const QImage picture = QImage::fromData(jpeg);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_Baseline_SliderEdit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Creates the QML in a shown window, runs `opened` on it and waits for the next frame; milliseconds.
double openCold(QQmlEngine& engine, QQuickWindow& window, const QByteArray& qml, SettingsNotifier& settings)
{
    QElapsedTimer timer;
    timer.start();
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/card_designer_bench.qml")));
    std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
    if (!made)
        return -1;
    made->setProperty("settings", QVariant::fromValue(static_cast<QObject*>(&settings)));
    component.completeCreate();
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item)
        return -1;
    item->setParentItem(window.contentItem());
    QMetaObject::invokeMethod(item, "show");
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&swapped] { swapped = true; });
    window.update();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    made.release()->deleteLater();
    return ms;
}

void runOpen(benchmark::State& state, const QByteArray& qml)
{
    bench::declareMetric(state, bench::Metric::Time);
    AppSettings stored;
    stored.textCardDesign = opening().toJson();
    SettingsNotifier settings(stored, [](AppSettings) -> QCoro::Task<void> { co_return; });
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1100, 950);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        const double ms = openCold(engine, window, qml, settings);
        if (ms < 0) {
            state.SkipWithError("the QML did not load");
            return;
        }
        state.SetIterationTime(ms / 1000);
        state.counters["open_ms"] = ms;
    }
}

void BM_Designer_OpenCold(benchmark::State& state)
{
    runOpen(state,
        "import QtQuick\nimport Pelmora.Compose\nItem { id: root; property var settings\n"
        " function show() { sheet.openFor(\"text\", true) }\n"
        " CardDesignerSheet { id: sheet; settings: root.settings } }");
}
BENCHMARK(BM_Designer_OpenCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_OpenCold(benchmark::State& state)
{
    runOpen(state,
        "import QtQuick\nimport Pelmora.Shell\nimport Pelmora.Widgets\nItem { id: root; property var settings\n"
        " function show() { sheet.open() }\n"
        " ShellDialog { id: sheet; title: \"Design the text card\"; closeButton: true; maximumWidth: 1040;"
        " maximumHeight: 900\n PmText { text: \"What new posts start with. Each post can change it.\" } } }");
}
BENCHMARK(BM_Baseline_OpenCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
