#include "publish/publish_engine.h"

#include <stdexcept>

namespace pelmora {

// Placeholder bodies until the hand-offs land.

QCoro::Task<PostTarget> PublishEngine::handoff(Post, PostTarget, PostVariant, ConnectedAccount,
                                               std::shared_ptr<PlatformAdapter>, CancellationSignalPtr, bool,
                                               TargetEventCallback, LaterHandoffs, std::optional<QString>)
{
    throw std::logic_error("handoff is not built yet");
    co_return PostTarget{};
}

QCoro::Task<PostTarget> PublishEngine::launchHandoff(HandoffPlan, Post, PostTarget, PostVariant, ConnectedAccount,
                                                     TargetEventCallback)
{
    throw std::logic_error("launchHandoff is not built yet");
    co_return PostTarget{};
}

QCoro::Task<std::optional<HandoffPlan>> PublishEngine::planHandoff(Post, QString)
{
    throw std::logic_error("planHandoff is not built yet");
    co_return std::nullopt;
}

QCoro::Task<Post> PublishEngine::runHandoff(QString, QString)
{
    throw std::logic_error("runHandoff is not built yet");
    co_return Post{};
}

QCoro::Task<Post> PublishEngine::confirmHandoff(QString, QString, bool)
{
    throw std::logic_error("confirmHandoff is not built yet");
    co_return Post{};
}

QCoro::Task<Post> PublishEngine::noteHandoff(QString, QString, QString)
{
    throw std::logic_error("noteHandoff is not built yet");
    co_return Post{};
}

} // namespace pelmora
