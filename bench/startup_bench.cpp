// The application's start to its first frame, and the demo switch to the new shell's first frame, against an
// empty QML window in the same harness.
//
// Library: the same starts over a data folder holding 0 / 200 / 2,000 / 20,000 stored posts (seeded_library.h:
// history kept, drafts, a queue), the time to the first frame, the time to the first page and what the
// process holds at both. Run the sizes side by side, their repetitions shuffled together:
//   bench/run startup_bench --benchmark_filter='FirstFrame|FirstPage|StartMemory'
//   --benchmark_enable_random_interleaving=true
//
// Start: the application's state is process-wide (AppState and the workspace it holds), and a second start
// in the same process would place a new workspace over one that nothing disposes. So every start is a
// process of its own (startup_probe) over a fresh data folder. One clock for every start, the application's
// and the empty window's: the bench's reading of CLOCK_MONOTONIC just before it starts the process, handed
// to the probe, which reads the same clock at the frame. The launch (fork and exec), Qt's start and the App
// library's loading count, as a person waits for them; the teardown does not. The child's own start time in
// /proc/self/stat would leave the fork out, but it counts in clock ticks (10 ms here, a tenth of the empty
// window's whole start), and both sides pay the same fork. FirstFrame ends at the window's first frame,
// FirstPage at the first frame that shows the composer with its text field ready (the shell builds it after
// its first frame: the person's wait); the empty window has no page, so its first page is its first frame.
// The QML disk cache is kept from one start to the next, as on a person's machine, in a folder of the
// bench's own.
//
// Memory: what the process holds, Private_Dirty of /proc/PID/smaps_rollup (its heap, stacks, arenas, the
// relocated data of its libraries and the pages of files it wrote to), with Pss and Rss beside it, each
// read by the probe: at the first frame and at the first page of a start (StartMemory, over 0 to 20,000
// stored posts), and in one process at its first frame, its first page and after 1, 2, 10 and 20 switches of
// the workspace (SwitchMemory), against an empty window measured the same way, whose content is swapped as
// often. The switches are a leak gate: what the process holds may grow by at most kSwitchGrowthKib a switch
// from the 10th switch to the 20th, once the first switches have loaded what the demo needs once; a leak of
// anything a switch makes (a workspace, a shell, their stores) is far above it.
//
// Switch: one application started once in this process (through the App library's entry point, over a
// fresh data folder) switches to the demo workspace and back, as a person does; each case times one way
// and takes the other untimed. The baseline swaps a Loader's content in an empty window.

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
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
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "baseline_windows.h"
#include "main/app_entry.h"
#include "metric.h"
#include "platform/host_channels.h"
#include "resident_memory.h"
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

// One start from the moment before its process starts: the microseconds to the first frame and to the first
// page, or nothing with `error`.
std::optional<std::pair<qint64, qint64>> startTimes(const char* mode, std::string& error, int posts)
{
    const std::optional<QByteArray> printed = runProbe({ QString::fromLatin1(mode) }, 180000, error, posts, true);
    if (!printed)
        return std::nullopt;
    const QHash<QByteArray, QList<qint64>> figures = pelmora::bench::labelledFigures(*printed);
    const qint64 frame = figures.value("frame").value(0, -1);
    const qint64 page = figures.value("page").value(0, -1);
    if (frame <= 0 || page < frame) {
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
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    startUntil(state, "app", int(state.range(0)), false);
}

void BM_Baseline_FirstFrame(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    startUntil(state, "empty", 0, false);
}

void BM_App_FirstPage(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    startUntil(state, "app", int(state.range(0)), true);
}

void BM_Baseline_FirstPage(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    startUntil(state, "empty", 0, true);
}

// Sets "<metric>_<name>_MiB" counters from a probe's "<label> <Private_Dirty> <Pss> <Rss>" line summed over
// the runs; false when the line is missing.
bool addMemory(const QHash<QByteArray, QList<qint64>>& figures, const QByteArray& label, const std::string& name,
    std::map<std::string, double>& sums)
{
    return pelmora::bench::addMemoryLine(figures.value(label), name, sums);
}

// What one start over `posts` stored posts holds at its first frame and at its first page (counters in MiB:
// Private_Dirty, Pss and Rss); the time is the probe's run.
void startMemory(benchmark::State& state, const char* mode, int posts)
{
    std::map<std::string, double> sums;
    for (auto _ : state) {
        std::string error;
        const std::optional<QByteArray> printed
            = runProbe({ QString::fromLatin1(mode), QStringLiteral("memory") }, 180000, error, posts);
        if (!printed) {
            state.SkipWithError(error.c_str());
            return;
        }
        const QHash<QByteArray, QList<qint64>> figures = pelmora::bench::labelledFigures(*printed);
        if (!addMemory(figures, "frame", "first_frame", sums) || !addMemory(figures, "page", "first_page", sums)) {
            state.SkipWithError("startup_probe printed no figures");
            return;
        }
    }
    for (const auto& [name, sum] : sums)
        state.counters[name] = sum / double(state.iterations());
}

void BM_App_StartMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory,
        "pd_first_frame_MiB,pd_first_page_MiB,rss_first_frame_MiB,rss_first_page_MiB");
    startMemory(state, "app", int(state.range(0)));
}

