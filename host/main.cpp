// The desktop host: what a phone's host application does, on Linux.

#include "clipboard_channel.h"
#include "main/app_entry.h"
#include "notification_access_channel.h"
#include "platform/freedesktop_notifications.h"
#include "platform/host_channels.h"
#include "publish_host_channel.h"
#include "quit_signals.h"
#include "single_instance.h"
#include "sync_folder_channel.h"
#include "video_channel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QThreadPool>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <memory>

#include <execinfo.h>
#include <unistd.h>

namespace {

// The channels this host implements; the App turns the features of the others off.
class LinuxHostChannels final : public pelmora::HostChannels {
public:
    /// A running publish shows in the App's tray through `showInTray` (none: no tray).
    explicit LinuxHostChannels(PelmoraAppShowInTray showInTray)
        : m_publishHost(std::make_shared<pelmora::FreedesktopNotifications>(), publishHostOptions(showInTray))
    { }

    pelmora::HostChannel* channel(const QString& name) override
    {
        if (name == pelmora::channel_names::clipboard)
            return &m_clipboard;
        if (name == pelmora::channel_names::publishHost)
            return &m_publishHost;
        if (name == pelmora::channel_names::video)
            return &m_video;
        if (name == pelmora::channel_names::syncFolder)
            return &m_syncFolder;
        if (name == pelmora::channel_names::notificationAccess)
            return &m_notificationAccess;
        return nullptr;
    }

    pelmora::host::PublishHostChannel& publishHost() { return m_publishHost; }
    pelmora::host::SyncFolderChannel& syncFolder() { return m_syncFolder; }

private:
    static pelmora::host::PublishHostOptions publishHostOptions(PelmoraAppShowInTray showInTray)
    {
        pelmora::host::PublishHostOptions options;
        if (showInTray) {
            options.showInTray = [showInTray](const std::optional<pelmora::host::TrayActivity>& activity) {
                if (activity)
                    showInTray(&activity->toolTip, &activity->overlay);
                else
                    showInTray(nullptr, nullptr);
            };
        }
        return options;
    }

    pelmora::host::ClipboardChannel m_clipboard;
    pelmora::host::VideoChannel m_video;
    pelmora::host::SyncFolderChannel m_syncFolder;
    pelmora::host::NotificationAccessChannel m_notificationAccess;
    pelmora::host::PublishHostChannel m_publishHost;
};

// The channels of a run without a window: a background action's end still reaches the host.
class HeadlessHostChannels final : public pelmora::HostChannels {
public:
    pelmora::HostChannel* channel(const QString& name) override
    {
        if (name == pelmora::channel_names::publishHost)
            return &m_publishHost;
        // The background task's sync pass writes the sync file under the same lock as the window's.
        if (name == pelmora::channel_names::syncFolder)
            return &m_syncFolder;
        return nullptr;
    }

private:
    pelmora::host::PublishHostChannel m_publishHost { std::make_shared<pelmora::FreedesktopNotifications>() };
    pelmora::host::SyncFolderChannel m_syncFolder;
};

// Beside the binary in the build folder; under "../lib/pelmora" once installed.
QString appLibraryPath()
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QString built = here.filePath(QStringLiteral("libpelmora_app.so"));
    if (QFileInfo::exists(built))
        return built;
    return QDir::cleanPath(here.filePath(QStringLiteral(PELMORA_INSTALLED_APP_LIBRARY)));
}

QLibrary* loadApp()
{
    static QLibrary library(appLibraryPath());
    if (!library.load()) {
        std::fprintf(stderr, "PELMORA could not load its application library: %s\n", qPrintable(library.errorString()));
        return nullptr;
    }
    return &library;
}

QtMessageHandler earlierMessageHandler = nullptr;

// A fatal message from Qt ends the process at once: the calls that led to it go to the error output first,
// so that the report of a crash names where it came from.
void withTraceOfFatalMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        void* frames[64];
        const int count = backtrace(frames, 64);
        std::fputs("PELMORA stopped on a fatal message from Qt, called from:\n", stderr);
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }
    if (earlierMessageHandler)
        earlierMessageHandler(type, context, message);
}

bool asksForPublishDue(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--publish-due") == 0)
            return true;
    }
    return false;
}

// `pelmora --publish-due`: the periodic task that the systemd user timer starts. No window, no QML engine
// and no display: a core application is enough. Exits 0 when the task succeeded, 1 otherwise.
int publishDue(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelmora"));
    QLibrary* library = loadApp();
    if (!library)
        return 1;
    const auto run = reinterpret_cast<PelmoraAppPublishDue>(library->resolve("pelmora_app_publish_due"));
    if (!run) {
        std::fprintf(stderr, "PELMORA's application library has no background entry point.\n");
        return 1;
    }
    HeadlessHostChannels channels;
    if (!run(&channels))
        return 1;
    return QCoreApplication::exec();
}

// The file pickers are the desktop's own. Qt finds the GTK dialogs by itself on GNOME and the desktops like it;
// under a bare window manager it would fall back to its own QML dialog, which shows a file over 2 GiB with a
// negative size (Qt 6.4 keeps the size in 32 bits). Unless the person chose a platform theme, the GTK one is
// asked for there too; Qt passes over it when it is not installed. KDE and LXQt keep their own theme.
void preferTheDesktopsFileDialogs()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME"))
        return;
    // The GTK theme opens a display of its own and ends the process without one: only a window on an X or
    // Wayland display takes it, never the offscreen or minimal platforms.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").toLower();
    if (!platform.isEmpty() && !platform.startsWith(QStringLiteral("xcb"))
        && !platform.startsWith(QStringLiteral("wayland")))
        return;
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
    if (desktop.contains(QStringLiteral("kde")) || desktop.contains(QStringLiteral("lxqt")))
        return;
    qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
}

