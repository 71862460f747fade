#pragma once

#include <chrono>
#include <vector>

namespace pelmora {

/// The engine's options, from the application's settings.
struct PublishOptions {
    /// A target whose quota is reached is handed off instead of failing, when its network has a hand-off.
    bool fallbackToHandoff = true;
    /// A retryable failure on an earlier attempt leaves the target pending; on this one it stays failed.
    int maxAttempts = 3;
    /// Base of the wait before a pending target is tried again: 120 s after the first attempt, 240 s after
    /// the second.
    std::chrono::milliseconds retryBackoff { std::chrono::seconds(120) };
    /// Waits between sign-in renewal tries.
    std::vector<std::chrono::milliseconds> renewalRetryDelays { std::chrono::seconds(2), std::chrono::seconds(6) };
};

} // namespace pelmora
