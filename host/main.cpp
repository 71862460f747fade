// The desktop host: what a phone's host application does, on Linux.

#include "main/app_entry.h"
#include "platform/host_channels.h"

#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlApplicationEngine>

#include <cstdio>

namespace {

// This host implements none of the five channels yet, so the App turns their features off.
class LinuxHostChannels final : public pelmora::HostChannels {
public:
    pelmora::HostChannel* channel(const QString&) override { return nullptr; }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("PELMORA"));
    QGuiApplication::setOrganizationName(QStringLiteral("Pelmora"));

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
    QQmlApplicationEngine engine;
    if (!start(&engine, &channels)) {
        std::fprintf(stderr, "PELMORA could not show its window.\n");
        return 1;
    }
    return QGuiApplication::exec();
}
