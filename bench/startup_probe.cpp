// One cold start in a process of its own, for startup_bench and e2e_publish_bench: `startup_probe app` starts
// the application through the App library's entry point as the host does, `startup_probe empty` loads a
// window with one rectangle and one text in the same harness. The first page is the composer drawn with its
// text field ready to be typed in (the shell builds it after its first frame); the empty window has none, so
// its first page is its first frame.
//
// `since T`: T is the bench's reading of the monotonic clock (CLOCK_MONOTONIC, nanoseconds) taken just before
// it starts this process. Prints "frame <us>" and "page <us>", each counted from T: the one clock of a start,
// for the application and the empty window alike, so that the process's exec, Qt's and the App library's
// loading count as a person waits for them.
//
// `memory`: prints "frame" and "page" lines of what the process holds there, "<label> <Private_Dirty> <Pss>
// <Rss>" in KiB from /proc/self/smaps_rollup (resident_memory.h).
//
// `switches N`: the same lines at the first frame, once the first page is shown, after the first, second,
// N/2-th and N-th switch ("switch-1", ...; the application switches the demo workspace on and off, each switch
// done at the new shell's first frame; the empty window swaps its Loader's content), then "peak-rss <VmHWM>",
// the highest resident set of the run.
//
// The data folder is wherever XDG_DATA_HOME points: the bench gives each run a fresh one. With "memory",
// PELMORA_PROBE_SMAPS_DIR names a folder where the probe keeps /proc/self/smaps at the first frame with malloc's
// figures ("app.smaps" or "empty.smaps"), then the picture of that frame ("app.png" or "empty.png"), and the
// smaps at the first page ("app-first-page"); with "switches N" it keeps the smaps once the first page is
// shown, after the first switch and after the last ("app-page", "app-switch-1", "app-switches").
// PELMORA_PROBE_DEADLINE_S gives the first frame longer than two minutes, for a start under valgrind.

#include "main/app_entry.h"
#include "platform/host_channels.h"

#include "baseline_windows.h"
#include "resident_memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// The host's features are off: a start that waits on nobody's desktop services.
class NoHostChannels final : public pelmora::HostChannels {
public:
    pelmora::HostChannel* channel(const QString&) override { return nullptr; }
};

// The process's work is done once the figure is out; the application's static objects are left to the
// system, as the host does for its background runs.
[[noreturn]] void finish(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

// Keeps the process's smaps and malloc's figures as "<name>.smaps" in the folder PELMORA_PROBE_SMAPS_DIR names,
// when it names one.
void keepSmaps(const char* name)
{
    const QString folder = qEnvironmentVariable("PELMORA_PROBE_SMAPS_DIR");
    if (folder.isEmpty())
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QFile copy(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".smaps"));
    if (!smaps.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    copy.write(smaps.readAll());
    const struct mallinfo2 heap = mallinfo2();
    copy.write(QByteArrayLiteral("# heap in use ") + QByteArray::number(qulonglong(heap.uordblks))
        + QByteArrayLiteral(" mapped ") + QByteArray::number(qulonglong(heap.hblkhd)) + QByteArrayLiteral(" free ")
        + QByteArray::number(qulonglong(heap.fordblks)) + '\n');
}

// Keeps the picture of the first frame as "<name>.png" beside the smaps, to tell that a change to the start
// left what it shows alone.
void keepFrame(QQuickWindow* window, const char* name)
{
    const QString folder = qEnvironmentVariable("PELMORA_PROBE_SMAPS_DIR");
    if (!folder.isEmpty())
        window->grabWindow().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// Nanoseconds on the monotonic clock, the same in every process of the machine.
long long monotonicNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Spins the event loop until `done` holds; false after two minutes without it.
template<typename Done> bool spinUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// One switch, done at the first frame that shows its result; then what the switch let go is deleted.
bool switchOnce(QQuickWindow* window, QObject* appState, bool on)
{
    bool framed = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!appState)
            framed = window->property("other").toBool() == on;
        else if (!appState->property("switching").toBool() && appState->property("demo").toBool() == on)
            framed = true;
    });
    if (appState)
        QMetaObject::invokeMethod(appState, "setDemo", Qt::DirectConnection, Q_ARG(bool, on));
    else
        window->setProperty("other", on);
    const bool done = spinUntil([&framed] { return framed; });
    QObject::disconnect(connection);
    if (!done || (appState && !appState->property("switchError").toString().isEmpty()))
        return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return true;
}

