// The desktop host: what a phone's host application does, on Linux.

#include "clipboard_channel.h"
#include "main/app_entry.h"
#include "platform/freedesktop_notifications.h"
#include "platform/host_channels.h"
#include "publish_host_channel.h"

#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlApplicationEngine>

#include <cstdio>
#include <cstring>

namespace {

// The channels this host implements; the App turns the features of the others off.
class LinuxHostChannels final : public pelmora::HostChannels {
public:
    pelmora::HostChannel* channel(const QString& name) override
    {
        if (name == pelmora::channel_names::clipboard)
            return &m_clipboard;
        if (name == pelmora::channel_names::publishHost)
            return &m_publishHost;
        return nullptr;
    }

    pelmora::host::PublishHostChannel& publishHost() { return m_publishHost; }

private:
    pelmora::host::ClipboardChannel m_clipboard;
    pelmora::host::PublishHostChannel m_publishHost{std::make_shared<pelmora::FreedesktopNotifications>()};
};

// The channels of a run without a window: a background action's end still reaches the host.
class HeadlessHostChannels final : public pelmora::HostChannels {
public:
    pelmora::HostChannel* channel(const QString& name) override
    {
        return name == pelmora::channel_names::publishHost ? &m_publishHost : nullptr;
    }

private:
    pelmora::host::PublishHostChannel m_publishHost{std::make_shared<pelmora::FreedesktopNotifications>()};
};

QLibrary* loadApp()
{
    static QLibrary library(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libpelmora_app.so")));
    if (!library.load()) {
        std::fprintf(stderr, "PELMORA could not load its application library: %s\n",
                     qPrintable(library.errorString()));
        return nullptr;
    }
    return &library;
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

} // namespace

int main(int argc, char** argv)
{
    if (asksForPublishDue(argc, argv))
        return publishDue(argc, argv);
    QGuiApplication app(argc, argv);
    // No organisation: the data folder is "<data location>/pelmora".
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));

    QLibrary* library = loadApp();
    if (!library)
        return 1;
    const auto start = reinterpret_cast<PelmoraAppStart>(library->resolve("pelmora_app_start"));
    if (!start) {
        std::fprintf(stderr, "PELMORA's application library has no entry point.\n");
        return 1;
    }

    LinuxHostChannels channels;
    // The application hears of its window closing while a run is shown.
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app,
                     [&channels] { channels.publishHost().windowClosing(); });
    QQmlApplicationEngine engine;
    if (!start(&engine, &channels)) {
        std::fprintf(stderr, "PELMORA could not show its window.\n");
        return 1;
    }
    return QGuiApplication::exec();
}
