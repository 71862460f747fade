#pragma once

#include "platform/host_channels.h"
#include "platform/publish_dead_man.h"
#include "state/run/publish_run_keeper.h"

#include <memory>

namespace pelmora {

class ActivePublishingNotifier;
class AppServices;
class PublishRunNotifier;

/// What the keeper of a workspace is built from besides its container.
struct PublishRunKeeperParts {
    /// The host's channel as start-up took it; none turns the host's presentation off: nothing reaches a
    /// host, and the person is not told that a host refused.
    HostChannel* channel = nullptr;
    ActivePublishingNotifier* active = nullptr;
    PublishRunNotifier* run = nullptr;
    PublishKeepAliveRefused* refused = nullptr;
    PublishSurfacePlatform platform = currentPublishSurfacePlatform();
    std::function<std::optional<AppLifecycleState>()> lifecycleState;
};

/// The workspace's one keeper: over a host that does nothing in demo mode, else over the channel; cloud
/// sync before the last release while hidden; cancel requests cancel the post's run; open-post requests
/// become an open-post intent of the notifications; only Android's time-out cancels the runs.
std::shared_ptr<PublishRunKeeper> makePublishRunKeeper(
    const std::shared_ptr<AppServices>& services, const PublishRunKeeperParts& parts);

/// No notices in demo mode, else the "paused:<postId>" notification.
std::shared_ptr<PublishDeadMan> makePublishDeadMan(const std::shared_ptr<AppServices>& services);

} // namespace pelmora
