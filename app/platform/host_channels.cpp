#include "platform/host_channels.h"

namespace pelmora {

HostChannelSet::HostChannelSet(HostChannels* host)
{
    if (!host)
        return;
    m_publishHost = host->channel(channel_names::publishHost);
    m_video = host->channel(channel_names::video);
    m_syncFolder = host->channel(channel_names::syncFolder);
    m_clipboard = host->channel(channel_names::clipboard);
    m_notificationAccess = host->channel(channel_names::notificationAccess);
}

bool HostChannelSet::isAvailable(const QString& name) const
{
    if (name == channel_names::publishHost)
        return m_publishHost;
    if (name == channel_names::video)
        return m_video;
    if (name == channel_names::syncFolder)
        return m_syncFolder;
    if (name == channel_names::clipboard)
        return m_clipboard;
    if (name == channel_names::notificationAccess)
        return m_notificationAccess;
    return false;
}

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

void setHostChannels(HostChannelSet channels)
{
    channelSet() = channels;
}

} // namespace pelmora
