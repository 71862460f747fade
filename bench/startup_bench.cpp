// The application's start to its first frame, and the demo switch to the new shell's first frame, against an
// empty QML window in the same harness.
//
// Library: the same starts over a data folder holding 0 / 200 / 2,000 / 20,000 stored posts (seeded_library.h:
// history kept, drafts, a queue), the time to the first frame, the time to the first page and the resident
// memory at the first frame. Run the sizes side by side, their repetitions shuffled together:
//   bench/run startup_bench --benchmark_filter='FirstFrame|FirstPage|StartMemory'
//   --benchmark_enable_random_interleaving=true
//
// Start: the application's state is process-wide (AppState and the workspace it holds), and a second start
// in the same process would place a new workspace over one that nothing disposes. So every start is a
// process of its own (startup_probe) over a fresh data folder. Its clock is the bench's reading of the
// monotonic clock just before the process starts: the launch, Qt's start and the App library's loading
// count, as a person waits for them; the teardown does not. FirstFrame ends at the window's first frame,
// FirstPage at the first frame that shows a page (the shell builds it after its first frame: the person's
// wait); the empty window has no page, so its first page is its first frame. The QML disk cache is kept
// from one start to the next, as on a person's machine, in a folder of the bench's own.
//
// Memory: each process (startup_probe) reports its resident set at the first frame, after one switch of the
// workspace and after 20, against an empty window whose content is swapped as often.
//
// Switch: one application started once in this process (through the App library's entry point, over a
// fresh data folder) switches to the demo workspace and back, as a person does; each case times one way
// and takes the other untimed. The baseline swaps a Loader's content in an empty window.

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLibrary>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "baseline_windows.h"
#include "main/app_entry.h"
#include "platform/host_channels.h"
#include "seeded_library.h"

