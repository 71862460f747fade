#pragma once

#include "model/post.h"
#include "model/post_placement.h"
#include "publish/publish_progress.h"
#include "state/time_formatting.h"

#include <QString>

#include <optional>

namespace pelmora {

/// The muted text after the post's status pill.
QString postStatusLine(const Post& post, const TimeFormatting& formatting, const AccountNameOf& networkOf,
    std::optional<DateTime> now = std::nullopt);

/// "<n> destination" or "<n> destinations".
QString destinationsLabel(qsizetype count);

/// The label and moment of a target row's time line.
struct TargetTimeLine {
    QString label;
    DateTime moment;
    friend bool operator==(const TargetTimeLine&, const TargetTimeLine&) = default;
};
std::optional<TargetTimeLine> targetTimeLine(const Post& post, const PostTarget& target);

/// The live progress of a target: of the account's entries that have no outcome yet, the last.
std::optional<TargetProgress> liveTargetEntry(const std::optional<PostProgress>& progress, const QString& accountId);

/// The text for a post that went out with extra story frames.
QString copiesLabel(PostPlacement placement, qsizetype count);
/// The opening of the sentence that tells how much of a failed thread or series is live.
QString liveCountLabel(const PostTarget& target);

/// The line under the network name that says what the network made of a target with no error; empty when
/// none applies. `networkName` is empty when the network is not known.
QString targetOutcomeLine(const PostTarget& target, const QString& networkName, const TimeFormatting& formatting);
/// The advice after an error's message: what is already live; empty when nothing is.
QString targetLiveAdvice(const PostTarget& target, const QString& networkName);
/// "<n> attempts" from 2 on, else empty.
QString attemptsLabel(std::int64_t attempts);

/// "It's there" for a target whose outcome is unknown, unless a run works on its post (here or in the
/// background), which would save over the change.
bool offersItsThere(const Post& post, const PostTarget& target, bool running);

/// The buttons of a target row.
struct TargetRowButtons {
    bool open = false;
    bool handoff = false;
    bool markPosted = false;
    bool markNotPosted = false;
    /// "It's there", beside Retry.
    bool itsThere = false;
    bool retry = false;
    friend bool operator==(const TargetRowButtons&, const TargetRowButtons&) = default;
};
TargetRowButtons targetRowButtons(const Post& post, const PostTarget& target, bool running);

/// The technical details of an error, shown under the row, and the text "Copy" puts on the clipboard.
/// `retryOffered`: Retry is shown beside them, so a flag that says the error is not retryable says why.
QString technicalDetailsText(const PublishError& error, bool retryOffered = false);
QString technicalDetailsCopy(const PublishError& error);

} // namespace pelmora
