#include "post_detail_rules.h"

#include "model/target_retry.h"
#include "state/post_store.h"
#include "state/results/retry_words.h"
#include "util/clock.h"

namespace pelmora {

QString postStatusLine(
    const Post& post, const TimeFormatting& formatting, const AccountNameOf& networkOf, std::optional<DateTime> now)
{
    // Back in the queue after a failure: why, and when the rest is tried again.
    if (waitsForRetry(post)) {
        const DateTime present = now.value_or(systemClock());
        const auto nameOf = [&networkOf](const QString& accountId) {
            return networkOf ? networkOf(accountId).value_or(QString()) : QString();
        };
        return postRetryWaitLine(post, present, formatting.use24Hour, nameOf);
    }
    if (post.status == PostStatus::scheduled) {
        if (const auto summary = scheduleSummary(post, formatting, networkOf, now))
            return *summary;
    }
    switch (post.status) {
    case PostStatus::scheduled:
        if (post.scheduledAt)
            return QStringLiteral("Scheduled for ") + formatting.scheduled(*post.scheduledAt, now);
        break;
    case PostStatus::draft:
        return QStringLiteral("Draft · edited ") + formatting.moment(post.updatedAt, now);
    case PostStatus::publishing:
        return QStringLiteral("Started ") + formatting.moment(post.updatedAt, now);
    case PostStatus::failed:
        return QStringLiteral("Last tried ") + formatting.moment(post.updatedAt, now);
    case PostStatus::cancelled:
        return QStringLiteral("Cancelled ") + formatting.moment(post.updatedAt, now);
    case PostStatus::published:
    case PostStatus::partial:
        break;
    }
    return QStringLiteral("Posted ") + formatting.moment(post.updatedAt, now);
}

QString destinationsLabel(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" destination") : QStringLiteral(" destinations"));
}

