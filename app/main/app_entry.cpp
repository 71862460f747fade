#include "main/app_entry.h"

#include "platform/host_channels.h"

#include <QQmlApplicationEngine>
#include <QUrl>

namespace pelmora {

namespace {
HostChannelSet& channelSet()
{
    static HostChannelSet set;
    return set;
}
} // namespace

const HostChannelSet& hostChannels()
{
    return channelSet();
}

} // namespace pelmora

bool pelmora_app_start(QQmlApplicationEngine* engine, pelmora::HostChannels* channels)
{
    if (!engine)
        return false;
    pelmora::channelSet() = pelmora::HostChannelSet(channels);
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Root/Main.qml")));
    return !engine->rootObjects().isEmpty();
}