namespace {

// Runs the probe once over a fresh data folder holding `posts` stored posts with these arguments; answers
// what it printed, or nothing with `error`.
std::optional<QByteArray> runProbe(
    QStringList arguments, int limitMs, std::string& error, int posts = 0, bool fromProcessStart = false)
{
    QTemporaryDir home;
    if (posts > 0 && !pelmora::bench::seedLibrary(home.filePath(QStringLiteral("pelmora")), posts)) {
        error = "could not seed the data folder";
        return std::nullopt;
    }
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    // The probe ends without tearing the application down, so what it puts in the temporary folder (the demo
    // workspace's) goes into the run's own folder, removed with it.
    environment.insert(QStringLiteral("TMPDIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    if (fromProcessStart) {
        // The last thing before the start: the probe counts from this reading.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        arguments << QStringLiteral("since")
                  << QString::number(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    }
    probe.start(QStringLiteral(PELMORA_STARTUP_PROBE), arguments);
    if (!probe.waitForFinished(limitMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        probe.kill();
        probe.waitForFinished();
        error = "startup_probe " + arguments.join(u' ').toStdString()
            + " failed: " + probe.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return probe.readAllStandardOutput();
}

// Runs the probe once; answers its figure (microseconds, or KiB with "memory"), or -1 with `error`.
qint64 probeOnce(const char* mode, std::string& error, int posts = 0, bool memory = false)
{
    QStringList arguments { QString::fromLatin1(mode) };
    if (memory)
        arguments.append(QStringLiteral("memory"));
    const std::optional<QByteArray> printed = runProbe(arguments, 180000, error, posts);
    if (!printed)
        return -1;
    bool ok = false;
    const qint64 micros = printed->trimmed().toLongLong(&ok);
    if (!ok) {
        error = "startup_probe printed no figure";
        return -1;
    }
    return micros;
}

// One start from the moment before its process starts: the microseconds to the first frame and to the first
// page, or nothing with `error`.
std::optional<std::pair<qint64, qint64>> startTimes(const char* mode, std::string& error, int posts)
{
    const std::optional<QByteArray> printed = runProbe({ QString::fromLatin1(mode) }, 180000, error, posts, true);
    if (!printed)
        return std::nullopt;
    const QList<QByteArray> figures = printed->simplified().split(' ');
    bool frameOk = false;
    bool pageOk = false;
    const qint64 frame = figures.size() == 2 ? figures.at(0).toLongLong(&frameOk) : -1;
    const qint64 page = figures.size() == 2 ? figures.at(1).toLongLong(&pageOk) : -1;
    if (!frameOk || !pageOk || frame <= 0 || page < frame) {
        error = "startup_probe printed no figures";
        return std::nullopt;
    }
    return std::pair { frame, page };
}

// A start as people see it after the first: one untimed start first fills the QML disk cache. Times the
// first frame, or with `page` the first page.
void startUntil(benchmark::State& state, const char* mode, int posts, bool page)
{
    std::string error;
    if (!startTimes(mode, error, 0)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const std::optional<std::pair<qint64, qint64>> times = startTimes(mode, error, posts);
        if (!times) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(double(page ? times->second : times->first) / 1e6);
    }
}

// The argument is the number of stored posts.
void BM_App_FirstFrame(benchmark::State& state)
{
    startUntil(state, "app", int(state.range(0)), false);
}

void BM_Baseline_FirstFrame(benchmark::State& state)
{
    startUntil(state, "empty", 0, false);
}

void BM_App_FirstPage(benchmark::State& state)
{
    startUntil(state, "app", int(state.range(0)), true);
}

void BM_Baseline_FirstPage(benchmark::State& state)
{
    startUntil(state, "empty", 0, true);
}

// The resident memory at the first frame of one start over `posts` stored posts (counter in MiB); the time
// is the probe's run.
void startMemory(benchmark::State& state, const char* mode, int posts)
{
    double total = 0;
    for (auto _ : state) {
        std::string error;
        const qint64 kib = probeOnce(mode, error, posts, true);
        if (kib < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        total += double(kib) / 1024.0;
    }
    state.counters["rss_first_frame_MiB"] = total / double(state.iterations());
}

void BM_App_StartMemory(benchmark::State& state)
{
    startMemory(state, "app", int(state.range(0)));
}

void BM_Baseline_StartMemory(benchmark::State& state)
{
    startMemory(state, "empty", 0);
}

// The resident memory of one process at its first frame, once its first page is shown, after one switch of
// the workspace and after 20 (startup_probe's "switches" mode, over a fresh data folder): the application
// switches the demo workspace on and off, the baseline swaps an empty window's content. Counters in MiB;
// the time is the probe's run.
void switchMemory(benchmark::State& state, const char* mode)
{
    constexpr int switches = 20;
    double start = 0;
    double settled = 0;
    double afterOne = 0;
    double afterAll = 0;
    double peak = 0;
    for (auto _ : state) {
        std::string error;
        const std::optional<QByteArray> printed = runProbe(
            { QString::fromLatin1(mode), QStringLiteral("switches"), QString::number(switches) }, 600000, error);
        if (!printed) {
            state.SkipWithError(error.c_str());
            return;
        }
        const QList<QByteArray> figures = printed->simplified().split(' ');
        if (figures.size() != 5) {
            state.SkipWithError("startup_probe printed no figures");
            return;
        }
        start += figures.at(0).toDouble() / 1024.0;
        settled += figures.at(1).toDouble() / 1024.0;
        afterOne += figures.at(2).toDouble() / 1024.0;
        afterAll += figures.at(3).toDouble() / 1024.0;
        peak += figures.at(4).toDouble() / 1024.0;
    }
    const double runs = double(state.iterations());
    state.counters["rss_start_MiB"] = start / runs;
    state.counters["rss_first_page_MiB"] = settled / runs;
    state.counters["rss_1_switch_MiB"] = afterOne / runs;
    state.counters["rss_20_switches_MiB"] = afterAll / runs;
    // Against the process's own start: what the switches kept, from the first frame and from the start
    // with its first page shown (the same workspace showing the same page as after the 20th switch).
    state.counters["growth_20_switches_x"] = start > 0 ? afterAll / start : 0;
    state.counters["growth_20_switches_from_page_x"] = settled > 0 ? afterAll / settled : 0;
    // The highest the process reached on the way, against its start.
    state.counters["rss_peak_MiB"] = peak / runs;
    state.counters["peak_20_switches_x"] = start > 0 ? peak / start : 0;
}

void BM_App_SwitchMemory(benchmark::State& state)
{
    switchMemory(state, "app");
}

void BM_Baseline_SwitchMemory(benchmark::State& state)
{
    switchMemory(state, "empty");
}

class NoHostChannels final : public pelmora::HostChannels {
public:
    pelmora::HostChannel* channel(const QString&) override { return nullptr; }
};

// Spins the event loop until `done` holds; false after `limitMs` without it.
template<typename Done> bool spinUntil(Done done, int limitMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The application, started once for the switch cases.
struct RunningApp {
    QQmlApplicationEngine engine;
    NoHostChannels channels;
    QQuickWindow* window = nullptr;
    QObject* appState = nullptr;
    std::string error;
};

RunningApp* runningApp()
{
    static std::unique_ptr<RunningApp> running = [] {
        auto app = std::make_unique<RunningApp>();
        static QLibrary library(QStringLiteral(PELMORA_APP_LIBRARY));
        const auto start
            = library.load() ? reinterpret_cast<PelmoraAppStart>(library.resolve("pelmora_app_start")) : nullptr;
        if (!start || !start(&app->engine, &app->channels)) {
            app->error = "could not start the application";
            return app;
        }
        if (!spinUntil([&app] { return !app->engine.rootObjects().isEmpty(); })) {
            app->error = "the root window never came up";
            return app;
        }
        app->window = qobject_cast<QQuickWindow*>(app->engine.rootObjects().constFirst());
        bool framed = false;
        QObject::connect(
            app->window, &QQuickWindow::frameSwapped, app->window, [&framed] { framed = true; },
            Qt::SingleShotConnection);
        if (!spinUntil([&framed] { return framed; })) {
            app->error = "the root window never showed a frame";
            return app;
        }
        // The state the root window's own bindings read.
        QQmlExpression expression(qmlContext(app->window), app->window, QStringLiteral("AppState"));
        app->appState = expression.evaluate().value<QObject*>();
        if (!app->appState)
            app->error = "the root window sees no AppState";
        return app;
    }();
    return running.get();
}

// Asks for the workspace and answers the nanoseconds until the first frame with the switch done (the new
// shell in place), or -1 with `error`.
qint64 switchOnce(RunningApp& app, bool demo, std::string& error)
{
    bool framed = false;
    QObject* state = app.appState;
    // Frames of the splash while the new workspace builds do not count: only one with the switch done.
    const auto connection
        = QObject::connect(app.window, &QQuickWindow::frameSwapped, app.window, [&framed, state, demo] {
              if (!state->property("switching").toBool() && state->property("demo").toBool() == demo)
                  framed = true;
          });
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(state, "setDemo", Qt::DirectConnection, Q_ARG(bool, demo));
    if (!state->property("switching").toBool() && state->property("demo").toBool() != demo) {
        QObject::disconnect(connection);
        error = "the switch did not begin";
        return -1;
    }
    const bool done = spinUntil([&framed] { return framed; });
    const qint64 nanos = clock.nsecsElapsed();
    QObject::disconnect(connection);
    const QString failure = state->property("switchError").toString();
    if (!done || !failure.isEmpty()) {
        error = failure.isEmpty() ? std::string("no frame after the switch") : failure.toStdString();
        return -1;
    }
    return nanos;
}

void appSwitch(benchmark::State& state, bool demo)
{
    RunningApp* app = runningApp();
    if (!app->error.empty()) {
        state.SkipWithError(app->error.c_str());
        return;
    }
    std::string error;
    // Each iteration starts from the other workspace.
    if (app->appState->property("demo").toBool() == demo && switchOnce(*app, !demo, error) < 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const qint64 nanos = switchOnce(*app, demo, error);
        if (nanos < 0 || switchOnce(*app, !demo, error) < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(double(nanos) / 1e9);
    }
}

void BM_App_DemoOn(benchmark::State& state)
{
    appSwitch(state, true);
}

void BM_App_DemoOff(benchmark::State& state)
{
    appSwitch(state, false);
}

struct EmptyApp {
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
};

EmptyApp* emptyApp()
{
    static std::unique_ptr<EmptyApp> running = [] {
        auto app = std::make_unique<EmptyApp>();
        app->engine.loadData(QByteArray(pelmora::bench::kSwitchingWindow));
        if (app->engine.rootObjects().isEmpty())
            return app;
        app->window = qobject_cast<QQuickWindow*>(app->engine.rootObjects().constFirst());
        bool framed = false;
        QObject::connect(
            app->window, &QQuickWindow::frameSwapped, app->window, [&framed] { framed = true; },
            Qt::SingleShotConnection);
        if (!spinUntil([&framed] { return framed; }))
            app->window = nullptr;
        return app;
    }();
    return running.get();
}

qint64 swapOnce(QQuickWindow* window, bool other)
{
    bool framed = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&framed] { framed = true; });
    QElapsedTimer clock;
    clock.start();
    window->setProperty("other", other);
    const bool done = spinUntil([&framed] { return framed; });
    const qint64 nanos = clock.nsecsElapsed();
    QObject::disconnect(connection);
    return done ? nanos : -1;
}

void emptySwitch(benchmark::State& state, bool other)
{
    EmptyApp* app = emptyApp();
    if (!app->window) {
        state.SkipWithError("the empty window did not come up");
        return;
    }
    if (app->window->property("other").toBool() == other && swapOnce(app->window, !other) < 0) {
        state.SkipWithError("no frame after the swap");
        return;
    }
    for (auto _ : state) {
        const qint64 nanos = swapOnce(app->window, other);
        if (nanos < 0 || swapOnce(app->window, !other) < 0) {
            state.SkipWithError("no frame after the swap");
            return;
        }
        state.SetIterationTime(double(nanos) / 1e9);
    }
}

void BM_Baseline_DemoOn(benchmark::State& state)
{
    emptySwitch(state, true);
}

void BM_Baseline_DemoOff(benchmark::State& state)
{
    emptySwitch(state, false);
}

} // namespace

BENCHMARK(BM_Baseline_FirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_App_FirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Arg(0)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000);
BENCHMARK(BM_Baseline_FirstPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_App_FirstPage)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Arg(0)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000);
BENCHMARK(BM_Baseline_StartMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_App_StartMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(200)->Arg(2000)->Arg(20000);
BENCHMARK(BM_Baseline_SwitchMemory)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_App_SwitchMemory)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Baseline_DemoOn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_App_DemoOn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Baseline_DemoOff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_App_DemoOff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application started here for the switch cases opens a data folder of its own, never the real one.
    // The QML disk cache too is the bench's own (the probes inherit it), so that the figures do not hang on
    // what earlier runs of the application left in the person's cache.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The application's static objects are left to the system (its teardown is not what is measured).
    home.remove();
    std::fflush(nullptr);
    std::_Exit(0);
}
