/*
 * Checks the English wording of moments: relative times, day labels, clocks, exact dates, schedule
 * summaries and labels built from skeletons. The fixture puts a fixed zone and a fixed `now` in
 * place, and tests hand `now` to the functions that measure distance, so the machine's own clock
 * and zone do not matter. Many cases sit on a border: 60 seconds, 60 minutes, midnight, 7 days, a
 * year's end or a clock change. Two tests near the end send moments to a node script and compare
 * names and labels with the answers of Intl, so they need node to run.
 */
#include "state/time_formatting.h"

#include "model/post.h"
#include "node_script.h"
#include "settings/app_settings.h"
#include "state_fakes.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTimeZone>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace pelmora {
namespace time_formatting_test {

using namespace std::chrono_literals;
using testing::makePost;
using testing::makeTarget;

// Stands before AM and PM in the skeleton labels. The clocks made from the fixed pattern "h:mm a"
// use a plain space there, so the two kinds of text must not be mixed in an expected value.
const QString nnbsp = QStringLiteral("\u202F");

// As std::string, a value compares with plain literals and gtest prints it readably when a check
// fails.
std::string text(const QString& value)
{
    return value.toStdString();
}

// Every case runs in Berlin, whatever the machine's zone: 2026-03-29 and 2026-10-25 are its clock changes.
class TimeFormattingTest : public ::testing::Test {
protected:
    // Must stay declared above `now`: members are initialised in order of declaration, and
    // DateTime::local reads the zone in place. The other way round, `now` would be 14:00 in the
    // machine's own zone.
    const ScopedLocalZone berlin { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    // A Wednesday afternoon.
    const DateTime now = DateTime::local(2026, 3, 11, 14, 0);
};

// Elapsed time decides first: under 60 seconds reads "now", under 60 minutes counts minutes even
// across midnight. After that the local date decides between hours and "Yesterday". Up to 7
// elapsed days the weekday is named, and beyond that the date. Minutes and hours are cut, not
// rounded.
TEST_F(TimeFormattingTest, RelativeTimeOfPastMoments)
{
    struct Case {
        const char* what;
        DateTime moment;
        // In the list below a bare `now` is the fixture's member; cases that need another point of
        // view give their own.
        DateTime now;
        bool use24Hour;
        QString expected;
    };
    // Elapsed time is real time, not the difference of the two clocks. On 25 October, 00:10 to
    // 23:50 is 23 h 40 min by the clock plus the repeated hour, so 24 h. From 24 to 31 March at
    // noon is 167 hours, still under 7 days, so the weekday is named. Moments ahead take the words
    // of inFuture.
    const Case cases[] = {
        { "59 s", now - 59s, now, true, QStringLiteral("now") },
        { "just under a minute", now - 59'999'999us, now, true, QStringLiteral("now") },
        { "the same instant", now, now, true, QStringLiteral("now") },
        { "60 s", now - 60s, now, true, QStringLiteral("1 min ago") },
        { "59 min 59 s", now - 59min - 59s, now, true, QStringLiteral("59 min ago") },
        { "60 min, same date", now - 60min, now, true, QStringLiteral("1 h ago") },
        { "13 h 30 min, same date", DateTime::local(2026, 3, 11, 0, 30), now, true, QStringLiteral("13 h ago") },
        { "23:50 seen at 00:20", DateTime::local(2026, 3, 10, 23, 50), DateTime::local(2026, 3, 11, 0, 20), true,
            QStringLiteral("30 min ago") },
        { "previous date, 10 h old", DateTime::local(2026, 3, 10, 22, 0), DateTime::local(2026, 3, 11, 8, 0), true,
            QStringLiteral("Yesterday, 22:00") },
        { "previous date, 10 h old, 12-hour clock", DateTime::local(2026, 3, 10, 22, 0),
            DateTime::local(2026, 3, 11, 8, 0), false, QStringLiteral("Yesterday, 10:00 PM") },
        { "previous date, 23 h old", DateTime::local(2026, 3, 10, 15, 0), now, true,
            QStringLiteral("Yesterday, 15:00") },
        { "two dates back", DateTime::local(2026, 3, 9, 23, 59), now, true, QStringLiteral("Monday, 23:59") },
        { "3 days", DateTime::local(2026, 3, 8, 9, 5), now, false, QStringLiteral("Sunday, 9:05 AM") },
        { "6 d 23 h", DateTime::local(2026, 3, 4, 15, 0), now, true, QStringLiteral("Wednesday, 15:00") },
        { "exactly 7 days", DateTime::local(2026, 3, 4, 14, 0), now, true, QStringLiteral("Wed 4 Mar") },
        { "30 days", DateTime::local(2026, 2, 9, 14, 0), now, true, QStringLiteral("Mon 9 Feb") },
        { "another year", DateTime::local(2025, 12, 24, 18, 0), now, true, QStringLiteral("24 Dec 2025") },
        // The year decides only the date form: under a week old, the weekday still reads.
        { "last year, 3 days", DateTime::local(2025, 12, 30, 9, 0), DateTime::local(2026, 1, 2, 9, 0), true,
            QStringLiteral("Tuesday, 09:00") },
        // Summer time starts at 02:00: 01:30 and 03:10 are 40 minutes apart.
        { "across the spring change", DateTime::local(2026, 3, 29, 1, 30), DateTime::local(2026, 3, 29, 3, 10), true,
            QStringLiteral("40 min ago") },
        { "hours across the spring change", DateTime::local(2026, 3, 29, 0, 30), DateTime::local(2026, 3, 29, 4, 0),
            true, QStringLiteral("2 h ago") },
        // The day the clocks go back has 25 hours: its first minutes are still today.
        { "25-hour day", DateTime::local(2026, 10, 25, 0, 10), DateTime::local(2026, 10, 25, 23, 50), true,
            QStringLiteral("24 h ago") },
        // A week back by the calendar is an hour short of 7 days across the spring change.
        { "calendar week across the spring change", DateTime::local(2026, 3, 24, 12, 0),
            DateTime::local(2026, 3, 31, 12, 0), true, QStringLiteral("Tuesday, 12:00") },
        { "a moment ahead", now + 30s, now, true, QStringLiteral("any moment") },
        { "an hour ahead", now + 60min, now, true, QStringLiteral("Today, 15:00") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(relativeTime(c.moment, c.now, c.use24Hour)), text(c.expected)) << c.what;
}

TEST_F(TimeFormattingTest, RelativeTimeReadsUtcMomentsInLocalTime)
{
    // 22:30 UTC is 23:30 in Berlin, the day before 00:20.
    EXPECT_EQ(text(relativeTime(DateTime::utc(2026, 3, 10, 22, 30), DateTime::utc(2026, 3, 10, 23, 20).toUtc())),
        "50 min ago");
    // The moments are 10 h 50 min apart and share a date in UTC. In Berlin they are 13:30 on 10
    // March and 00:20 on 11 March, so the answer is "Yesterday" with the local clock.
    EXPECT_EQ(text(relativeTime(DateTime::utc(2026, 3, 10, 12, 30), DateTime::utc(2026, 3, 10, 23, 20), true)),
        "Yesterday, 13:30");
}

// Less than 60 seconds ahead, or already past, reads "any moment"; below an hour the minutes are
// counted and cut, so 59 min 59 s is "in 59 min". From 60 minutes on, the text is the day and its
// clock, whatever the date.
TEST_F(TimeFormattingTest, InFuture)
{
    struct Case {
        const char* what;
        DateTime moment;
        DateTime now;
        bool use24Hour;
        QString expected;
    };
    // Noon on 28 March to noon on 29 March is 23 hours, yet "Tomorrow": from an hour on, the
    // calendar date counts. The last case is exactly 7 days of dates ahead, where a weekday would
    // be ambiguous, so the date is written.
    const Case cases[] = {
        { "30 s ahead", now + 30s, now, true, QStringLiteral("any moment") },
        { "59 s ahead", now + 59s, now, true, QStringLiteral("any moment") },
        { "already past", now - 5min, now, true, QStringLiteral("any moment") },
        { "60 s ahead", now + 60s, now, true, QStringLiteral("in 1 min") },
        { "59 min ahead", now + 59min, now, true, QStringLiteral("in 59 min") },
        { "59 min 59 s ahead", now + 59min + 59s, now, true, QStringLiteral("in 59 min") },
        { "60 min ahead", now + 60min, now, true, QStringLiteral("Today, 15:00") },
        { "60 min ahead, 12-hour clock", now + 60min, now, false, QStringLiteral("Today, 3:00 PM") },
        { "60 min ahead, after midnight", DateTime::local(2026, 3, 12, 0, 30), DateTime::local(2026, 3, 11, 23, 30),
            true, QStringLiteral("Tomorrow, 00:30") },
        { "after midnight, 12-hour clock", DateTime::local(2026, 3, 12, 0, 30), DateTime::local(2026, 3, 11, 23, 30),
            false, QStringLiteral("Tomorrow, 12:30 AM") },
        // 23 hours of the clock, one calendar day.
        { "across the spring change", DateTime::local(2026, 3, 29, 12, 0), DateTime::local(2026, 3, 28, 12, 0), true,
            QStringLiteral("Tomorrow, 12:00") },
        { "next week", DateTime::local(2026, 3, 18, 9, 0), now, true, QStringLiteral("Wed 18 Mar, 09:00") },
    };
    // Mind the order of the arguments: here the clock flag comes before `now`, while relativeTime
    // takes it last.
    for (const auto& c : cases)
        EXPECT_EQ(text(inFuture(c.moment, c.use24Hour, c.now)), text(c.expected)) << c.what;
}

// Counts local calendar dates between the two moments: 0 is Today, 1 Tomorrow, -1 Yesterday, 2 to
// 6 a bare weekday, anything else a date. The range is one-sided: two dates back reads "Mon 9
// Mar", where relativeTime would name the weekday.
TEST_F(TimeFormattingTest, DayLabel)
{
    struct Case {
        const char* what;
        DateTime moment;
        DateTime now;
        // Appends the clock after a comma. Without it, use24Hour has no effect on the label.
        bool withTime;
        bool use24Hour;
        QString expected;
    };
    // The weekday is chosen before the year is looked at, so 1 January seen from 30 December is
    // "Friday". In a date, another year takes the place of the weekday: "5 Jan 2027" against "Wed
    // 18 Mar". Across the autumn change, 23:30 to 23:30 is 25 hours but one date on, so
    // "Tomorrow"; 00:30 to 23:30 is 24 hours on one date, so "Today".
    const Case cases[] = {
        { "later today", DateTime::local(2026, 3, 11, 23, 59), now, false, false, QStringLiteral("Today") },
        { "earlier today", DateTime::local(2026, 3, 11, 0, 0), now, false, false, QStringLiteral("Today") },
        { "tomorrow's midnight", DateTime::local(2026, 3, 12, 0, 0), now, false, false, QStringLiteral("Tomorrow") },
        { "yesterday's last minute", DateTime::local(2026, 3, 10, 23, 59), now, false, false,
            QStringLiteral("Yesterday") },
        { "2 days ahead", DateTime::local(2026, 3, 13, 8, 0), now, false, false, QStringLiteral("Friday") },
        { "6 days ahead", DateTime::local(2026, 3, 17, 8, 0), now, false, false, QStringLiteral("Tuesday") },
        { "7 days ahead", DateTime::local(2026, 3, 18, 8, 0), now, false, false, QStringLiteral("Wed 18 Mar") },
        { "2 days back", DateTime::local(2026, 3, 9, 8, 0), now, false, false, QStringLiteral("Mon 9 Mar") },
        { "6 days back", DateTime::local(2026, 3, 5, 8, 0), now, false, false, QStringLiteral("Thu 5 Mar") },
        { "next year", DateTime::local(2027, 1, 5, 8, 0), now, false, false, QStringLiteral("5 Jan 2027") },
        { "last year", DateTime::local(2025, 3, 11, 8, 0), now, false, false, QStringLiteral("11 Mar 2025") },
        { "next year, 2 days ahead", DateTime::local(2027, 1, 1, 8, 0), DateTime::local(2026, 12, 30, 8, 0), false,
            false, QStringLiteral("Friday") },
        { "with the 12-hour clock", DateTime::local(2026, 3, 12, 9, 5), now, true, false,
            QStringLiteral("Tomorrow, 9:05 AM") },
        { "with the 24-hour clock", DateTime::local(2026, 3, 12, 9, 5), now, true, true,
            QStringLiteral("Tomorrow, 09:05") },
        { "midnight, 12-hour clock", DateTime::local(2026, 3, 13, 0, 0), now, true, false,
            QStringLiteral("Friday, 12:00 AM") },
        { "noon, 12-hour clock", DateTime::local(2026, 3, 20, 12, 0), now, true, false,
            QStringLiteral("Fri 20 Mar, 12:00 PM") },
        { "another year with time", DateTime::local(2027, 2, 1, 21, 45), now, true, true,
            QStringLiteral("1 Feb 2027, 21:45") },
        // Calendar days, not 24-hour spans: the 25-hour day of the autumn change holds 24 hours of today.
        { "24 h later on the autumn change", DateTime::local(2026, 10, 25, 23, 30),
            DateTime::local(2026, 10, 25, 0, 30), false, true, QStringLiteral("Today") },
        { "25 h later across the autumn change", DateTime::local(2026, 10, 25, 23, 30),
            DateTime::local(2026, 10, 24, 23, 30), false, true, QStringLiteral("Tomorrow") },
        { "an hour short of a day, across the spring change", DateTime::local(2026, 3, 29, 23, 30),
            DateTime::local(2026, 3, 29, 0, 30), false, true, QStringLiteral("Today") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(dayLabel(c.moment, c.now, c.withTime, c.use24Hour)), text(c.expected)) << c.what;
}

// Hour 0 is 12 AM and hour 12 is 12 PM. The 12-hour form has no leading zero and the 24-hour form
// has one. The last check takes a July moment, when Berlin is two hours ahead of UTC, so 10:00 UTC
// shows as 12:00.
TEST_F(TimeFormattingTest, ClockShowsTheHourAsTheClockFormatSays)
{
    struct Case {
        int hour, minute;
        const char* twelve;
        const char* twentyFour;
    };
    const Case cases[] = {
        { 0, 0, "12:00 AM", "00:00" },
        { 0, 5, "12:05 AM", "00:05" },
        { 9, 5, "9:05 AM", "09:05" },
        { 12, 0, "12:00 PM", "12:00" },
        { 13, 7, "1:07 PM", "13:07" },
        { 23, 59, "11:59 PM", "23:59" },
    };
    // The first value is `exact`, the second `use24Hour`; a swapped pair would compile just as
    // well, since both are bool.
    const TimeFormatting twelve { false, false };
    const TimeFormatting twentyFour { false, true };
    for (const auto& c : cases) {
        const DateTime at = DateTime::local(2026, 3, 11, c.hour, c.minute);
        EXPECT_EQ(text(twelve.clock(at)), c.twelve);
        EXPECT_EQ(text(twentyFour.clock(at)), c.twentyFour);
        // The shared formatter and TimeFormatting::clock have to agree for the same flag, so both
        // are held against the same text.
        EXPECT_EQ(text(clockFormat(false).format(at)), c.twelve);
        EXPECT_EQ(text(clockFormat(true).format(at)), c.twentyFour);
    }
    EXPECT_EQ(text(clockFormat(true).pattern()), "HH:mm");
    EXPECT_EQ(text(clockFormat(false).pattern()), "h:mm a");
    // A UTC moment shows the local clock.
    EXPECT_EQ(text(twentyFour.clock(DateTime::utc(2026, 7, 1, 10, 0))), "12:00");
}

// The exact time is the long date, a comma and the clock. The date alone contains no clock, so the
// flag of the formatting used for it does not matter.
TEST_F(TimeFormattingTest, DateAndExactTime)
{
    const TimeFormatting twelve { false, false };
    const TimeFormatting twentyFour { false, true };
    EXPECT_EQ(text(twelve.date(now)), "Wednesday, 11 March 2026");
    EXPECT_EQ(text(twelve.exactTime(now)), "Wednesday, 11 March 2026, 2:00 PM");
    EXPECT_EQ(text(twentyFour.exactTime(DateTime::local(2026, 9, 1, 8, 3))), "Tuesday, 1 September 2026, 08:03");
}

TEST_F(TimeFormattingTest, ExactDisplayShowsTheFullDateWhateverTheDistance)
{
    const TimeFormatting exact { true, true };
    // Distances that would read quite differently in the relative display: now, hours, a date in
    // another year, any moment, minutes, tomorrow. With `exact` set, neither moment nor scheduled
    // may look at the distance.
    const DateTime moments[] = { now - 30s, now - 3h, now - 400 * 24h, now + 30s, now + 5min, now + 26h };
    for (const DateTime& at : moments) {
        EXPECT_EQ(exact.moment(at, now), exact.exactTime(at));
        EXPECT_EQ(exact.scheduled(at, now), exact.exactTime(at));
    }
    // 30 seconds before 14:00 is 13:59:30 and shows as 13:59: seconds are dropped, not rounded.
    EXPECT_EQ(text(exact.moment(now - 30s, now)), "Wednesday, 11 March 2026, 13:59");
    EXPECT_EQ(text(exact.scheduled(now + 26h, now)), "Thursday, 12 March 2026, 16:00");
}

TEST_F(TimeFormattingTest, RelativeDisplayUsesTheRelativeWords)
{
    // With `exact` off, moment uses the words of relativeTime and inFuture, while scheduled uses a
    // day label with its clock.
    const TimeFormatting relative { false, false };
    EXPECT_EQ(text(relative.moment(now - 5min, now)), "5 min ago");
    EXPECT_EQ(text(relative.moment(now - 26h, now)), "Yesterday, 12:00 PM");
    EXPECT_EQ(text(relative.moment(now + 5min, now)), "in 5 min");
    // Scheduled moments always read as a day with its clock, however near.
    EXPECT_EQ(text(relative.scheduled(now + 5min, now)), "Today, 2:05 PM");
    // Three days back: scheduled writes the date, because day labels name bare weekdays just for
    // days ahead. relativeTime would have said "Sunday".
    EXPECT_EQ(text(relative.scheduled(now - 3 * 24h, now)), "Sun 8 Mar, 2:00 PM");
    EXPECT_EQ(text(TimeFormatting { false, true }.scheduled(now + 2 * 24h, now)), "Friday, 14:00");
}

TEST_F(TimeFormattingTest, BuiltFromTheSettings)
{
    struct Case {
        TimestampDisplay display;
        ClockFormat clock;
        // Counts just when the clock format is `system`. The fixed formats are therefore tried
        // against the opposite platform value, which must not show through.
        bool platform24Hour;
        TimeFormatting expected;
    };
    const Case cases[] = {
        { TimestampDisplay::relative, ClockFormat::system, false, { false, false } },
        { TimestampDisplay::relative, ClockFormat::system, true, { false, true } },
        { TimestampDisplay::relative, ClockFormat::twelveHour, false, { false, false } },
        { TimestampDisplay::relative, ClockFormat::twelveHour, true, { false, false } },
        { TimestampDisplay::relative, ClockFormat::twentyFourHour, false, { false, true } },
        { TimestampDisplay::relative, ClockFormat::twentyFourHour, true, { false, true } },
        { TimestampDisplay::exact, ClockFormat::system, false, { true, false } },
        { TimestampDisplay::exact, ClockFormat::system, true, { true, true } },
        { TimestampDisplay::exact, ClockFormat::twelveHour, true, { true, false } },
        { TimestampDisplay::exact, ClockFormat::twentyFourHour, false, { true, true } },
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.timestampDisplay = c.display;
        settings.clockFormat = c.clock;
        const TimeFormatting built = TimeFormatting::from(settings, c.platform24Hour);
        // The two fields are compared apart, so a failure names the setting that was read wrongly.
        EXPECT_EQ(built.exact, c.expected.exact) << enumName(c.display).toStdString();
        EXPECT_EQ(built.use24Hour, c.expected.use24Hour)
            << enumName(c.clock).toStdString() << " platform 24 h: " << c.platform24Hour;
    }
    // The defaults: relative times on the platform's clock.
    const AppSettings defaults;
    EXPECT_EQ(TimeFormatting::from(defaults, true), (TimeFormatting { false, true }));
}

TEST_F(TimeFormattingTest, SystemClockFollowsThePlatformPreferenceAtTheNextBuild)
{
    // The platform's answer is passed in when the formatting is built and kept as a flag. After a
    // change of that preference an existing TimeFormatting still shows the old clock, and a new
    // one has to be built.
    const AppSettings settings; // clock format `system`
    const DateTime at = DateTime::local(2026, 3, 12, 9, 30);
    EXPECT_EQ(text(TimeFormatting::from(settings, false).clock(at)), "9:30 AM");
    EXPECT_EQ(text(TimeFormatting::from(settings, true).clock(at)), "09:30");
    EXPECT_EQ(text(TimeFormatting::from(settings, false).scheduled(at, now)), "Tomorrow, 9:30 AM");
    EXPECT_EQ(text(TimeFormatting::from(settings, true).scheduled(at, now)), "Tomorrow, 09:30");
}

// English stands on both sides, with AM and PM for the United States and 24 hours for the United
// Kingdom, so language alone cannot decide. The C locale counts as 24-hour.
TEST_F(TimeFormattingTest, PlatformPreferenceComesFromTheLocaleTimeFormat)
{
    EXPECT_FALSE(prefers24HourClock(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_TRUE(prefers24HourClock(QLocale(QLocale::English, QLocale::UnitedKingdom)));
    EXPECT_TRUE(prefers24HourClock(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_TRUE(prefers24HourClock(QLocale::c()));
}

TEST_F(TimeFormattingTest, DayOfIsTheLocalMidnight)
{
    EXPECT_EQ(dayOf(DateTime::local(2026, 3, 11, 14, 0)), DateTime::local(2026, 3, 11));
    EXPECT_EQ(dayOf(DateTime::local(2026, 3, 11, 0, 0)), DateTime::local(2026, 3, 11));
    // The result is a local moment, not a UTC one, so its own date and hour are those of the local
    // day.
    EXPECT_FALSE(dayOf(DateTime::local(2026, 3, 11)).isUtc());
    // 23:30 UTC is already the next day in Berlin.
    EXPECT_EQ(dayOf(DateTime::utc(2026, 3, 11, 23, 30)), DateTime::local(2026, 3, 12));
    // The day of the autumn change starts at 00:00 summer time, 22:00 UTC the day before.
    EXPECT_EQ(dayOf(DateTime::local(2026, 10, 25, 23, 0)).toUtc(), DateTime::utc(2026, 10, 24, 22, 0));
    // Midnight has its own offset, which can differ from that of the moment asked about. On 29
    // March noon is 2 hours ahead of UTC, but midnight was still 1 hour ahead, hence 23:00 UTC.
    // Using noon's offset would give 22:00.
    EXPECT_EQ(dayOf(DateTime::local(2026, 3, 29, 12, 0)).toUtc(), DateTime::utc(2026, 3, 28, 23, 0));
}

// Uses TEST rather than the fixture, so Berlin is not the zone in place. Code that takes 00:00 of
// a date for granted fails on such a day: the hour from 00:00 to 01:00 does not exist.
TEST(TimeFormattingZones, MidnightThatTheClockSkipsStartsTheDayAtTheFirstMoment)
{
    // In Havana summer time starts at midnight: 8 March 2026 begins at 01:00.
    const ScopedLocalZone havana { QTimeZone(QByteArrayLiteral("America/Havana")) };
    const DateTime day = dayOf(DateTime::local(2026, 3, 8, 12, 0));
    EXPECT_EQ(day.hour(), 1);
    EXPECT_EQ(day.day(), 8);
    // These clocks are two hours apart but just one hour of real time; the date changes between
    // them, which is what the label goes by.
    EXPECT_EQ(text(dayLabel(DateTime::local(2026, 3, 8, 1, 30), DateTime::local(2026, 3, 7, 23, 30))), "Tomorrow");
}

// Schedule summaries ------------------------------------------------------------------------------------------

PostTarget targetAt(const char* accountId, TargetStatus status, std::optional<DateTime> ownTime = std::nullopt)
{
    PostTarget target = makeTarget(QString::fromLatin1(accountId), status);
    // Without an own time the override stays empty and the target goes by the time of the post.
    target.overrides.edit().scheduledAt = ownTime;
    return target;
}

// Stands in for the account lookup. An unknown id such as "gone" gives nullopt, which the summary
// words as "A removed account".
std::optional<QString> nameOfAccount(const QString& accountId)
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("a"), QStringLiteral("Alice") },
        { QStringLiteral("b"), QStringLiteral("Bob") },
        { QStringLiteral("c"), QStringLiteral("Carol") },
        { QStringLiteral("d"), QStringLiteral("Dan") },
    };
    if (!names.contains(accountId))
        return std::nullopt;
    return names.value(accountId);
}

TEST_F(TimeFormattingTest, ScheduleSummary)
{
    // Seen from Wednesday 11 March, these cover the ways a group's time is written: tomorrow, a
    // weekday within six days, and today, where the clock stands alone.
    const DateTime tomorrowNine = DateTime::local(2026, 3, 12, 9, 0);
    const DateTime saturday = DateTime::local(2026, 3, 14, 10, 0);
    const DateTime sunday = DateTime::local(2026, 3, 15, 10, 0);
    const DateTime thisEvening = DateTime::local(2026, 3, 11, 18, 0);
    using S = TargetStatus;
    struct Case {
        const char* what;
        PostStatus status;
        std::optional<DateTime> postTime;
        QList<PostTarget> targets;
        TimeFormatting formatting;
        // Nullopt means that there is no summary to show, which differs from an empty text.
        std::optional<QString> expected;
    };
    const TimeFormatting relative24 { false, true };
    // Published and handed-off targets add up to "published". Pending ones are grouped by their
    // own time, else the post's, and the earliest group is named. "More later" counts targets, not
    // groups: with Carol tomorrow, two on Saturday and one on Sunday, it says 3. A post that is
    // not scheduled, or has one shared time and nothing posted, gives no summary.
    const Case cases[] = {
        { "one shared time, nothing posted", PostStatus::scheduled, tomorrowNine,
            { targetAt("a", S::pending), targetAt("b", S::pending) }, relative24, std::nullopt },
        { "not scheduled", PostStatus::partial, tomorrowNine,
            { targetAt("a", S::published), targetAt("b", S::pending, saturday) }, relative24, std::nullopt },
        { "a draft with own times", PostStatus::draft, std::nullopt, { targetAt("a", S::pending, tomorrowNine) },
            relative24, std::nullopt },
        { "two tomorrow and one later", PostStatus::scheduled, tomorrowNine,
            { targetAt("a", S::pending), targetAt("b", S::pending), targetAt("c", S::pending, saturday) }, relative24,
            QStringLiteral("Alice, Bob at Tomorrow, 09:00 \u00B7 1 more later") },
        { "one published first", PostStatus::scheduled, tomorrowNine,
            { targetAt("d", S::published), targetAt("a", S::pending), targetAt("b", S::pending),
                targetAt("c", S::pending, saturday) },
            relative24, QStringLiteral("1 published \u00B7 Alice, Bob at Tomorrow, 09:00 \u00B7 1 more later") },
        { "a removed account", PostStatus::scheduled, std::nullopt,
            { targetAt("a", S::pending, tomorrowNine), targetAt("gone", S::pending, tomorrowNine) }, relative24,
            QStringLiteral("Alice, A removed account at Tomorrow, 09:00") },
        { "all posted or handed off", PostStatus::scheduled, std::nullopt,
            { targetAt("a", S::published, tomorrowNine), targetAt("b", S::handedOff, saturday),
                targetAt("c", S::published) },
            relative24, QStringLiteral("3 published") },
        { "posted with a shared time", PostStatus::scheduled, saturday,
            { targetAt("a", S::handedOff), targetAt("b", S::pending) }, relative24,
            QStringLiteral("1 published \u00B7 Bob at Saturday, 10:00") },
        { "earliest group first, later ones counted", PostStatus::scheduled, sunday,
            { targetAt("a", S::pending), targetAt("b", S::pending, saturday), targetAt("c", S::pending, tomorrowNine),
                targetAt("d", S::pending, saturday) },
            relative24, QStringLiteral("Carol at Tomorrow, 09:00 \u00B7 3 more later") },
        { "an own time equal to the post's shares its group", PostStatus::scheduled, tomorrowNine,
            { targetAt("a", S::pending, saturday), targetAt("b", S::pending, tomorrowNine), targetAt("c", S::pending) },
            relative24, QStringLiteral("Bob, Carol at Tomorrow, 09:00 \u00B7 1 more later") },
        { "a pending target without any time is left out", PostStatus::scheduled, std::nullopt,
            { targetAt("a", S::pending, tomorrowNine), targetAt("b", S::pending) }, relative24,
            QStringLiteral("Alice at Tomorrow, 09:00") },
        { "targets neither pending nor posted are left out", PostStatus::scheduled, tomorrowNine,
            { targetAt("a", S::failed, thisEvening), targetAt("b", S::heldByPlatform, thisEvening),
                targetAt("c", S::skipped), targetAt("d", S::pending) },
            relative24, QStringLiteral("Dan at Tomorrow, 09:00") },
        { "today: the clock alone", PostStatus::scheduled, tomorrowNine,
            { targetAt("a", S::pending, thisEvening), targetAt("b", S::pending) }, TimeFormatting { false, false },
            QStringLiteral("Alice at 6:00 PM \u00B7 1 more later") },
        { "today in the exact display: still the clock alone", PostStatus::scheduled, tomorrowNine,
            { targetAt("a", S::pending, thisEvening), targetAt("b", S::pending) }, TimeFormatting { true, true },
            QStringLiteral("Alice at 18:00 \u00B7 1 more later") },
        { "another day in the exact display", PostStatus::scheduled, saturday,
            { targetAt("a", S::pending, tomorrowNine), targetAt("b", S::pending) }, TimeFormatting { true, true },
            QStringLiteral("Alice at Thursday, 12 March 2026, 09:00 \u00B7 1 more later") },
        { "posted, nothing pending", PostStatus::scheduled, tomorrowNine,
            { targetAt("a", S::published), targetAt("b", S::failed) }, relative24, QStringLiteral("1 published") },
        { "own times, nothing pending, nothing posted", PostStatus::scheduled, tomorrowNine,
            { targetAt("a", S::failed, saturday) }, relative24, std::nullopt },
    };
    for (const auto& c : cases) {
        const PostPtr post = makePost(QStringLiteral("p1"), c.status, c.targets, c.postTime);
        const auto summary = scheduleSummary(*post, c.formatting, nameOfAccount, now);
        // Presence is compared first. The placeholder in the next check keeps an absent summary
        // from being read and makes it plain in the failure text.
        EXPECT_EQ(summary.has_value(), c.expected.has_value()) << c.what;
        EXPECT_EQ(text(summary.value_or(QStringLiteral("<none>"))), text(c.expected.value_or(QStringLiteral("<none>"))))
            << c.what;
    }
}

TEST_F(TimeFormattingTest, ScheduleSummaryWithoutNamesNamesEveryAccountRemoved)
{
    // The lookup passed below is default-constructed and holds no function. The summary must not
    // call it, and treats the account as one without a name.
    const PostPtr post = makePost(QStringLiteral("p1"), PostStatus::scheduled,
        { targetAt("a", TargetStatus::pending, DateTime::local(2026, 3, 11, 15, 0)) });
    EXPECT_EQ(text(scheduleSummary(*post, TimeFormatting { false, true }, AccountNameOf(), now).value_or(QString())),
        "A removed account at 15:00");
}

// Names and skeleton labels against node's Intl, which reads the same CLDR data ------------------------------

struct OracleCase {
    DateTime moment;
    // The zone goes by its IANA name and the locale by its language tag, the forms Intl accepts.
    QString zone;
    QString locale;
    // Handed to Intl as its formatting options, so the names and values are those of
    // Intl.DateTimeFormat.
    Json options;
};

// Sends the whole list in one run of the script, so node starts once per test. Answers are matched
// to cases by position, which is why callers compare the sizes before they index.
QList<Json> intlFormat(const QList<OracleCase>& cases)
{
    Json input = Json::object();
    input["cases"] = Json::array();
    for (const auto& c : cases) {
        // Milliseconds since the epoch name an instant without a zone; the zone beside them
        // decides which date and clock node shows.
        input["cases"].push_back({ { "ms", c.moment.millisecondsSinceEpoch() }, { "zone", c.zone },
            { "locale", c.locale }, { "options", c.options } });
    }
    // The directory macro has to be a string literal, because it is joined to the file name at
    // compile time.
    const Json out = testing::runNodeScript(QStringLiteral(PELMORA_STATE_TEST_DIR "/time_formatting_oracle.js"), input);
    QList<Json> answers;
    for (const auto& answer : out)
        answers.append(answer);
    return answers;
}

// A part that Intl did not return reads "<missing>", so the comparison fails with a readable text.
QString part(const Json& answer, const char* type)
{
    return QString::fromStdString(answer["parts"].value(type, std::string("<missing>")));
}

TEST_F(TimeFormattingTest, WeekdayAndMonthNamesAreThoseOfIntl)
{
    // Every month, every weekday, and both sides of a year's end.
    QList<DateTime> moments;
    // Nine days is a week and two days, so the weekday moves on by two each step and seven steps
    // meet them all. The 45 moments run from 1 December 2025 to 1 January 2027. The day number
    // goes far past 31, so this relies on DateTime::local carrying it over into later months.
    for (int day = 0; day < 400; day += 9)
        moments.append(DateTime::local(2025, 12, 1 + day, 21, 30));
    const Json longForm = { { "weekday", "long" }, { "day", "numeric" }, { "month", "long" }, { "year", "numeric" } };
    const Json shortForm
        = { { "weekday", "short" }, { "day", "numeric" }, { "month", "short" }, { "year", "numeric" } };
    QList<OracleCase> cases;
    for (const DateTime& at : moments) {
        // Two cases per moment, the long form and then the short one: moment i has its answers at
        // 2i and 2i + 1. Another form would shift both positions below.
        cases.append({ at, QStringLiteral("Europe/Berlin"), QStringLiteral("en-US"), longForm });
        cases.append({ at, QStringLiteral("Europe/Berlin"), QStringLiteral("en-US"), shortForm });
    }
    const QList<Json> answers = intlFormat(cases);
    // Stops the test here if an answer is missing, as the loop would otherwise read past the end
    // of the list.
    ASSERT_EQ(answers.size(), cases.size());
    const TimeFormatting formatting { false, true };
    const DateTime today = DateTime::local(2026, 6, 15, 12, 0);
    for (qsizetype i = 0; i < moments.size(); ++i) {
        const DateTime at = moments[i];
        const Json& full = answers[2 * i];
        const Json& brief = answers[2 * i + 1];
        EXPECT_EQ(text(formatting.date(at)),
            text(part(full, "weekday") + QStringLiteral(", ") + part(full, "day") + QStringLiteral(" ")
                + part(full, "month") + QStringLiteral(" ") + part(full, "year")));
        // Works with plain dates, so a clock change between the two cannot make the count one day
        // short.
        const qint64 daysAhead = QDate(2026, 6, 15).daysTo(QDate(at.year(), at.month(), at.day()));
        QString expected;
        // Repeats the rule of dayLabel with Intl's names. From 15 June, 17 June is 2 days ahead
        // and takes the full weekday; the other moments take the short date, with the year in
        // place of the weekday outside 2026.
        if (daysAhead >= 2 && daysAhead <= 6)
            expected = part(full, "weekday");
        else if (daysAhead < -1 || daysAhead > 6)
            expected = at.year() == 2026 ? part(brief, "weekday") + QStringLiteral(" ") + part(brief, "day")
                    + QStringLiteral(" ") + part(brief, "month")
                                         : part(brief, "day") + QStringLiteral(" ") + part(brief, "month")
                    + QStringLiteral(" ") + part(brief, "year");
        // Empty for yesterday, today and tomorrow: those labels are words of their own, with no
        // counterpart among Intl's names.
        if (!expected.isEmpty()) {
            EXPECT_EQ(text(dayLabel(at, today)), text(expected)) << text(at.toIso8601());
        }
    }
}

TEST_F(TimeFormattingTest, SkeletonLabelsAreThoseOfIntl)
{
    // V8 asks ICU for the hour in the width its options give; the plain best pattern keeps the locale's own
    // width, two digits on a 24-hour clock. So 24-hour locales are asked for "2-digit" hours.
    const auto options = [](Json fields, const char* hour) {
        // `fields` is taken by value, so adding the hour and the minute leaves the entry in
        // fieldsOf as it was.
        fields["hour"] = hour;
        fields["minute"] = "2-digit";
        return fields;
    };
    struct LocaleCase {
        // One locale in two notations, for Qt and for Intl. They have to name the same one, or the
        // labels differ for no fault of the formatter.
        QLocale qt;
        QString bcp47;
        const char* hour;
        QStringList skeletons;
    };
    const LocaleCase locales[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("en-US"), "numeric",
            { QStringLiteral("Ejm"), QStringLiteral("MMMdjm"), QStringLiteral("MMMEdjm") } },
        // CLDR after 42 dropped the comma of British "EEE, d MMM": node's newer data differ there.
        { QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("en-GB"), "2-digit",
            { QStringLiteral("Ejm"), QStringLiteral("MMMdjm") } },
        { QLocale(QLocale::German, QLocale::Germany), QStringLiteral("de-DE"), "2-digit",
            { QStringLiteral("Ejm"), QStringLiteral("MMMdjm"), QStringLiteral("MMMEdjm") } },
    };
    // Spells each skeleton out as Intl options: E is the short weekday, MMM the short month, d the
    // day. The trailing jm, the hour and minute in the locale's own clock, is added by `options`.
    // A skeleton used above needs an entry here, else the lookup gives an empty value and node is
    // asked for a bare clock.
    const QHash<QString, Json> fieldsOf = {
        { QStringLiteral("Ejm"), Json { { "weekday", "short" } } },
        { QStringLiteral("MMMdjm"), Json { { "month", "short" }, { "day", "numeric" } } },
        { QStringLiteral("MMMEdjm"), Json { { "weekday", "short" }, { "month", "short" }, { "day", "numeric" } } },
    };
    // Chosen with the two zones in mind. 23:00 UTC on 28 March is midnight on the 29th in Berlin
    // but 19:00 on the 28th in New York. The last one is already 1 January in Berlin and still 31
    // December in New York.
    const DateTime moments[] = {
        DateTime::utc(2026, 3, 9, 8, 30),
        DateTime::utc(2026, 3, 9, 20, 5),
        DateTime::utc(2026, 3, 28, 23, 0),
        DateTime::utc(2026, 9, 20, 11, 0),
        DateTime::utc(2026, 12, 31, 23, 59),
    };
    const QString zones[] = { QStringLiteral("Europe/Berlin"), QStringLiteral("America/New_York") };
    QList<OracleCase> cases;
    // Filled in step with `cases`, so one index fits both lists and the answers. The loops make 8
    // skeletons by 2 zones by 5 moments, 80 labels.
    QStringList ours;
    for (const auto& locale : locales)
        for (const auto& zone : zones)
            for (const auto& skeleton : locale.skeletons)
                for (const DateTime& at : moments) {
                    cases.append({ at, zone, locale.bcp47, options(fieldsOf.value(skeleton), locale.hour) });
                    ours.append(skeletonLabel(at, skeleton, QTimeZone(zone.toUtf8()), locale.qt));
                }
    const QList<Json> answers = intlFormat(cases);
    ASSERT_EQ(answers.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // V8 writes a plain space where CLDR puts a narrow no-break space before the day period.
        QString mine = ours[i];
        // Changes our text, not node's, so a label with AM or PM can match; a label without the
        // narrow space is left as it is.
        mine.replace(nnbsp, QStringLiteral(" "));
        EXPECT_EQ(text(mine), answers[i]["text"].get<std::string>())
            << cases[i].locale.toStdString() << " " << cases[i].zone.toStdString() << " " << cases[i].options.dump();
    }
}

TEST_F(TimeFormattingTest, ActionBarLabels)
{
    // At 9:30 in Berlin it is 8:30 in UTC. The German check at the end passes UTC and gets 08:30:
    // a zone given by the caller beats the local one.
    const DateTime monday = DateTime::local(2026, 3, 9, 9, 30);
    // ICU 72 (CLDR 42) puts a narrow no-break space before AM and PM.
    EXPECT_EQ(text(scheduleButtonLabel(monday)),
        text(QStringLiteral("Schedule for Mon 9:30") + nnbsp + QStringLiteral("AM")));
    // With true the chip leaves the weekday out; with false, in the next check, "Mon," stands in
    // front.
    EXPECT_EQ(text(scheduleChipTime(monday, true)), text(QStringLiteral("Mar 9, 9:30") + nnbsp + QStringLiteral("AM")));
    EXPECT_EQ(
        text(scheduleChipTime(monday, false)), text(QStringLiteral("Mon, Mar 9, 9:30") + nnbsp + QStringLiteral("AM")));
    // Local time: the zone in place decides.
    EXPECT_EQ(text(skeletonLabel(DateTime::utc(2026, 3, 9, 20, 5), QStringLiteral("Ejm"))),
        text(QStringLiteral("Mon 9:05") + nnbsp + QStringLiteral("PM")));
    EXPECT_EQ(text(skeletonLabel(
                  monday, QStringLiteral("Ejm"), QTimeZone::utc(), QLocale(QLocale::German, QLocale::Germany))),
        "Mo., 08:30");
}

TEST(TimeFormattingErrors, BadPatternsAndSkeletonsFailClearly)
{
    // The constructor itself throws, so a bad pattern is noticed where it is written and not at
    // the first moment formatted.
    EXPECT_THROW(DateFormatter(QStringLiteral("yyyy-MM-dd tt")), std::invalid_argument);
    try {
        DateFormatter(QStringLiteral("tt"));
        // Reached if nothing was thrown; without it the test would pass in silence. An exception
        // of another type is not caught here and fails the test as well.
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        // The message has to quote the letters it rejects, so that a caller can find them in a
        // longer pattern.
        EXPECT_NE(std::string(error.what()).find("\"tt\""), std::string::npos) << error.what();
    }
    // The moment is a default one in these three calls, as it plays no part: the skeleton or the
    // zone is what must be refused.
    EXPECT_THROW(skeletonLabel(DateTime(), QStringLiteral("tt"), QTimeZone::utc()), std::invalid_argument);
    // An empty skeleton is an error too, not a request for an empty label.
    EXPECT_THROW(skeletonLabel(DateTime(), QString(), QTimeZone::utc()), std::invalid_argument);
    // Here the skeleton is good. QTimeZone accepts an unknown name and yields an invalid zone
    // without an error, so skeletonLabel has to test the zone itself.
    EXPECT_THROW(skeletonLabel(DateTime(), QStringLiteral("Ejm"), QTimeZone(QByteArrayLiteral("Mars/Olympus"))),
        std::invalid_argument);
    // Quoted text is no pattern letter.
    EXPECT_EQ(
        text(DateFormatter(QStringLiteral("'at' HH:mm")).format(DateTime::utc(2026, 1, 1, 9, 0), QTimeZone::utc())),
        "at 09:00");
}

} // namespace time_formatting_test
} // namespace pelmora
