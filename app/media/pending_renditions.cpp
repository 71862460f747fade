#include "media/pending_renditions.h"

#include <utility>

namespace pelmora {

namespace {

/// A family of renditions this build does not make yet: the post passes through unchanged.
Post familyNotBuiltYet(Post post)
{
    return post;
}

} // namespace

Post withTextCardChoices(const Post& post, bool everyNetwork,
    const std::function<std::optional<QString>(const QString&)>&, const TextCardStyle&, const NetworkFlags&)
{
    // The choice of a card on every network goes with each target, where the card pass reads it and where
    // the composer finds it again when the post is opened. Without it the post is stored as it was.
    if (!everyNetwork)
        return post;
    QList<PostTarget> targets = post.targets;
    for (auto& target : targets) {
        if (!target.overrides.extra.is_object())
            target.overrides.extra = Json::object();
        target.overrides.extra["textCardEveryNetwork"] = true;
    }
    PostChanges changes;
    changes.targets = targets;
    return post.copyWith(changes);
}

Post withCardDesigns(const Post& post, const std::optional<Json>&, const std::optional<Json>&)
{
    return familyNotBuiltYet(post);
}

} // namespace pelmora
