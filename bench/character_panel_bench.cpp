// The character panel opened cold: the first panel of a process, from its creation until its first frame is
// on screen, with the emoji data read, the device check and the catalog load started and the Smileys grid
// drawn. The baseline draws the same grid of the same emoji, in the same font and cell size, as a plain
// GridView over a fixed list of glyphs, also the first of its process: the same pixels without the panel's
// data, models and controls. One process per figure (bench/interleave.py runs them in turns); the panel's
// figure is also held to 100 ms on its own.
//
// The panel opens from a screen that is already shown (the composer's toolbar), so the controls' style, the
// icon font and the text fonts are loaded when it opens. With PELMORA_BENCH_BARE set in the environment
// nothing is shown first and both sides also pay for those: that form is reported beside the other.

#include "characters/emoji_catalog.h"
#include "metric.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace pelmora;

// Creates the item in a shown window and waits for the frame that shows it; the time in milliseconds.
double openCold(QQmlEngine& engine, QQuickWindow& window, const QByteArray& qml)
{
    QElapsedTimer timer;
    timer.start();
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/character_panel_bench.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item)
        return -1;
    item->setParentItem(window.contentItem());
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&swapped] { swapped = true; });
    window.update();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

void run(benchmark::State& state, const QByteArray& qml)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(420, 520);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("no window");
        return;
    }
    if (!qEnvironmentVariableIsSet("PELMORA_BENCH_BARE")) {
        // What the screen the panel opens from shows already: a text field, a tool button, text.
        QQmlComponent screen(&engine);
        screen.setData("import QtQuick\nimport QtQuick.Controls\nimport Pelmora.Widgets\nColumn { TextField {}"
                       " ToolButton { icon: \"close\"; tooltip: \"Close\" } PmText { text: \"Hello\" } }",
            QUrl(QStringLiteral("qrc:/character_panel_bench_screen.qml")));
        auto* shown = qobject_cast<QQuickItem*>(screen.create());
        if (!shown) {
            state.SkipWithError("the screen did not load");
            return;
        }
        shown->setParentItem(window.contentItem());
        (void)window.grabWindow();
        delete shown;
    }
    for (auto _ : state) {
        const double ms = openCold(engine, window, qml);
        if (ms < 0) {
            state.SkipWithError("the QML did not load");
            return;
        }
        state.SetIterationTime(ms / 1000);
        state.counters["open_ms"] = ms;
    }
}

void BM_Panel_OpenCold(benchmark::State& state)
{
    run(state, "import QtQuick\nimport Pelmora.Compose\nEmojiPanel { width: 380; height: 480 }");
}
BENCHMARK(BM_Panel_OpenCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_OpenCold(benchmark::State& state)
{
    // The glyphs the panel's first view shows, known before the clock starts as a fixed list would be.
    QByteArray glyphs = "[";
    for (const EmojiRecord& r : EmojiCatalog::bundled().emojiOf(EmojiCategory::smileysEmotion)) {
        if (EmojiDeviceSupport {}.draws(r))
            glyphs += "\"" + r.glyph.toUtf8() + "\",";
    }
    glyphs += "]";
    run(state,
        "import QtQuick\nItem { width: 380; height: 480\n GridView { anchors.fill: parent; anchors.topMargin: 133;"
        " cellWidth: 42; cellHeight: 44; model: "
            + glyphs
            + "\n delegate: Text { required property var modelData; width: 42; height: 44; text: modelData;"
              " font.family: \"Noto Color Emoji\"; font.pixelSize: 24; horizontalAlignment: Text.AlignHCenter;"
              " verticalAlignment: Text.AlignVCenter } } }");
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
