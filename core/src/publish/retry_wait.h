#pragma once

#include "model/post.h"
#include "model/target_retry.h"
#include "util/date_time.h"

#include <chrono>
#include <optional>

namespace pelmora {

/// When a pending target that was tried before may be tried again: the last attempt plus `backoff`,
/// doubled for every attempt after the first. None for a target not tried yet or not pending.
std::optional<DateTime> retryDueAt(const PostTarget& target, std::chrono::milliseconds backoff);

/// The earliest retry time among the post's targets that wait for a retry; none when none does.
std::optional<DateTime> nextRetryAt(const Post& post, std::chrono::milliseconds backoff);

} // namespace pelmora
