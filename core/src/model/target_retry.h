#pragma once

#include "model/post.h"

#include <algorithm>

namespace pelmora {

/// Back to pending after an attempt that failed: the engine tries it again on its own once the back-off
/// has passed.
inline bool awaitsRetry(const PostTarget& target)
{
    return target.status == TargetStatus::pending && target.result && !target.result->success
        && target.result->error.has_value();
}

/// Scheduled while some of its targets wait for a retry after a failure.
inline bool waitsForRetry(const Post& post)
{
    return post.status == PostStatus::scheduled
        && std::any_of(post.targets.begin(), post.targets.end(), [](const PostTarget& t) { return awaitsRetry(t); });
}

} // namespace pelmora
