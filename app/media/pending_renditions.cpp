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

Post withCardDesigns(const Post& post, const std::optional<Json>&, const std::optional<Json>&)
{
    return familyNotBuiltYet(post);
}

} // namespace pelmora