void bringForward(QQmlApplicationEngine& engine)
{
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QWindow*>(root)) {
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (asksForPublishDue(argc, argv))
        return publishDue(argc, argv);
    earlierMessageHandler = qInstallMessageHandler(withTraceOfFatalMessages);
    preferTheDesktopsFileDialogs();
    // A widgets application: the tray icon and its menu are widgets.
    QApplication app(argc, argv);
    // No organisation: the data folder is "<data location>/pelmora".
    QApplication::setApplicationName(QStringLiteral("pelmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));

    // One PELMORA per user: a later launch hands its address (from the desktop's pelmora:// handler) to the
    // running one, or asks it to come forward, and ends.
    // A sync file opened with PELMORA ("Open with" of the file manager) is no address: its path goes to the
    // running one on a request of its own.
    const std::optional<QString> openedSyncFile = pelmora::host::openedSyncFileArgument(app.arguments());
    const std::optional<QString> address
        = openedSyncFile ? std::nullopt : pelmora::host::SingleInstance::addressArgument(app.arguments());
    pelmora::host::SingleInstance instance;
    switch (openedSyncFile ? instance.claimOpening(*openedSyncFile) : instance.claim(address)) {
    case pelmora::host::SingleInstance::Claim::HandedOver:
        return 0;
    case pelmora::host::SingleInstance::Claim::Refused:
        if (openedSyncFile)
            std::fprintf(stderr, "PELMORA is running and did not take the sync file.\n");
        else
            std::fprintf(stderr, "PELMORA is running and takes only pelmora:// addresses.\n");
        return 2;
    case pelmora::host::SingleInstance::Claim::Unanswered:
        std::fprintf(stderr, "PELMORA is running but does not answer.\n");
        return 1;
    case pelmora::host::SingleInstance::Claim::Primary:
    case pelmora::host::SingleInstance::Claim::Alone:
        break;
    }

    QLibrary* library = loadApp();
    if (!library)
        return 1;
    const auto start = reinterpret_cast<PelmoraAppStart>(library->resolve("pelmora_app_start"));
    if (!start) {
        std::fprintf(stderr, "PELMORA's application library has no entry point.\n");
        return 1;
    }
    const auto openAddress = reinterpret_cast<PelmoraAppOpenAddress>(library->resolve("pelmora_app_open_address"));
    const auto acceptAddresses
        = reinterpret_cast<PelmoraAppAcceptAddresses>(library->resolve("pelmora_app_accept_addresses"));
    if (instance.listening() && openAddress && acceptAddresses)
        acceptAddresses();

    LinuxHostChannels channels(reinterpret_cast<PelmoraAppShowInTray>(library->resolve("pelmora_app_show_in_tray")));
    // A sync file opened with PELMORA from the file manager: the application takes it from the channel.
    if (openedSyncFile)
        channels.syncFolder().offerOpened(*openedSyncFile);
    // The application hears of its window closing while a run is shown.
    QObject::connect(
        &app, &QApplication::lastWindowClosed, &app, [&channels] { channels.publishHost().windowClosing(); });
    auto engine = std::make_unique<QQmlApplicationEngine>();
    QQmlApplicationEngine* const root = engine.get();
    QObject::connect(&instance, &pelmora::host::SingleInstance::addressReceived, &app, [openAddress](const QUrl& url) {
        if (openAddress)
            openAddress(&url);
    });
    // A sync file a later launch was opened with: the application takes it from the channel, as its own.
    QObject::connect(
        &instance, &pelmora::host::SingleInstance::syncFileReceived, &app, [&channels](const QString& path) {
            qInfo("PELMORA offers the opened sync file %s.", qPrintable(QFileInfo(path).fileName()));
            channels.syncFolder().offerOpened(path);
        });
    QObject::connect(&instance, &pelmora::host::SingleInstance::raiseRequested, root, [root] { bringForward(*root); });
    if (!start(root, &channels)) {
        std::fprintf(stderr, "PELMORA could not show its window.\n");
        return 1;
    }
    pelmora::host::quitOnTerminationSignals();
    // The first launch's own address, such as a sign-in's answer that started the application.
    if (address && openAddress) {
        const QUrl url(*address);
        openAddress(&url);
    }
    const int code = QApplication::exec();
    // The last words typed may still wait for their write.
    if (const auto finish = reinterpret_cast<PelmoraAppFinish>(library->resolve("pelmora_app_finish")))
        finish();
    // The window and its pages go while the application stands, and the work they leave on the shared pool
    // ends before the application's own end, which would wait for it only once its font database is gone.
    QThreadPool::globalInstance()->waitForDone();
    engine.reset();
    QThreadPool::globalInstance()->waitForDone();
    // Windows and items left as the application's own children go while it stands. Deleted in its end, after
    // it has let go of its fonts, a text among them would look up a font and abort the process.
    QList<QPointer<QObject>> left;
    for (QObject* child : app.children()) {
        if (child->isWindowType() || child->inherits("QQuickItem"))
            left.append(child);
    }
    for (const QPointer<QObject>& child : left)
        delete child.data();
    return code;
}
