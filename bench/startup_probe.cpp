// One cold start in a process of its own, for startup_bench: `startup_probe app` starts the application
// through the App library's entry point as the host does, `startup_probe empty` loads a window with one
// rectangle and one text in the same harness. Prints the microseconds from the call to the window's first
// frameSwapped and exits. With a second argument "memory" it prints the process's VmRSS in KiB at that
// frame instead (e2e_publish_bench's baseline). The data folder is wherever XDG_DATA_HOME points: the bench
// gives each run a fresh one.

#include "main/app_entry.h"
#include "platform/host_channels.h"

#include "resident_memory.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The host's features are off: a start that waits on nobody's desktop services.
class NoHostChannels final : public pelmora::HostChannels {
public:
    pelmora::HostChannel* channel(const QString&) override { return nullptr; }
};

const char* const kEmptyWindow = R"(
import QtQuick
import QtQuick.Window
Window {
    width: 1100
    height: 760
    visible: true
    Rectangle {
        anchors.fill: parent
        color: "#f6f4fa"
        Text { anchors.centerIn: parent; text: "PELMORA" }
    }
}
)";

// The process's work is done once the figure is out; the application's static objects are left to the
// system, as the host does for its background runs.
[[noreturn]] void finish(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

int main(int argc, char** argv)
{
    const bool app = argc > 1 && std::strcmp(argv[1], "app") == 0;
    const bool empty = argc > 1 && std::strcmp(argv[1], "empty") == 0;
    const bool memory = argc > 2 && std::strcmp(argv[2], "memory") == 0;
    if (!app && !empty) {
        std::fprintf(stderr, "usage: startup_probe app|empty [memory]\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));

    PelmoraAppStart start = nullptr;
    if (app) {
        // Loaded before the clock starts, as the host loads it before calling in.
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
    QElapsedTimer clock;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &engine, [&clock, memory](QObject* object, const QUrl&) {
            auto* window = qobject_cast<QQuickWindow*>(object);
            if (!window)
                return;
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&clock, memory] {
                const qint64 figure = memory ? pelmora::bench::vmRssKib() : clock.nsecsElapsed() / 1000;
                std::printf("%lld\n", static_cast<long long>(figure));
                finish(0);
            });
        });
    // A start that never shows a frame is a failure, not a hang.
    QTimer::singleShot(120000, &engine, [] {
        std::fprintf(stderr, "no frame within two minutes\n");
        finish(1);
    });

    clock.start();
    if (app) {
        if (!start(&engine, &channels)) {
            std::fprintf(stderr, "pelmora_app_start refused\n");
            return 1;
        }
    } else {
        engine.loadData(QByteArray(kEmptyWindow));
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