// The item named `name` under `object`. Items made by a Loader or a view are reached through their parent
// item, not always as children of an object.
QQuickItem* findItem(QObject* object, const QString& name)
{
    if (auto* item = qobject_cast<QQuickItem*>(object); item && object->objectName() == name)
        return item;
    for (QObject* child : object->children()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() != object) {
                if (QQuickItem* found = findItem(child, name))
                    return found;
            }
        }
    }
    return nullptr;
}

// Whether the first page is there: the composer with its text field in sight and ready to be typed in.
bool composerReady(QQuickWindow* window)
{
    const QQuickItem* field = findItem(window->contentItem(), QStringLiteral("editor-text"));
    return field && field->isVisible() && field->isEnabled() && field->width() > 0 && field->height() > 0
        && !field->property("readOnly").toBool();
}

// Waits until the shell shows the composer ready and a frame with it is drawn; answers the monotonic clock's
// reading at that frame, or -1 after two minutes.
long long waitForFirstPage(QQuickWindow* window)
{
    if (!spinUntil([window] { return composerReady(window); }))
        return -1;
    long long framed = -1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&framed] { framed = monotonicNanos(); },
        Qt::SingleShotConnection);
    window->update();
    return spinUntil([&framed] { return framed > 0; }) ? framed : -1;
}

// Prints the first frame's and the first page's time from `since`, in microseconds; false on a failure. The
// empty window has no page: its first page is its first frame.
bool measureFirstPage(QQuickWindow* window, bool app, long long since, long long firstFrame)
{
    const long long page = app ? waitForFirstPage(window) : firstFrame;
    if (page < 0) {
        std::fprintf(stderr, "no page within two minutes\n");
        return false;
    }
    std::printf("frame %lld\npage %lld\n", (firstFrame - since) / 1000, (page - since) / 1000);
    return true;
}

// Prints what the process holds at the first frame (read there) and once the first page is drawn; false on
// a failure.
bool measureStartMemory(QQuickWindow* window, bool app, const pelmora::bench::ProcessMemory& atFrame)
{
    pelmora::bench::printMemory("frame", atFrame);
    if (!app) {
        pelmora::bench::printMemory("page", atFrame);
        return true;
    }
    if (waitForFirstPage(window) < 0) {
        std::fprintf(stderr, "no page within two minutes\n");
        return false;
    }
    pelmora::bench::printMemory("page", pelmora::bench::processMemory());
    keepSmaps("app-first-page");
    return true;
}

