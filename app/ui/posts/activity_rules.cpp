#include "activity_rules.h"

#include "state/post_store.h"
#include "widgets/badges.h"

#include <QPainterPath>

#include <algorithm>
#include <chrono>

namespace pelmora {

namespace {

bool anyTarget(const Post& post, const std::function<bool(const PostTarget&)>& test)
{
    return std::any_of(post.targets.cbegin(), post.targets.cend(), test);
}

int countTargets(const Post& post, const std::function<bool(const PostTarget&)>& test)
{
    return static_cast<int>(std::count_if(post.targets.cbegin(), post.targets.cend(), test));
}

bool isAwaitingHandoff(const PostTarget& target)
{
    return target.status == TargetStatus::awaitingHandoff;
}

bool isReached(const PostTarget& target)
{
    return target.status == TargetStatus::published || target.status == TargetStatus::handedOff;
}

} // namespace

bool activityMatches(const Post& post, ActivityFilter filter)
{
    switch (filter) {
    case ActivityFilter::all:
        return true;
    case ActivityFilter::attention:
        return anyTarget(post, isAwaitingHandoff);
    case ActivityFilter::failed:
        return anyTarget(post, needsRetry);
    case ActivityFilter::published:
        return post.status == PostStatus::published;
    }
    return true;
}

int awaitingHandoffCount(const QList<PostPtr>& posts)
{
    int n = 0;
    for (const PostPtr& post : posts)
        n += countTargets(*post, isAwaitingHandoff);
    return n;
}

int needsRetryCount(const QList<PostPtr>& posts)
{
    int n = 0;
    for (const PostPtr& post : posts)
        n += countTargets(*post, needsRetry);
    return n;
}

QList<double> activityPerDay(const QList<PostPtr>& posts, const std::function<int(const Post&)>& count, DateTime now)
{
    const DateTime::Fields today = now.toLocal().fields();
    const QDate todayDate(today.year, today.month, today.day);
    // Each post's local day is worked out once, and only for posts near enough to fall on one of the seven
    // days whatever the zone's offset: a long history is mostly older.
    const DateTime earliest = now - std::chrono::hours(24 * 8);
    const DateTime latest = now + std::chrono::hours(24 * 2);
    QList<double> values(7, 0.0);
    for (const PostPtr& post : posts) {
        if (post->updatedAt.isBefore(earliest) || post->updatedAt.isAfter(latest))
            continue;
        const DateTime::Fields at = post->updatedAt.toLocal().fields();
        const qint64 back = QDate(at.year, at.month, at.day).daysTo(todayDate);
        if (back >= 0 && back <= 6)
            values[6 - back] += count(*post);
    }
    return values;
}

QList<ActivityTile> activityTiles(const QList<PostPtr>& history, DateTime now)
{
    const DateTime weekAgo = now - std::chrono::seconds(604800);
    int thisWeek = 0;
    int reached = 0;
    for (const PostPtr& post : history) {
        if (!post->updatedAt.isAfter(weekAgo))
            continue;
        ++thisWeek;
        reached += countTargets(*post, isReached);
    }
    const int waiting = awaitingHandoffCount(history);
    const int failed = needsRetryCount(history);
    QList<ActivityTile> tiles;
    tiles.append({ QStringLiteral("Posts this week"), thisWeek, QStringLiteral("edit_note"), Tone::accent,
        activityPerDay(
            history, [](const Post&) { return 1; }, now),
        std::nullopt });
    tiles.append({ QStringLiteral("Networks reached"), reached, QStringLiteral("hub"), Tone::info,
        activityPerDay(
            history, [](const Post& post) { return countTargets(post, isReached); }, now),
        std::nullopt });
    tiles.append({ QStringLiteral("Waiting for you"), waiting, QStringLiteral("touch_app"),
        waiting >= 1 ? Tone::warning : Tone::neutral, std::nullopt,
        waiting >= 1 ? std::optional(ActivityFilter::attention) : std::nullopt });
    tiles.append(
        { QStringLiteral("Failed"), failed, QStringLiteral("error"), failed >= 1 ? Tone::danger : Tone::neutral,
            std::nullopt, failed >= 1 ? std::optional(ActivityFilter::failed) : std::nullopt });
    return tiles;
}

QList<ActivitySegment> activitySegments(int waiting, int failed)
{
    const auto counted = [](const QString& label, int n) {
        return n >= 1 ? label + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') : label;
    };
    return {
        { ActivityFilter::all, QStringLiteral("All") },
        { ActivityFilter::attention, counted(QStringLiteral("Needs you"), waiting) },
        { ActivityFilter::failed, counted(QStringLiteral("Failed"), failed) },
        { ActivityFilter::published, QStringLiteral("Published") },
    };
}

QString noPostsBody(PublishedPostRetention retention)
{
    if (retention == PublishedPostRetention::discardOnCompletion)
        return QStringLiteral("Posts show up here while they go out and while a network still needs you. Once every "
                              "network has a post, PELMORA deletes its copy.");
    return QStringLiteral("Everything you publish shows up here, with a live link for every network.");
}

QString clearFailedTitle(int count)
{
    return QStringLiteral("Clear ") + QString::number(count) + QStringLiteral(" failed ")
        + (count == 1 ? QStringLiteral("post") : QStringLiteral("posts")) + QLatin1Char('?');
}

QString clearFailedMessage()
{
    return QStringLiteral("Posts that reached no network are deleted. Posts that reached some networks keep them, and "
                          "the networks that failed or were cancelled are marked as skipped. This cannot be undone.");
}

QString clearedFailedToast(int count)
{
    return QStringLiteral("Cleared ") + QString::number(count) + QStringLiteral(" failed ")
        + (count == 1 ? QStringLiteral("post") : QStringLiteral("posts"));
}

QList<QPointF> sparklinePoints(const QList<double>& values, double width, double height)
{
    QList<QPointF> points;
    if (values.size() < 2)
        return points;
    const double max = *std::max_element(values.cbegin(), values.cend());
    const double step = width / double(values.size() - 1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double f = max == 0 ? 0 : values[i] / max;
        points.append(QPointF(double(i) * step, height - f * (height - 3) - 1.5));
    }
    return points;
}

QPainterPath sparklinePath(const QList<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF& previous = points[i - 1];
        path.quadTo(previous, (previous + points[i]) / 2);
    }
    path.lineTo(points.last());
    return path;
}

QPainterPath sparklineArea(const QList<QPointF>& points, double width, double height)
{
    QPainterPath area = sparklinePath(points);
    if (points.isEmpty())
        return area;
    area.lineTo(width, height);
    area.lineTo(0, height);
    area.closeSubpath();
    return area;
}

QString finishHandoffsLabel(int count)
{
    return QStringLiteral("Finish ") + QString::number(count) + QStringLiteral(" hand-off")
        + (count == 1 ? QString() : QStringLiteral("s"));
}

QString retryTargetsLabel(const QList<PostTarget>& retry)
{
    const bool allFailed = std::all_of(
        retry.cbegin(), retry.cend(), [](const PostTarget& target) { return target.status == TargetStatus::failed; });
    return allFailed ? QStringLiteral("Retry failed") : QStringLiteral("Retry");
}

} // namespace pelmora
