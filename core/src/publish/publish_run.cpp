#include "publish/publish_engine.h"

#include <stdexcept>

namespace pelmora {

// Placeholder bodies until the run lands.

QCoro::Task<Post> PublishEngine::publish(QString, bool, bool, bool, PublishRunOptions)
{
    throw std::logic_error("publish is not built yet");
    co_return Post{};
}
QCoro::Task<Post> PublishEngine::cancelTargets(QString, QStringList)
{
    throw std::logic_error("cancelTargets is not built yet");
    co_return Post{};
}
Post PublishEngine::rollup(const Post& post) const { return post; }
QCoro::Task<Post> PublishEngine::require(QString)
{
    throw std::logic_error("require is not built yet");
    co_return Post{};
}
PostTarget PublishEngine::cancel(const PostTarget& target, const std::optional<PublishError>&) const { return target; }
TargetOutcome PublishEngine::outcomeOf(const PostTarget&) { return TargetOutcome::failed; }
QString PublishEngine::shortText(const QString& text) { return text; }
QCoro::Task<void> PublishEngine::recordRun(QString) { co_return; }
QCoro::Task<void> PublishEngine::releaseRun(QString) { co_return; }
QCoro::Task<void> PublishEngine::clearCreate(QString) { co_return; }
QCoro::Task<bool> PublishEngine::saveProgress(Post) { co_return false; }
std::optional<TargetOutcome> PublishEngine::turnOf(const Post&, const PostTarget&, bool, bool,
                                                   const std::optional<QSet<QString>>&, bool) const
{
    return std::nullopt;
}
bool PublishEngine::inBackoff(const PostTarget&) const { return false; }
QCoro::Task<PublishRunPlan> PublishEngine::planRun(Post, QList<PostTarget>, bool, bool, std::optional<QSet<QString>>, bool)
{
    co_return PublishRunPlan{};
}
ProgressShape PublishEngine::shapeOf(const PlatformAdapter&, const PostVariant&, const std::optional<PublishResult>&) const
{
    return ProgressShape::plain();
}
bool PublishEngine::isReleased(const PublishResult&) const { return false; }
PostTarget PublishEngine::publishedFromHeld(const PostTarget& target) { return target; }

} // namespace pelmora