std::optional<TargetTimeLine> targetTimeLine(const Post& post, const PostTarget& target)
{
    switch (target.status) {
    case TargetStatus::pending:
        if (post.status == PostStatus::scheduled && target.attempts == 0) {
            if (const auto due = post.dueAtFor(target))
                return TargetTimeLine { QStringLiteral("Goes out"), *due };
        }
        return std::nullopt;
    case TargetStatus::published: {
        std::optional<DateTime> at = target.result ? target.result->publishedAt : std::nullopt;
        if (!at)
            at = target.lastAttemptAt;
        if (at)
            return TargetTimeLine { QStringLiteral("Posted"), *at };
        return std::nullopt;
    }
    case TargetStatus::handedOff:
        if (target.lastAttemptAt)
            return TargetTimeLine { QStringLiteral("Handed off"), *target.lastAttemptAt };
        return std::nullopt;
    case TargetStatus::failed:
    case TargetStatus::cancelled:
        if (target.lastAttemptAt)
            return TargetTimeLine { QStringLiteral("Last tried"), *target.lastAttemptAt };
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<TargetProgress> liveTargetEntry(const std::optional<PostProgress>& progress, const QString& accountId)
{
    std::optional<TargetProgress> live;
    if (!progress)
        return live;
    for (const TargetProgress& entry : progress->targets) {
        if (entry.accountId == accountId && !entry.outcome)
            live = entry;
    }
    return live;
}

QString copiesLabel(PostPlacement placement, qsizetype count)
{
    if (placement == PostPlacement::story)
        return QStringLiteral("Posted as a story of ") + QString::number(count + 1) + QStringLiteral(" frames");
    return QStringLiteral("Posted with a story of ") + QString::number(count) + QLatin1Char(' ')
        + (count == 1 ? QStringLiteral("frame") : QStringLiteral("frames"));
}

QString liveCountLabel(const PostTarget& target)
{
    const PublishResult result = target.result.value_or(PublishResult {});
    if (!result.extras->seriesRemoteIds.isEmpty() || (result.remoteId && result.extras->threadRemoteIds.isEmpty())) {
        const qsizetype n = result.extras->seriesRemoteIds.size();
        if (n == 0)
            return QStringLiteral("The first post is");
        return QStringLiteral("The first ") + QString::number(n + 1) + QStringLiteral(" posts are");
    }
    const qsizetype m = result.extras->threadRemoteIds.size();
    if (m == 1)
        return QStringLiteral("The first part of the thread is");
    return QStringLiteral("The first ") + QString::number(m) + QStringLiteral(" parts of the thread are");
}

QString targetOutcomeLine(const PostTarget& target, const QString& networkName, const TimeFormatting& formatting)
{
    if (!target.result || target.result->error)
        return {};
    const PublishResult& result = *target.result;
    if (target.status == TargetStatus::heldByPlatform && result.extras->scheduledFor)
        return (networkName.isEmpty() ? QStringLiteral("The platform") : networkName)
            + QStringLiteral(" holds this post and publishes it itself on ")
            + formatting.exactTime(*result.extras->scheduledFor)
            + QStringLiteral(", even if this device is off. Editing or deleting the post here takes it back.");
    if (!result.extras->seriesRemoteIds.isEmpty())
        return QStringLiteral("Posted as ") + QString::number(result.extras->seriesRemoteIds.size() + 1)
            + QStringLiteral(" posts, one after the other");
    if (!result.extras->threadRemoteIds.isEmpty())
        return QStringLiteral("Posted as a ") + QString::number(result.extras->threadRemoteIds.size())
            + QStringLiteral("-part thread");
    if (!result.extras->additionalRemoteIds.isEmpty())
        return copiesLabel(placementOfExtra(target.overrides->extra), result.extras->additionalRemoteIds.size());
    return {};
}

QString targetLiveAdvice(const PostTarget& target, const QString& networkName)
{
    const QString network = networkName.isEmpty() ? QStringLiteral("the network") : networkName;
    if (target.canResume() && target.result->holdsOnlySavedDrafts())
        return QStringLiteral("A draft of this is saved on ") + network
            + QStringLiteral(", not published yet. Retry publishes that draft.");
    if (target.canResume())
        return liveCountLabel(target) + QStringLiteral(" already live on ") + network
            + QStringLiteral(". Retry posts only the rest.");
    if (target.isPartlyLive())
        return QStringLiteral("Part of this is already live on ") + network
            + QStringLiteral(", so PELMORA does not post it again. Post what is missing again as a new post.");
    return {};
}

QString attemptsLabel(std::int64_t attempts)
{
    return attempts >= 2 ? QString::number(attempts) + QStringLiteral(" attempts") : QString();
}

bool offersItsThere(const Post& post, const PostTarget& target, bool running)
{
    return target.isOutcomeUnknown() && !running && post.status != PostStatus::publishing;
}

TargetRowButtons targetRowButtons(const Post& post, const PostTarget& target, bool running)
{
    TargetRowButtons buttons;
    buttons.open = target.status == TargetStatus::published && target.result && target.result->remoteUrl;
    buttons.handoff = target.status == TargetStatus::awaitingHandoff;
    buttons.markPosted = target.status == TargetStatus::awaitingHandoff;
    buttons.markNotPosted = target.status == TargetStatus::handedOff;
    buttons.itsThere = offersItsThere(post, target, running);
    buttons.retry = needsRetry(target) && !running;
    return buttons;
}

QString technicalDetailsText(const PublishError& error, bool retryOffered)
{
    QString text = QStringLiteral("kind: ") + enumName(error.kind) + QStringLiteral("\nretryable: ")
        + (error.retryable ? QStringLiteral("true") : QStringLiteral("false"));
    // The flag is about the engine trying again by itself, not about the button beside it.
    if (!error.retryable && retryOffered)
        text += QStringLiteral(" (PELMORA does not retry this by itself; Retry is yours to press)");
    if (error.outcomeUnknown.value_or(false)) {
        text += QStringLiteral("\noutcome unknown: the network may already show this post");
        if (error.attempt)
            text += QStringLiteral("\nattempt: ") + error.attempt->key + QStringLiteral(" at ")
                + error.attempt->at.toTimestamp();
    }
    if (error.statusCode)
        text += QStringLiteral("\nHTTP ") + QString::number(*error.statusCode);
    if (error.raw)
        text += QStringLiteral("\n\n") + *error.raw;
    return text;
}

QString technicalDetailsCopy(const PublishError& error)
{
    return error.message + QLatin1Char('\n') + enumName(error.kind) + QLatin1Char(' ')
        + (error.statusCode ? QString::number(*error.statusCode) : QString()) + QLatin1Char('\n')
        + error.raw.value_or(QString());
}

} // namespace pelmora
