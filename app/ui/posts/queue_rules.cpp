/*
 * Works out the queue's values from posts, days and settings: what is listed and in which order,
 * the cells of the week strip, and the wording. The functions keep nothing between calls.
 * Scheduled posts pass from queueScheduledPosts to queueDayGroups, and the groups give both the
 * listed days and the counts for the strip. The earliest-first order made in the first step is
 * what puts the days in order later. Today and now are handed in by the caller, so one build can
 * use the same moment throughout.
 */
#include "queue_rules.h"

#include "state/time_formatting.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <chrono>

namespace pelmora {

QString queueSubtitle(qsizetype scheduled, qsizetype drafts)
{
    return QStringLiteral("%1 scheduled · %2 %3")
        .arg(scheduled)
        .arg(drafts)
        .arg(drafts == 1 ? QStringLiteral("draft") : QStringLiteral("drafts"));
}

QString queueInfoLine(const QueueBackground& background)
{
    // The desktop has no notification to publish from: the running application sends them, and the
    // publish-due timer does when it is closed and turned on.
    const QString running = background.keepsRunningInTray
        ? QStringLiteral("Scheduled posts go out while PELMORA runs, even from the tray.")
        : QStringLiteral("Scheduled posts go out while PELMORA runs.");
    // A timer that already publishes is tested first, so the offer to turn one on shows only while
    // none does.
    if (background.timerPublishes)
        return running
            + QStringLiteral(" When it is closed, the publish-due timer sends what is due every 15 minutes.");
    if (background.timerCanTurnOn)
        return running
            + QStringLiteral(" When it is closed, they wait until you open it again, unless you turn on its "
                             "publishing timer, which sends what is due every 15 minutes.");
    return running + QStringLiteral(" When it is closed, they wait until you open it again.");
}

QString queueEmptyBody(const QueueBackground& background)
{
    // The tray wins over the timer here and only one of them is named, while queueInfoLine can
    // speak of both.
    if (background.keepsRunningInTray)
        return QStringLiteral("Write a post and pick a time. PELMORA sends it to every network on schedule, even "
                              "while it sits in your tray.");
    if (background.timerPublishes)
        return QStringLiteral("Write a post and pick a time. PELMORA sends it to every network on schedule, even "
                              "while it is closed.");
    return QStringLiteral("Write a post and pick a time. PELMORA sends it to every network on schedule while it "
                          "is open.");
}

QString queueTurnOnTimerLabel()
{
    return QStringLiteral("Turn on the timer");
}

QString queueTimerTurnedOn()
{
    return QStringLiteral("The publishing timer is on: what is due goes out every 15 minutes while PELMORA is "
                          "closed.");
}

QString queueTimerNotTurnedOn(const QString& reason)
{
    return QStringLiteral("The timer is still off. %1").arg(reason);
}

QList<PostPtr> queueScheduledPosts(const QList<PostPtr>& posts)
{
    QList<PostPtr> scheduled;
    for (const PostPtr& post : posts) {
        // Null posts and scheduled posts without a time are left out, which lets the sort below
        // read scheduledAt unchecked.
        if (post && post->status == PostStatus::scheduled && post->scheduledAt)
            scheduled.append(post);
    }
    // Stable, so posts with the same time keep their stored order and do not trade places from one
    // build to the next.
    std::stable_sort(scheduled.begin(), scheduled.end(),
        [](const PostPtr& a, const PostPtr& b) { return *a->scheduledAt < *b->scheduledAt; });
    return scheduled;
}

QList<PostPtr> queueDraftPosts(const QList<PostPtr>& posts)
{
    QList<PostPtr> drafts;
    for (const PostPtr& post : posts) {
        if (post && post->status == PostStatus::draft)
            drafts.append(post);
    }
    return drafts;
}

QDate calendarDayOf(DateTime moment)
{
    const auto f = dayOf(moment).fields();
    return QDate(f.year, f.month, f.day);
}

DateTime middayOf(QDate day)
{
    // Noon keeps clear of clock changes around midnight, so the moment falls on the day that was
    // meant.
    return DateTime::local(day.year(), day.month(), day.day(), 12);
}

QDate movedWeekStart(QDate weekStart, int weeks, QDate today)
{
    // Multiplied in 64 bits, so a large number of weeks does not overflow an int. The result stops
    // at today: from 12 June with today 10 June, one week back would be 5 June and gives 10 June.
    const QDate moved = weekStart.addDays(7 * qint64(weeks));
    return moved < today ? today : moved;
}

bool canMoveEarlier(QDate weekStart, QDate today)
{
    // Matches the stop in movedWeekStart: from today a step back would lead to today again.
    return weekStart > today;
}

std::optional<QDate> toggledDay(const std::optional<QDate>& selected, QDate tapped)
{
    // Tapping the selected day again clears the selection.
    if (selected && *selected == tapped)
        return std::nullopt;
    return tapped;
}

// Groups come in the order in which their days first appear, so the list has to be earliest first
// for the days to ascend. QueueHeadings::of searches them by that order.
QList<QueueDayGroup> queueDayGroups(const QList<PostPtr>& listed)
{
    QList<QueueDayGroup> groups;
    // Holds positions in groups, not pointers, because appending a group may move the others.
    QHash<QDate, qsizetype> at;
    // The zone asked for once: the system's is looked up again at every ask.
    const QTimeZone zone = localZone();
    for (const PostPtr& post : listed) {
        if (!post->scheduledAt)
            continue;
        // The day is the one in the local zone: 23:30 UTC on 3 May is 01:30 on 4 May at two hours
        // ahead, and the post goes under 4 May.
        const QDate day = QDateTime::fromMSecsSinceEpoch(post->scheduledAt->millisecondsSinceEpoch(), zone).date();
        const auto found = at.constFind(day);
        if (found == at.cend()) {
            at.insert(day, groups.size());
            groups.append(QueueDayGroup { day, { post } });
        } else {
            groups[*found].posts.append(post);
        }
    }
    return groups;
}

QHash<QDate, int> scheduledDayCounts(const QList<QueueDayGroup>& days)
{
    QHash<QDate, int> counts;
    for (const QueueDayGroup& group : days)
        counts[group.day] += static_cast<int>(group.posts.size());
    return counts;
}

QList<QueueDayGroup> queueListedDays(const QList<QueueDayGroup>& days, const std::optional<QDate>& selected)
{
    // With no selection all days are listed; a selected day without posts gives an empty list.
    if (!selected)
        return days;
    QList<QueueDayGroup> listed;
    for (const QueueDayGroup& group : days) {
        if (group.day == *selected)
            listed.append(group);
    }
    return listed;
}

QString queueDayHeading(QDate day, const TimeFormatting& formatting, DateTime now)
{
    const DateTime moment = middayOf(day);
    // Exact formatting writes the date itself, while the other label depends on now as well.
    return formatting.exact ? formatting.date(moment) : dayLabel(moment, now);
}

QString queuePostCount(qsizetype count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("post") : QStringLiteral("posts"));
}

