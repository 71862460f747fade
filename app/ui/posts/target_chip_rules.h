#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "state/time_formatting.h"

#include <QString>

#include <optional>

namespace pelmora {

/// What a tap on a target chip does.
enum class TargetChipTap {
    none,
    /// Opens the published post outside the application.
    openAddress,
    /// Starts the hand-off.
    handoff,
    /// Opens the target error dialog.
    errorDialog,
};

/// The chip's tooltip; `now` is the moment a due time is told against.
QString targetChipTooltip(const Post& post, const PostTarget& target, const QString& networkName,
    const TimeFormatting& formatting, DateTime now);
/// What a tap does; none when the chip is not tappable.
TargetChipTap targetChipTapOf(const PostTarget& target);

/// The advice under the error's message in the target error dialog.
QString targetErrorAdvice(const std::optional<PublishError>& error);
/// The error of a target: its result's, if any.
std::optional<PublishError> targetErrorOf(const PostTarget& target);
/// A sign-in the network refused, for an account that still exists and is not reached by hand-off.
bool targetErrorOffersReconnect(
    const std::optional<PublishError>& error, const std::optional<ConnectedAccount>& account);
/// "<name> may have it" when the outcome is unknown, "Not posted to <name>" for a cancelled target, else
/// "<name> did not take it".
QString targetErrorTitle(const PostTarget& target, const QString& networkName);

/// A toast's words and icon.
struct PostToast {
    QString text;
    QString icon;
    friend bool operator==(const PostToast&, const PostToast&) = default;
};
/// What a retry from the error dialog reports, given the post it returned.
PostToast targetRetryToast(const Post& returned, const QString& accountId, const QString& networkName);
/// What "It's there" reports, given the post it returned: none when the target was left as it was.
std::optional<PostToast> markedPostedToast(const Post& returned, const QString& accountId, const QString& networkName);
/// "Could not publish: <error>".
PostToast couldNotPublishToast(const QString& error);

} // namespace pelmora
