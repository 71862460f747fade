#pragma once

#include "model/post.h"
#include "util/date_time.h"

#include <QString>

#include <functional>

namespace pelmora {

/// When a target waiting for a retry goes out again, for the person: "Trying again any moment" once the
/// time has come, "Trying again at 14:05" later today, else "Trying again " and the day with the clock.
QString retryWhenWords(DateTime at, DateTime now, bool use24Hour);

/// The line of a target waiting for a retry: its error, then when it is tried again ("timed out. Trying
/// again at 14:05."), with the engine's default back-off. Empty for a target that does not wait for one.
QString retryWaitLine(const PostTarget& target, DateTime now, bool use24Hour);

/// The same for a post: the first waiting target's error and the earliest retry ("Mastodon: timed out.
/// Trying again at 14:05."); `nameOf` gives an account's network name, empty when unknown. Empty when no
/// target waits for a retry.
QString postRetryWaitLine(
    const Post& post, DateTime now, bool use24Hour, const std::function<QString(const QString&)>& nameOf);

} // namespace pelmora
