#include "publish/publish_engine.h"

#include <stdexcept>

namespace pelmora {

// Placeholder bodies until the schedule hand-over lands.

QCoro::Task<Post> PublishEngine::delegateSchedules(QString)
{
    throw std::logic_error("delegateSchedules is not built yet");
    co_return Post{};
}

QCoro::Task<std::optional<PostTarget>> PublishEngine::delegateTarget(PostTarget, ConnectedAccount, PostVariant)
{
    throw std::logic_error("delegateTarget is not built yet");
    co_return std::nullopt;
}

QCoro::Task<ReleaseOutcome> PublishEngine::releaseSchedules(QString, std::optional<QSet<QString>>)
{
    throw std::logic_error("releaseSchedules is not built yet");
    co_return ReleaseOutcome{};
}

} // namespace pelmora
