/*
 * Binds a workspace to a callable that rebuilds its media host.
 */
#include "state/media_host_rebuild.h"

#include "state/app_services.h"

namespace pelmora {

namespace {

// Taken by value, so the coroutine frame keeps the workspace alive even if the callable is
// destroyed meanwhile.
QCoro::Task<void> rebuildOn(std::shared_ptr<AppServices> workspace)
{
    if (workspace)
        co_await workspace->rebuildMediaHost();
}

} // namespace

MediaHostRebuild mediaHostRebuild(std::shared_ptr<AppServices> workspace)
{
    return [workspace] { return rebuildOn(workspace); };
}

} // namespace pelmora
