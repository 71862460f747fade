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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // No organisation: the data folder is "<data location>/pelmora".
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));

    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libpelmora_app.so")));
    if (!library.load()) {
        std::fprintf(stderr, "PELMORA could not load its application library: %s\n",
                     qPrintable(library.errorString()));
        return 1;
    }
    const auto start = reinterpret_cast<PelmoraAppStart>(library.resolve("pelmora_app_start"));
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
