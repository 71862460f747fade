// The queue's decisions over local days, in a fixed zone with a daylight-saving change.
#include "ui/posts/queue_rules.h"

#include "state/time_formatting.h"

#include "state_fakes.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::idsOf;
using testing::makePost;

// Puts local time in Berlin for as long as a test holds one. Tests whose results depend on the
// local day of a moment, or on its wording, create one as `env` before they read a day. The tests
// on counts, plain dates and durations go without it.
struct QueueZone {
    // Berlin moves its clocks forward on 29 March 2026.
    ScopedLocalZone zone { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
};

// Monday 2 March 2026, 10:00 in Berlin.
const DateTime rulesNow = DateTime::utc(2026, 3, 2, 9);
// The local day of `rulesNow`: 09:00 UTC is 10:00 in Berlin, the same date. The two must be
// changed together, because the headings test passes one as the day and the other as the clock.
const QDate rulesToday(2026, 3, 2);

// Gives the post both things `queueScheduledPosts` asks for, the scheduled status and a time. A
// post with the status alone is left out of the queue.
PostPtr scheduledAt(const char* id, DateTime at)
{
    return makePost(QString::fromLatin1(id), PostStatus::scheduled, {}, at);
}

// Only the word for drafts changes with its number: 1 takes "draft", while 0 and 2 take "drafts".
TEST(QueueRules, TheSubtitleCountsScheduledPostsAndDrafts)
{
    const struct {
        qsizetype scheduled, drafts;
        const char* text;
    } cases[] = {
        { 0, 0, "0 scheduled · 0 drafts" },
        { 3, 1, "3 scheduled · 1 draft" },
        { 1, 2, "1 scheduled · 2 drafts" },
    };
    // The expected texts hold a middle dot, which is not ASCII, so they are decoded as UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(queueSubtitle(c.scheduled, c.drafts), QString::fromUtf8(c.text));
}

// The input is out of order on purpose: five hours ahead comes first, then two posts one hour
// ahead with others between them. The sort has to be stable for "early" to stay before
// "early-too".
TEST(QueueRules, OnlyTimedScheduledPostsAreQueuedEarliestFirstAndDraftsKeepTheirOrder)
{
    const QueueZone env;
    const QList<PostPtr> posts { scheduledAt("late", rulesNow + std::chrono::hours(5)), makePost(QStringLiteral("d1")),
        makePost(QStringLiteral("untimed"), PostStatus::scheduled),
        scheduledAt("early", rulesNow + std::chrono::hours(1)),
        makePost(QStringLiteral("done"), PostStatus::published, {}, rulesNow),
        scheduledAt("early-too", rulesNow + std::chrono::hours(1)), makePost(QStringLiteral("d2")) };
    EXPECT_EQ(idsOf(queueScheduledPosts(posts)),
        (QStringList { QStringLiteral("early"), QStringLiteral("early-too"), QStringLiteral("late") }))
        << "posts of one moment keep their stored order";
    EXPECT_EQ(idsOf(queueDraftPosts(posts)), (QStringList { QStringLiteral("d1"), QStringLiteral("d2") }));
}

// A move shifts the start by whole weeks and stops at today. From 5 March, one week back would be
// 26 February, so the result is 2 March.
TEST(QueueRules, TheWeekNeverStartsBeforeToday)
{
    const struct {
        QDate start;
        int weeks;
        QDate moved;
        bool earlierAfter;
    } cases[] = {
        { rulesToday, -1, rulesToday, false },
        { rulesToday, 1, QDate(2026, 3, 9), true },
        { QDate(2026, 3, 9), -1, rulesToday, false },
        { QDate(2026, 3, 5), -1, rulesToday, false },
        { QDate(2026, 3, 23), 1, QDate(2026, 3, 30), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString());
        const QDate moved = movedWeekStart(c.start, c.weeks, rulesToday);
        EXPECT_EQ(moved, c.moved);
        // Asked of the moved start, not the old one: the way back closes as soon as the week
        // begins today.
        EXPECT_EQ(canMoveEarlier(moved, rulesToday), c.earlierAfter);
    }
    EXPECT_FALSE(canMoveEarlier(rulesToday, rulesToday)) << "the first week";
}

// The first argument is the day selected so far, with `std::nullopt` for none, and the result is
// the selection after the tap.
TEST(QueueRules, TappingTheSelectedDayClearsItAndAnotherSelectsIt)
{
    const QDate a(2026, 3, 3);
    const QDate b(2026, 3, 4);
    EXPECT_EQ(toggledDay(std::nullopt, a), a);
    EXPECT_EQ(toggledDay(a, a), std::nullopt);
    EXPECT_EQ(toggledDay(a, b), b);
}

TEST(QueueRules, DaysAreLocalCalendarDaysAcrossTheClockChange)
{
    const QueueZone env;
    // 00:30 on the morning the clocks go forward is still the 28th in UTC.
    const PostPtr afterMidnight = scheduledAt("a", DateTime::utc(2026, 3, 28, 23, 30));
    // Summer time is two hours ahead of UTC, so 21:59 UTC is 23:59 on the 29th and 22:00 UTC is
    // already midnight on the 30th. This local day lasts 23 hours.
    const PostPtr lateEvening = scheduledAt("b", DateTime::utc(2026, 3, 29, 21, 59));
    const PostPtr nextDay = scheduledAt("c", DateTime::utc(2026, 3, 29, 22, 0));
    const PostPtr tomorrow = scheduledAt("t", DateTime::utc(2026, 3, 3, 8));
    const PostPtr tomorrowToo = scheduledAt("t2", DateTime::utc(2026, 3, 3, 18));
    EXPECT_EQ(calendarDayOf(afterMidnight->scheduledAt.value()), QDate(2026, 3, 29));
    EXPECT_EQ(calendarDayOf(lateEvening->scheduledAt.value()), QDate(2026, 3, 29));
    EXPECT_EQ(calendarDayOf(nextDay->scheduledAt.value()), QDate(2026, 3, 30));

    // Handed over shuffled, so the order t, t2, a, b, c found in the groups below comes from the
    // sorting.
    const QList<PostPtr> scheduled
        = queueScheduledPosts({ nextDay, afterMidnight, tomorrowToo, lateEvening, tomorrow });
    const QHash<QDate, int> counts = scheduledDayCounts(queueDayGroups(scheduled));
    EXPECT_EQ(counts.value(QDate(2026, 3, 3)), 2);
    EXPECT_EQ(counts.value(QDate(2026, 3, 29)), 2);
    EXPECT_EQ(counts.value(QDate(2026, 3, 30)), 1);
    // A day without posts reads as 0. Reading days in UTC would put "a" here instead of on the
    // 29th.
    EXPECT_EQ(counts.value(QDate(2026, 3, 28)), 0);

    const QList<QueueDayGroup> groups = queueDayGroups(scheduled);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].day, QDate(2026, 3, 3));
    EXPECT_EQ(idsOf(groups[0].posts), (QStringList { QStringLiteral("t"), QStringLiteral("t2") }));
    EXPECT_EQ(groups[1].day, QDate(2026, 3, 29));
    EXPECT_EQ(idsOf(groups[1].posts), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(groups[2].day, QDate(2026, 3, 30));

    const QList<QueueDayGroup> selected = queueListedDays(groups, QDate(2026, 3, 29));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(idsOf(selected[0].posts), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // A selected day with no posts gives an empty list and does not fall back to the whole agenda;
    // only no selection lists the three days.
    EXPECT_TRUE(queueListedDays(groups, QDate(2026, 3, 4)).isEmpty());
    EXPECT_EQ(queueListedDays(groups, std::nullopt).size(), 3);
}

// The time left is cut to whole minutes: 59 minutes 59 seconds counts as 59 and is due soon, 60
// minutes is not. A moment already past is due soon however long ago it was.
TEST(QueueRules, APostIsDueSoonUnderSixtyWholeMinutesOrWhenPast)
{
    using namespace std::chrono;
    const struct {
        seconds ahead;
        bool dueSoon;
    } cases[] = {
        { minutes(59), true },
        { minutes(59) + seconds(59), true },
        { minutes(60), false },
        { minutes(61), false },
        { seconds(0), true },
        { -seconds(30), true },
        { -hours(3), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(queueDueSoon(rulesNow + c.ahead, rulesNow), c.dueSoon) << c.ahead.count() << " s";
}

TEST(QueueRules, DayCellsShowAtMostThreeDotsAndSayHowManyInTheirTooltip)
{
    const QueueZone env;
    const QDate monday = rulesToday;
    const QDate tuesday(2026, 3, 3);

    // Five posts draw three dots, but the tooltip keeps the full count. The selected day passed in
    // is Tuesday, so Monday's cell is today without being selected.
    const QueueDayCell busy = queueDayCell(monday, 5, rulesToday, tuesday, false);
    EXPECT_EQ(busy.dots, 3);
    EXPECT_EQ(busy.tooltip, QStringLiteral("Monday, March 2: 5 scheduled"));
    EXPECT_EQ(busy.weekday, QStringLiteral("MON"));
    EXPECT_EQ(busy.dayNumber, QStringLiteral("2"));
    EXPECT_TRUE(busy.today);
    EXPECT_FALSE(busy.selected);

    const QueueDayCell empty = queueDayCell(tuesday, 0, rulesToday, tuesday, true);
    EXPECT_EQ(empty.dots, 0);
    EXPECT_EQ(empty.tooltip, QStringLiteral("Tuesday, March 3: nothing scheduled"));
    EXPECT_EQ(empty.weekday, QStringLiteral("T")) << "the narrow weekday on compact windows";
    EXPECT_FALSE(empty.today);
    EXPECT_TRUE(empty.selected);

    for (int count : { 1, 2, 3, 4 })
        EXPECT_EQ(queueDayCell(monday, count, rulesToday, std::nullopt, false).dots, std::min(count, 3)) << count;

    // The week runs seven days from the given start, here a Thursday, and not from a Monday. Index
    // 3 is therefore Sunday 29 March, and the days missing from the counts still get a cell.
    const QList<QueueDayCell> week
        = queueWeekCells(QDate(2026, 3, 26), { { QDate(2026, 3, 29), 2 } }, rulesToday, std::nullopt, false);
    ASSERT_EQ(week.size(), 7);
    EXPECT_EQ(week.first().day, QDate(2026, 3, 26));
    EXPECT_EQ(week.last().day, QDate(2026, 4, 1));
    EXPECT_EQ(week[3].tooltip, QStringLiteral("Sunday, March 29: 2 scheduled")) << "the day the clocks change";
}

TEST(QueueRules, HeadingsSayTheDayOrTheExactDate)
{
    const QueueZone env;
    TimeFormatting relative;
    TimeFormatting exact;
    exact.exact = true;
    EXPECT_EQ(queueDayHeading(rulesToday, relative, rulesNow), QStringLiteral("Today"));
    EXPECT_EQ(queueDayHeading(QDate(2026, 3, 3), relative, rulesNow), QStringLiteral("Tomorrow"));
    // The expected text comes from the formatter itself, so the test does not fix a date format.
    // 11:00 UTC is midday in Berlin, well inside 3 March.
    EXPECT_EQ(queueDayHeading(QDate(2026, 3, 3), exact, rulesNow), exact.date(DateTime::utc(2026, 3, 3, 11)));
    EXPECT_EQ(queuePostCount(1), QStringLiteral("1 post"));
    EXPECT_EQ(queuePostCount(4), QStringLiteral("4 posts"));
    EXPECT_EQ(nothingOnDayTitle(QDate(2026, 3, 2)), QStringLiteral("Nothing on Monday, March 2"));
}

} // namespace
} // namespace pelmora