void BM_Baseline_StartMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory,
        "pd_first_frame_MiB,pd_first_page_MiB,rss_first_frame_MiB,rss_first_page_MiB");
    startMemory(state, "empty", 0);
}

// What the switches may add from the 10th to the 20th, a switch (Private_Dirty, KiB).
constexpr double kSwitchGrowthKib = 64;

// What one process holds at its first frame, once its first page is shown and after 1, 2, 10 and 20 switches
// of the workspace (startup_probe's "switches" mode, over a fresh data folder): the application switches the
// demo workspace on and off, the baseline swaps an empty window's content. Counters in MiB; the time is the
// probe's run. Fails when Private_Dirty grew by more than kSwitchGrowthKib a switch from the 10th to the 20th.
void switchMemory(benchmark::State& state, const char* mode)
{
    constexpr int switches = 20;
    std::map<std::string, double> sums;
    double peak = 0;
    for (auto _ : state) {
        std::string error;
        const std::optional<QByteArray> printed = runProbe(
            { QString::fromLatin1(mode), QStringLiteral("switches"), QString::number(switches) }, 600000, error);
        if (!printed) {
            state.SkipWithError(error.c_str());
            return;
        }
        const QHash<QByteArray, QList<qint64>> figures = pelmora::bench::labelledFigures(*printed);
        if (!addMemory(figures, "frame", "start", sums) || !addMemory(figures, "page", "first_page", sums)
            || !addMemory(figures, "switch-1", "1_switch", sums) || !addMemory(figures, "switch-2", "2_switches", sums)
            || !addMemory(figures, "switch-10", "10_switches", sums)
            || !addMemory(figures, "switch-20", "20_switches", sums) || figures.value("peak-rss").isEmpty()) {
            state.SkipWithError("startup_probe printed no figures");
            return;
        }
        const double growth
            = double(figures.value("switch-20").at(0) - figures.value("switch-10").at(0)) / (switches - 10);
        if (growth > kSwitchGrowthKib) {
            const std::string why = "the switches leak: Private_Dirty grew by " + std::to_string(growth)
                + " KiB a switch from the 10th to the 20th (" + std::to_string(figures.value("switch-10").at(0))
                + " to " + std::to_string(figures.value("switch-20").at(0)) + " KiB)";
            state.SkipWithError(why.c_str());
            return;
        }
        peak += double(figures.value("peak-rss").at(0)) / 1024.0;
    }
    const double runs = double(state.iterations());
    for (const auto& [name, sum] : sums)
        state.counters[name] = sum / runs;
    // The leak gate's figure, and against the process's own start with its first page shown (the same
    // workspace showing the same page as after the 20th switch).
    state.counters["pd_growth_10_to_20_KiB_per_switch"]
        = (sums["pd_20_switches_MiB"] - sums["pd_10_switches_MiB"]) * 1024.0 / runs / (switches - 10);
    state.counters["pd_20_switches_from_page_x"]
        = sums["pd_first_page_MiB"] > 0 ? sums["pd_20_switches_MiB"] / sums["pd_first_page_MiB"] : 0;
    // The resident set's forms, as earlier rounds read them: after the 20th switch and the peak of the run
    // (VmHWM), each against the start.
    state.counters["rss_peak_MiB"] = peak / runs;
    state.counters["rss_20_switches_x"]
        = sums["rss_start_MiB"] > 0 ? sums["rss_20_switches_MiB"] / sums["rss_start_MiB"] : 0;
    state.counters["rss_peak_x"] = sums["rss_start_MiB"] > 0 ? peak / sums["rss_start_MiB"] : 0;
}

void BM_App_SwitchMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(
        state, pelmora::bench::Metric::Memory, "pd_start_MiB,pd_20_switches_MiB,rss_start_MiB,rss_20_switches_MiB");
    switchMemory(state, "app");
}

void BM_Baseline_SwitchMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(
        state, pelmora::bench::Metric::Memory, "pd_start_MiB,pd_20_switches_MiB,rss_start_MiB,rss_20_switches_MiB");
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
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    appSwitch(state, true);
}

void BM_App_DemoOff(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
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
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    emptySwitch(state, true);
}

void BM_Baseline_DemoOff(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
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
    // The files the probes map, written back first: a build's fresh pages would count as the probes' own.
    if (!pelmora::bench::writeBack(PELMORA_APP_LIBRARY) || !pelmora::bench::writeBack(PELMORA_STARTUP_PROBE)) {
        std::fprintf(stderr, "could not write back the App library and the probe\n");
        return 1;
    }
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
