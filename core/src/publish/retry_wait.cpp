/*
 * Computes when a tried target may be tried again, with a wait that doubles per attempt, and picks
 * the earliest such time in a post.
 */
#include "publish/retry_wait.h"

#include <algorithm>
#include <cstdint>

namespace pelmora {

std::optional<DateTime> retryDueAt(const PostTarget& target, std::chrono::milliseconds backoff)
{
    if (target.status != TargetStatus::pending || target.attempts < 1 || !target.lastAttemptAt)
        return std::nullopt;
    // The cap keeps the shift at 29 or less, within 64 bits. With a backoff of 1 minute, attempt 1
    // waits 1 minute and attempt 3 waits 1 << 2 = 4.
    const auto n = std::min<std::int64_t>(target.attempts, 30);
    const auto wait = std::chrono::duration_cast<DateTime::Micros>(backoff) * (std::int64_t(1) << (n - 1));
    return target.lastAttemptAt->add(wait);
}

std::optional<DateTime> nextRetryAt(const Post& post, std::chrono::milliseconds backoff)
{
    std::optional<DateTime> earliest;
    for (const PostTarget& target : post.targets) {
        if (!awaitsRetry(target))
            continue;
        const std::optional<DateTime> at = retryDueAt(target, backoff);
        if (at && (!earliest || at->isBefore(*earliest)))
            earliest = at;
    }
    return earliest;
}

} // namespace pelmora
