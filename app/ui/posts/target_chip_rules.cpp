#include "target_chip_rules.h"

#include "state/post_store.h"
#include "widgets/badges.h"

#include <algorithm>

namespace pelmora {

QString targetChipTooltip(const Post& post, const PostTarget& target, const QString& networkName,
    const TimeFormatting& formatting, DateTime now)
{
    const StatusStyle style = targetStatusStyleOf(target);
    const bool ownTimes = std::any_of(post.targets.cbegin(), post.targets.cend(),
        [](const PostTarget& other) { return other.overrides->scheduledAt.has_value(); });
    if (target.status == TargetStatus::pending && post.status == PostStatus::scheduled && ownTimes) {
        if (const auto due = post.dueAtFor(target))
            return networkName + QStringLiteral(" goes out ") + formatting.scheduled(*due, now);
    }
    const std::optional<PublishError> error = targetErrorOf(target);
    switch (target.status) {
    case TargetStatus::published:
        if (target.result && target.result->remoteUrl)
            return QStringLiteral("Open on ") + networkName;
        break;
    case TargetStatus::awaitingHandoff:
        return QStringLiteral("Finish on ") + networkName;
    case TargetStatus::cancelled:
        if (target.isPartlyLive())
            return error && !error->message.isEmpty() ? error->message
                                                      : QStringLiteral("Partly posted to ") + networkName;
        return QStringLiteral("You cancelled this before it reached ") + networkName;
    case TargetStatus::heldByPlatform:
        return networkName + QStringLiteral(" publishes this itself at the scheduled time");
    case TargetStatus::failed:
        return error && !error->message.isEmpty() ? error->message : QStringLiteral("Failed");
    default:
        break;
    }
    return networkName + QStringLiteral(": ") + style.label;
}

TargetChipTap targetChipTapOf(const PostTarget& target)
{
    if (target.status == TargetStatus::published && target.result && target.result->remoteUrl)
        return TargetChipTap::openAddress;
    if (target.status == TargetStatus::awaitingHandoff)
        return TargetChipTap::handoff;
    if (needsRetry(target))
        return TargetChipTap::errorDialog;
    return TargetChipTap::none;
}

std::optional<PublishError> targetErrorOf(const PostTarget& target)
{
    return target.result ? target.result->error : std::nullopt;
}

QString targetErrorAdvice(const std::optional<PublishError>& error)
{
    if (!error)
        return QStringLiteral("Retry, and if it keeps failing, copy the details above when reporting the problem.");
    const bool notAllowed = error->notAllowed.value_or(false);
    const bool interrupted = error->uploadInterrupted.value_or(false);
    if (error->outcomeUnknown.value_or(false))
        return QStringLiteral("Look on the site first: it may be there. If it is, choose It's there; if not, Retry.");
    if (error->kind == PublishErrorKind::auth && notAllowed)
        return QStringLiteral("The network does not allow this. That does not mean the sign-in ended. The message "
                              "above says what to change, if the network gave a reason. Then retry.");
    if (error->kind == PublishErrorKind::network && interrupted) {
        if (error->retryable || error->isPartialThread() || error->isPartialSeries())
            return QStringLiteral("A slow connection or the server can end an upload early, and PELMORA cannot tell "
                                  "which it was. Retry when nothing else is uploading, or use a smaller file.");
        return QStringLiteral("Look on the site first: it may be there. Retry only if it is not.");
    }
    switch (error->kind) {
    case PublishErrorKind::auth:
        return QStringLiteral("The sign-in expired or was revoked, and the keys PELMORA holds could not renew it. "
                              "Reconnect signs in again with what PELMORA already has, so usually you only approve "
                              "PELMORA on the network's page. Then the post is retried.");
    case PublishErrorKind::quota:
        return QStringLiteral("A posting limit was reached. Retry after it resets, or post this one by hand-off.");
    case PublishErrorKind::validation:
        return QStringLiteral("The platform rejected the content. Customize the post for this network and retry.");
    case PublishErrorKind::network:
        return QStringLiteral(
            "This is usually temporary: a connection problem or the platform being busy. Retry in a minute.");
    case PublishErrorKind::configuration:
        return QStringLiteral("Something needs setting up first (see the message above).");
    case PublishErrorKind::unsupported:
        return QStringLiteral("This account type cannot do that. Try a different tier for this platform.");
    case PublishErrorKind::cancelled:
        return QStringLiteral("Publishing was cancelled before this network got the post. Retry to post it now.");
    case PublishErrorKind::platform:
        break;
    }
    return QStringLiteral("Retry, and if it keeps failing, copy the details above when reporting the problem.");
}

bool targetErrorOffersReconnect(
    const std::optional<PublishError>& error, const std::optional<ConnectedAccount>& account)
{
    return error && error->kind == PublishErrorKind::auth && !error->notAllowed.value_or(false) && account
        && account->tier != PlatformTier::handoff;
}

QString targetErrorTitle(const PostTarget& target, const QString& networkName)
{
    // Nobody knows whether it did.
    if (target.isOutcomeUnknown())
        return networkName + QStringLiteral(" may have it");
    if (target.status == TargetStatus::cancelled)
        return QStringLiteral("Not posted to ") + networkName;
    return networkName + QStringLiteral(" did not take it");
}

PostToast targetRetryToast(const Post& returned, const QString& accountId, const QString& networkName)
{
    const std::optional<PostTarget> target = returned.targetFor(accountId);
    PostToast toast;
    if (target && target->status == TargetStatus::failed) {
        const auto error = targetErrorOf(*target);
        toast.text = QStringLiteral("Still failing: ") + (error ? error->message : QString());
    } else if (target && target->status == TargetStatus::cancelled) {
        toast.text = QStringLiteral("Cancelled");
    } else {
        toast.text = QStringLiteral("Posted to ") + networkName;
    }
    toast.icon = target && needsRetry(*target) ? QStringLiteral("error") : QStringLiteral("check_circle");
    return toast;
}

std::optional<PostToast> markedPostedToast(const Post& returned, const QString& accountId, const QString& networkName)
{
    const std::optional<PostTarget> target = returned.targetFor(accountId);
    if (!target || target->status != TargetStatus::published)
        return std::nullopt;
    return PostToast { QStringLiteral("Marked as posted on ") + networkName, QStringLiteral("check_circle") };
}

PostToast couldNotPublishToast(const QString& error)
{
    return { QStringLiteral("Could not publish: ") + error, QStringLiteral("error") };
}

} // namespace pelmora