// Prints what the process holds at the first frame, once the first page is shown, after the first, second,
// middle and last of `count` switches, and the peak resident set of the run; false on a failure.
bool measureSwitches(QQuickWindow* window, bool app, int count)
{
    QObject* appState = nullptr;
    if (app) {
        QQmlExpression expression(qmlContext(window), window, QStringLiteral("AppState"));
        appState = expression.evaluate().value<QObject*>();
        if (!appState) {
            std::fprintf(stderr, "the root window sees no AppState\n");
            return false;
        }
        // The start is done once the state is there and no switch runs.
        if (!spinUntil([appState] { return appState->property("ready").toBool(); }))
            return false;
    }
    pelmora::bench::printMemory("frame", pelmora::bench::processMemory());
    // The start is settled once the page in sight is built (the shell builds it after its first frame) and
    // drawn; the empty window has no pages.
    if (appState && waitForFirstPage(window) < 0)
        return false;
    pelmora::bench::printMemory("page", pelmora::bench::processMemory());
    keepSmaps(app ? "app-page" : "empty-page");
    for (int i = 1; i <= count; ++i) {
        if (!switchOnce(window, appState, i % 2 == 1)) {
            std::fprintf(stderr, "switch %d did not finish\n", i);
            return false;
        }
        if (i == 1 || i == 2 || i == count / 2 || i == count) {
            const QByteArray label = "switch-" + QByteArray::number(i);
            pelmora::bench::printMemory(label.constData(), pelmora::bench::processMemory());
        }
        if (i == 1)
            keepSmaps(app ? "app-switch-1" : "empty-switch-1");
    }
    keepSmaps(app ? "app-switches" : "empty-switches");
    std::printf("peak-rss %lld\n", static_cast<long long>(pelmora::bench::vmPeakRssKib()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool app = argc > 1 && std::strcmp(argv[1], "app") == 0;
    const bool empty = argc > 1 && std::strcmp(argv[1], "empty") == 0;
    const bool memory = argc == 3 && std::strcmp(argv[2], "memory") == 0;
    const int switches = argc == 4 && std::strcmp(argv[2], "switches") == 0 ? std::atoi(argv[3]) : 0;
    const long long since = argc == 4 && std::strcmp(argv[2], "since") == 0 ? std::atoll(argv[3]) : 0;
    if ((!app && !empty) || (!memory && switches < 1 && since <= 0)) {
        std::fprintf(stderr, "usage: startup_probe app|empty memory | switches N | since T\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));

    PelmoraAppStart start = nullptr;
    if (app) {
        // Loaded before the call, as the host loads it; its loading counts in a start from exec.
        static QLibrary library(QStringLiteral(PELMORA_APP_LIBRARY));
        if (!library.load()) {
            std::fprintf(stderr, "could not load the App library: %s\n", qPrintable(library.errorString()));
            return 1;
        }
        start = reinterpret_cast<PelmoraAppStart>(library.resolve("pelmora_app_start"));
        if (!start) {
            std::fprintf(stderr, "the App library has no pelmora_app_start\n");
            return 1;
        }
    }

    NoHostChannels channels;
    QQmlApplicationEngine engine;
    // A start that never shows a frame is a failure, not a hang.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        std::fprintf(stderr, "no frame within the deadline\n");
        finish(1);
    });
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine,
        [&deadline, switches, since, app](QObject* object, const QUrl&) {
            auto* window = qobject_cast<QQuickWindow*>(object);
            if (!window)
                return;
            QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [&deadline, window, switches, since, app] {
                    // Read at the frame itself; the rest runs outside this frame's delivery, on the loop.
                    if (since > 0) {
                        const long long firstFrame = monotonicNanos();
                        QTimer::singleShot(0, window, [window, app, since, firstFrame] {
                            finish(measureFirstPage(window, app, since, firstFrame) ? 0 : 1);
                        });
                        return;
                    }
                    deadline.stop();
                    if (switches > 0) {
                        QTimer::singleShot(0, window,
                            [window, switches, app] { finish(measureSwitches(window, app, switches) ? 0 : 1); });
                        return;
                    }
                    const pelmora::bench::ProcessMemory atFrame = pelmora::bench::processMemory();
                    keepSmaps(app ? "app" : "empty");
                    keepFrame(window, app ? "app" : "empty");
                    QTimer::singleShot(0, window,
                        [window, app, atFrame] { finish(measureStartMemory(window, app, atFrame) ? 0 : 1); });
                },
                Qt::SingleShotConnection);
        });

    const int deadlineSeconds = qEnvironmentVariableIntValue("PELMORA_PROBE_DEADLINE_S");
    deadline.start(deadlineSeconds > 0 ? deadlineSeconds * 1000 : 120000);
    if (app) {
        if (!start(&engine, &channels)) {
            std::fprintf(stderr, "pelmora_app_start refused\n");
            return 1;
        }
    } else {
        engine.loadData(QByteArray(switches > 0 ? pelmora::bench::kSwitchingWindow : pelmora::bench::kEmptyWindow));
        if (engine.rootObjects().isEmpty()) {
            std::fprintf(stderr, "the empty window did not load\n");
            return 1;
        }
    }
    const int code = QGuiApplication::exec();
    // The application ends the loop when its window cannot come up.
    std::fprintf(stderr, "the event loop ended before the first frame\n");
    finish(code == 0 ? 1 : code);
}
