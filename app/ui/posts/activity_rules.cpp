/*
 * Works out what the activity list displays from the posts and counts handed in: filter matches,
 * tiles, segment labels, messages and sparkline shapes. No state is kept between calls. For the
 * per-day values, localDaysBack() gives each post a day from 0 to 6 or -1, and activityPerDay()
 * and activityTiles() add the post into one of seven slots, oldest first. Such a list becomes a
 * drawing in three stages: sparklinePoints() scales it to a box, sparklinePath() joins the points,
 * and sparklineArea() closes that line for filling.
 */
#include "activity_rules.h"

#include "state/post_store.h"
#include "util/date_time.h"
#include "widgets/badges.h"

#include <QDate>
#include <QDateTime>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace pelmora {

namespace {

int countTargets(const Post& post, const std::function<bool(const PostTarget&)>& test)
{
    return static_cast<int>(std::count_if(post.targets.cbegin(), post.targets.cend(), test));
}

bool isAwaitingHandoff(const PostTarget& target)
{
    return target.status == TargetStatus::awaitingHandoff;
}

// A handed-off target counts as reached just like a published one; one still awaiting its hand-off
// does not.
bool isReached(const PostTarget& target)
{
    return target.status == TargetStatus::published || target.status == TargetStatus::handedOff;
}

} // namespace

bool activityMatches(const Post& post, ActivityFilter filter)
{
    // Goes through the facts so that a post and its kept record are judged by one and the same
    // switch.
    return activityMatches(activityPostFacts(post), filter);
}

