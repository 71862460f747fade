// The frames of the user-interface thread while a document is imported through the import dialog: the
// compose screen's DocumentImportDialog, open in a window over the application's own import (the state
// object the screen uses, reading through the PDF engine and the readers' workers), from the moment the
// file is picked until the dialog shows the parts it cut and half a second after. A spinner turns in the
// window all the while, so that a frame is due every 16 ms; what counts is how long the thread took between
// two frames (frameSwapped), and, beside it, how late a 10 ms heartbeat timer of the thread came. The goal
// is no frame over 50 ms: its figure is the count of gaps over 50 ms and the longest gap, a bound and not a
// ratio. Idle is the same window with the dialog open and nothing read for as long, the machine's own
// gaps. Files: the 200-page text PDF of pdf_import_bench (reportlab) and the 2 MB EPUB of
// document_import_bench (pandoc).
//   taskset -c 11-14 build/bench/bench/import_frames_bench

#include "document_book.h"
#include "documents/pdf_reader.h"
#include "metric.h"
#include "state/document_thread_import.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace pelmora;

QString textPdf()
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text-200.pdf"));
    if (QFile::exists(path))
        return path;
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(PELMORA_PDF_MAKER), QStringLiteral("text"), QStringLiteral("200"), path });
    if (!maker.waitForFinished(-1) || maker.exitCode() != 0)
        qFatal("reportlab could not make the PDF: %s", maker.readAllStandardError().constData());
    return path;
}

struct Gaps {
    int count = 0;
    int over50 = 0;
    double longestMs = 0;

    void add(double ms)
    {
        ++count;
        over50 += ms > 50 ? 1 : 0;
        longestMs = std::max(longestMs, ms);
    }
};

struct Watch {
    Gaps frames;
    Gaps heartbeats;
    double seconds = 0;
    int parts = 0;
};

// Opens the dialog on `import` in `window`, runs `start`, and watches the thread's frames and heartbeats
// until `done` holds and half a second after it.
template<typename Start, typename Done>
Watch watch(QQmlEngine& engine, QQuickWindow& window, DocumentThreadImport& import, Start start, Done done)
{
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Pelmora.Compose\nItem {\n id: root; property var importer\n"
        " anchors.fill: parent\n function show() { dialog.open() }\n"
        " Rectangle { width: 40; height: 40; color: \"steelblue\"\n"
        "  RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }\n"
        " DocumentImportDialog { id: dialog; importer: root.importer } }",
        QUrl(QStringLiteral("qrc:/import_frames_bench.qml")));
    std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
    if (!made)
        qFatal("the dialog did not load: %s", qPrintable(component.errorString()));
    made->setProperty("importer", QVariant::fromValue(static_cast<QObject*>(&import)));
    component.completeCreate();
    auto* item = qobject_cast<QQuickItem*>(made.get());
    item->setParentItem(window.contentItem());
    QMetaObject::invokeMethod(item, "show");
    // The dialog's first frame is not the import's.
    bool shown = false;
    const QMetaObject::Connection first
        = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&shown] { shown = true; });
    while (!shown)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(first);

    Watch seen;
    QElapsedTimer clock;
    clock.start();
    qint64 lastFrame = 0;
    qint64 lastBeat = 0;
    const QMetaObject::Connection frames = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        seen.frames.add(double(now - lastFrame) / 1e6);
        lastFrame = now;
    });
    QTimer heartbeat;
    heartbeat.setInterval(10);
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [&] {
        const qint64 now = clock.nsecsElapsed();
        seen.heartbeats.add(double(now - lastBeat) / 1e6);
        lastBeat = now;
    });
    heartbeat.start();
    start();
    qint64 doneAt = -1;
    while (doneAt < 0 || clock.nsecsElapsed() - doneAt < 500'000'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (doneAt < 0 && done()) {
            doneAt = clock.nsecsElapsed();
            seen.seconds = double(doneAt) / 1e9;
        }
    }
    heartbeat.stop();
    QObject::disconnect(frames);
    seen.parts = int(import.parts().size());
    import.cancel();
    made.reset();
    QCoreApplication::processEvents();
    return seen;
}

struct Window {
    QQmlEngine engine;
    QQuickWindow window;

    Window()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(900, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("no window");
    }
};

void report(benchmark::State& state, const char* name, const Watch& seen)
{
    state.counters["frames"] = seen.frames.count;
    state.counters["frames_over_50ms"] = seen.frames.over50;
    state.counters["longest_frame_ms"] = seen.frames.longestMs;
    state.counters["heartbeats_late_over_50ms"] = seen.heartbeats.over50;
    state.counters["longest_heartbeat_ms"] = seen.heartbeats.longestMs;
    state.counters["import_s"] = seen.seconds;
    state.counters["parts"] = seen.parts;
    std::printf("%s: %d frames, %d over 50 ms, longest %.1f ms; heartbeats %d over 50 ms, longest %.1f ms; "
                "read in %.2f s, %d parts\n",
        name, seen.frames.count, seen.frames.over50, seen.frames.longestMs, seen.heartbeats.over50,
        seen.heartbeats.longestMs, seen.seconds, seen.parts);
    std::fflush(stdout);
    bench::declareMetric(state, bench::Metric::Alone);
}

PdfDocumentReader pdfReader()
{
    return [](QByteArray bytes, DocumentProgress progress) { return readPdf(std::move(bytes), std::move(progress)); };
}

void importFile(benchmark::State& state, const char* name, const QString& path)
{
    Window shown;
    DocumentThreadImport import(nullptr, nullptr, pdfReader());
    Watch seen;
    for (auto _ : state) {
        seen = watch(
            shown.engine, shown.window, import, [&] { import.open(path, 500); }, [&] { return !import.reading(); });
    }
    if (!import.error().isEmpty())
        state.SkipWithError(qPrintable(import.error()));
    report(state, name, seen);
}

void BM_ImportFrames_Pdf200Pages(benchmark::State& state)
{
    importFile(state, "200-page PDF", textPdf());
}
BENCHMARK(BM_ImportFrames_Pdf200Pages)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_ImportFrames_Epub2MB(benchmark::State& state)
{
    importFile(state, "2 MB EPUB", bench::book().path);
}
BENCHMARK(BM_ImportFrames_Epub2MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_ImportFrames_Idle(benchmark::State& state)
{
    Window shown;
    DocumentThreadImport import(nullptr, nullptr, pdfReader());
    Watch seen;
    for (auto _ : state) {
        QElapsedTimer idle;
        seen = watch(
            shown.engine, shown.window, import, [&] { idle.start(); },
            [&] { return idle.isValid() && idle.elapsed() >= 2000; });
    }
    report(state, "idle", seen);
}
BENCHMARK(BM_ImportFrames_Idle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