QString queueLongDay(QDate day)
{
    return skeletonLabel(middayOf(day), QStringLiteral("MMMMEEEEd"));
}

QString nothingOnDayTitle(QDate day)
{
    return QStringLiteral("Nothing on ") + queueLongDay(day);
}

bool queueDueSoon(DateTime at, DateTime now)
{
    // Whole minutes, cut toward zero: 59 minutes 59 seconds ahead counts as 59 and is soon,
    // exactly 60 is not. A moment already past is negative or zero, and so also soon.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(at - now).count();
    return minutes < 60;
}

QueueDayCell queueDayCell(QDate day, int count, QDate today, const std::optional<QDate>& selected, bool compact)
{
    QueueDayCell cell;
    const DateTime moment = middayOf(day);
    cell.day = day;
    cell.weekday = skeletonLabel(moment, compact ? QStringLiteral("EEEEE") : QStringLiteral("EEE")).toUpper();
    cell.dayNumber = QString::number(day.day());
    cell.count = count;
    // At most three dots: 5 posts show 3, while count and the tooltip keep the 5.
    cell.dots = std::clamp(count, 0, 3);
    cell.today = day == today;
    cell.selected = selected && *selected == day;
    cell.tooltip = queueLongDay(day) + QStringLiteral(": ")
        + (count == 0 ? QStringLiteral("nothing scheduled") : QStringLiteral("%1 scheduled").arg(count));
    return cell;
}

QList<QueueDayCell> queueWeekCells(
    QDate weekStart, const QHash<QDate, int>& counts, QDate today, const std::optional<QDate>& selected, bool compact)
{
    QList<QueueDayCell> cells;
    for (int i = 0; i < 7; ++i) {
        const QDate day = weekStart.addDays(i);
        // A day without posts has no entry in counts, and value() then gives 0 without adding one.
        // The cells run from weekStart, whatever weekday that is.
        cells.append(queueDayCell(day, counts.value(day), today, selected, compact));
    }
    return cells;
}

} // namespace pelmora

#include "moc_queue_rules.cpp"