bool activityMatches(const ActivityPostFacts& facts, ActivityFilter filter)
{
    switch (filter) {
    case ActivityFilter::all:
        return true;
    case ActivityFilter::attention:
        return facts.awaitingHandoff > 0;
    case ActivityFilter::failed:
        return facts.needingRetry > 0;
    case ActivityFilter::published:
        return facts.published;
    }
    // Reached only by a value outside the enumeration, which then hides nothing.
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

namespace {

constexpr std::int64_t microsPerSecond = 1000 * 1000;
constexpr std::int64_t microsPerDay = 86400 * microsPerSecond;

// C++ division rounds toward zero, which would put the day before 1970 and the day after it both
// at index 0. Rounding down keeps them apart: -1 divided by microsPerDay gives 0 with a remainder,
// so the result is -1.
std::int64_t floorDivide(std::int64_t value, std::int64_t by)
{
    const std::int64_t quotient = value / by;
    return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

/// For each post, how many local days before today it was last updated (0 for today, up to 6), or -1 when
/// that is none of the seven days. Reading a moment's local date from the zone is slow, and a long history
/// asks it of hundreds of posts: while the zone keeps one offset over the days in question (no change to
/// or from summer time), the date is plain arithmetic on the moment shifted by that offset.
QList<int> localDaysBack(const QList<PostPtr>& posts, DateTime now)
{
    const DateTime::Fields today = now.toLocal().fields();
    const QDate todayDate(today.year, today.month, today.day);
    // Posts near enough to fall on one of the seven days whatever the zone's offset: the rest are older.
    const DateTime earliest = now - std::chrono::hours(24 * 8);
    const DateTime latest = now + std::chrono::hours(24 * 2);
    const int offset = now.toLocal().offsetFromUtcSeconds();
    // Equal offsets at both ends do not prove that the offset held in between, so a zone with
    // transitions is also asked for its next one after the earliest moment. One that falls inside
    // the span sends every post down the slower calendar path.
    bool steady
        = earliest.toLocal().offsetFromUtcSeconds() == offset && latest.toLocal().offsetFromUtcSeconds() == offset;
    const QTimeZone zone = localZone();
    if (steady && zone.hasTransitions()) {
        const QTimeZone::OffsetData next = zone.nextTransition(earliest.toUtc().toQDateTime());
        steady = !next.atUtc.isValid() || next.atUtc.toMSecsSinceEpoch() > latest.millisecondsSinceEpoch();
    }
    const std::int64_t shift = std::int64_t(offset) * microsPerSecond;
    // Both sides of the subtraction must be shifted alike. With an offset of two hours, 23:00 UTC
    // on day 100 becomes 25:00 and so local day 101; a post from 21:00 UTC on day 100 becomes
    // 23:00, stays on day 100 and is 1 day back.
    const std::int64_t todayIndex = floorDivide(now.microsecondsSinceEpoch() + shift, microsPerDay);

    QList<int> back;
    back.reserve(posts.size());
    for (const PostPtr& post : posts) {
        int days = -1;
        if (!post->updatedAt.isBefore(earliest) && !post->updatedAt.isAfter(latest)) {
            qint64 before = 0;
            if (steady) {
                before = todayIndex - floorDivide(post->updatedAt.microsecondsSinceEpoch() + shift, microsPerDay);
            } else {
                const DateTime::Fields at = post->updatedAt.toLocal().fields();
                before = QDate(at.year, at.month, at.day).daysTo(todayDate);
            }
            // The span checked above is wider than the seven days, so dates 7 or 8 back and dates
            // after today still arrive here and keep -1.
            if (before >= 0 && before <= 6)
                days = static_cast<int>(before);
        }
        // One entry is appended for each post, even for -1, because the callers index this list
        // with the post's own position.
        back.append(days);
    }
    return back;
}

} // namespace

QList<double> activityPerDay(const QList<PostPtr>& posts, const std::function<int(const Post&)>& count, DateTime now)
{
    const QList<int> back = localDaysBack(posts, now);
    QList<double> values(7, 0.0);
    for (qsizetype i = 0; i < posts.size(); ++i) {
        // Today (0) lands in slot 6 and six days back in slot 0; -1 must be skipped, as it would
        // index slot 7, past the end.
        if (back[i] >= 0)
            values[6 - back[i]] += count(*posts[i]);
    }
    return values;
}

QList<ActivityTile> activityTiles(const QList<PostPtr>& history, DateTime now)
{
    return activityTiles(history, now, awaitingHandoffCount(history), needsRetryCount(history));
}

// The two counts are taken as arguments so that the history may be cut short: the screen passes
// recent posts alone, while waiting and failed cover the whole history.
QList<ActivityTile> activityTiles(const QList<PostPtr>& history, DateTime now, int waiting, int failed)
{
    // This is a rolling 168 hours, not seven local dates. On a Monday at 10:00, a post from the
    // previous Monday at 12:00 counts toward the totals, but it is seven dates back and so is in
    // neither sparkline.
    const DateTime weekAgo = now - std::chrono::seconds(604800);
    int thisWeek = 0;
    int reached = 0;
    // Both sparklines from one reading of each post's local day.
    const QList<int> back = localDaysBack(history, now);
    QList<double> postsPerDay(7, 0.0);
    QList<double> reachedPerDay(7, 0.0);
    for (qsizetype i = 0; i < history.size(); ++i) {
        const Post& post = *history[i];
        const int networks = countTargets(post, isReached);
        if (post.updatedAt.isAfter(weekAgo)) {
            ++thisWeek;
            reached += networks;
        }
        if (back[i] >= 0) {
            postsPerDay[6 - back[i]] += 1;
            reachedPerDay[6 - back[i]] += networks;
        }
    }
    QList<ActivityTile> tiles;
    tiles.append({ QStringLiteral("Posts this week"), thisWeek, QStringLiteral("edit_note"), Tone::accent, postsPerDay,
        std::nullopt });
    tiles.append({ QStringLiteral("Networks reached"), reached, QStringLiteral("hub"), Tone::info, reachedPerDay,
        std::nullopt });
    // At zero this tile and the next turn neutral and carry no filter, so a tap cannot lead to an
    // empty list.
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
    // A count of 3 gives "Needs you (3)", while 0 leaves the bare "Needs you".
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
                              "network has a post, PELMORA deletes its copy (Settings > Activity and history).");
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
    // Besides having no line to draw, a single value would make the step below divide by zero, and
    // an empty list has no largest element to read.
    if (values.size() < 2)
        return points;
    const double max = *std::max_element(values.cbegin(), values.cend());
    const double step = width / double(values.size() - 1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        // When all values are zero, this avoids dividing zero by zero and gives a flat line near
        // the bottom.
        const double f = max == 0 ? 0 : values[i] / max;
        // Three units of the height are kept free, half above and half below. Values 0, 2, 4 in a
        // box 60 wide and 23 high give x of 0, 30, 60 and y of 21.5, 11.5, 1.5.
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
        // Each point serves as the control of the curve that leaves it, so inner points bend the
        // line without lying on it. For A, B, C the path runs from A to the middle of AB, curves
        // by B to the middle of BC, and then goes straight to C.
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
    // The line ends at the last point, so the outline goes to the bottom right corner, then the
    // bottom left, and closing it returns to the first point. The sides are upright when the
    // points span the full width, as those from sparklinePoints() do.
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
    // An empty list passes this test too and gives "Retry failed".
    const bool allFailed = std::all_of(
        retry.cbegin(), retry.cend(), [](const PostTarget& target) { return target.status == TargetStatus::failed; });
    return allFailed ? QStringLiteral("Retry failed") : QStringLiteral("Retry");
}

} // namespace pelmora
