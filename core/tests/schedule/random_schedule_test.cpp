#include "schedule/random_schedule.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <set>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// A source that hands out the given draws in turn and records each bound it was asked for.
struct ScriptedRandom {
    std::vector<std::uint64_t> draws;
    std::vector<std::uint64_t> bounds;
    size_t next = 0;
    SecureRandom source()
    {
        return [this](std::uint64_t bound) {
            bounds.push_back(bound);
            return draws.at(next++);
        };
    }
};

struct InZone {
    explicit InZone(const char* id)
        : scoped(QTimeZone(QByteArray(id)))
    { }
    ScopedLocalZone scoped;
};

QString local(const DateTime& t)
{
    return t.toLocal().toIso8601();
}

TEST(RandomScheduleRange, CountsOnlyWholeMinutesInside)
{
    InZone zone("UTC");
    const RandomScheduleRange range { DateTime::local(2026, 5, 1, 10, 0, 30), DateTime::local(2026, 5, 1, 10, 5) };
    EXPECT_EQ(range.minutes(), 4);
    EXPECT_EQ(local(range.firstMoment()), QStringLiteral("2026-05-01T10:01:00.000"));
    EXPECT_EQ(local(range.lastMoment()), QStringLiteral("2026-05-01T10:04:00.000"));

    ScriptedRandom random { { 0, 3 }, {}, 0 };
    auto source = random.source();
    EXPECT_EQ(local(*randomMoment(range, source)), QStringLiteral("2026-05-01T10:01:00.000"));
    EXPECT_EQ(local(*randomMoment(range, source)), QStringLiteral("2026-05-01T10:04:00.000"));
    EXPECT_EQ(random.bounds, (std::vector<std::uint64_t> { 4, 4 }));

    // Within one minute and without a whole minute: nothing to draw, and the source is not asked.
    const RandomScheduleRange empty { DateTime::local(2026, 5, 1, 10, 0, 10), DateTime::local(2026, 5, 1, 10, 0, 50) };
    EXPECT_EQ(empty.minutes(), 0);
    EXPECT_EQ(randomMomentMs(empty, random.source()), std::nullopt);
    // A range ending on a whole minute excludes it; starting on one includes it.
    const RandomScheduleRange exact { DateTime::local(2026, 5, 1, 10, 0), DateTime::local(2026, 5, 1, 10, 1) };
    EXPECT_EQ(exact.minutes(), 1);
}

TEST(RandomScheduleRange, SecureDrawsAreWholeMinutesInsideTheRange)
{
    InZone zone("Europe/Berlin");
    // Across the night the clocks go back: every draw is still a whole minute inside.
    const RandomScheduleRange range { DateTime::local(2026, 10, 25, 1, 10, 7),
        DateTime::local(2026, 10, 25, 3, 50, 1) };
    const SecureRandom source = systemSecureRandom();
    std::set<std::int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t ms = *randomMomentMs(range, source);
        EXPECT_EQ(ms % 60000, 0);
        EXPECT_GE(ms, range.start.millisecondsSinceEpoch());
        EXPECT_LT(ms, range.end.millisecondsSinceEpoch());
        seen.insert(ms);
    }
    // 3 h 40 min of instants (the repeated hour counts twice): 220 minutes, most of them drawn.
    EXPECT_EQ(range.minutes(), 220);
    EXPECT_GT(seen.size(), 150u);
}

TEST(RandomScheduleRange, PresetSpansAreCappedAtAYear)
{
    InZone zone("Europe/Berlin");
    const DateTime now = DateTime::local(2026, 3, 28, 12, 0);
    const RandomScheduleRange day = randomScheduleRange(*presetSpan(RandomSchedulePreset::next24Hours), now);
    EXPECT_EQ(local(day.start), QStringLiteral("2026-03-28T12:15:00.000"));
    // 24 hours across the spring change end at 13:00 on the wall clock.
    EXPECT_EQ(local(day.end), QStringLiteral("2026-03-29T13:00:00.000"));
    EXPECT_EQ(randomScheduleRange(24h * 400, now).end, now + 24h * 365);
    EXPECT_EQ(randomScheduleRange(*presetSpan(RandomSchedulePreset::next365Days), now).end, now + 24h * 365);
    EXPECT_EQ(presetSpan(RandomSchedulePreset::custom), std::nullopt);
}

TEST(CustomRandomScheduleRange, CoversWholeLocalDaysWithinTheLimits)
{
    InZone zone("Europe/Berlin");
    const DateTime now = DateTime::local(2026, 6, 10, 9, 0);
    // Today to today: from now + 15 minutes to the next local midnight.
    auto today = customRandomScheduleRange(now, now, now);
    ASSERT_TRUE(today);
    EXPECT_EQ(local(today->start), QStringLiteral("2026-06-10T09:15:00.000"));
    EXPECT_EQ(local(today->end), QStringLiteral("2026-06-11T00:00:00.000"));
    // At 23:50 nothing of today is left.
    const DateTime late = DateTime::local(2026, 6, 10, 23, 50);
    EXPECT_EQ(customRandomScheduleRange(late, late, late), std::nullopt);
    // Days in the past.
    EXPECT_EQ(customRandomScheduleRange(DateTime::local(2026, 6, 1), DateTime::local(2026, 6, 2), now), std::nullopt);
    // A last day two years ahead ends a year from now.
    EXPECT_EQ(customRandomScheduleRange(now, DateTime::local(2028, 6, 10), now)->end, now + 24h * 365);
    // The last day of the year ends at the start of 1 January.
    EXPECT_EQ(
        local(customRandomScheduleRange(DateTime::local(2026, 12, 30), DateTime::local(2026, 12, 31, 18), now)->end),
        QStringLiteral("2027-01-01T00:00:00.000"));
    // Only the dates count: times of day on the day arguments change nothing.
    EXPECT_EQ(
        local(
            customRandomScheduleRange(DateTime::local(2026, 7, 1, 22, 30), DateTime::local(2026, 7, 1, 1), now)->start),
        QStringLiteral("2026-07-01T00:00:00.000"));
}

// A day picked as a UTC value (a date picker's midnight UTC) names its own date, in any zone.
TEST(CustomRandomScheduleRange, ADayGivenInUtcNamesItsOwnDate)
{
    struct Case {
        const char* zone;
        DateTime first;
        DateTime last;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        // West of UTC a UTC midnight is still the evening before on the local clock.
        { "America/New_York", DateTime::utc(2026, 7, 1), DateTime::utc(2026, 7, 3), "2026-07-01T00:00:00.000",
            "2026-07-04T00:00:00.000" },
        { "Pacific/Honolulu", DateTime::utc(2026, 7, 1, 0, 0, 1), DateTime::utc(2026, 7, 1), "2026-07-01T00:00:00.000",
            "2026-07-02T00:00:00.000" },
        // East of UTC a late UTC hour is already the next day on the local clock.
        { "Asia/Tokyo", DateTime::utc(2026, 7, 1, 20), DateTime::utc(2026, 7, 1, 23, 59), "2026-07-01T00:00:00.000",
            "2026-07-02T00:00:00.000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        InZone zone(c.zone);
        const DateTime now = DateTime::local(2026, 6, 10, 9, 0);
        const auto range = customRandomScheduleRange(c.first, c.last, now);
        ASSERT_TRUE(range);
        EXPECT_EQ(local(range->start).toStdString(), c.start);
        EXPECT_EQ(local(range->end).toStdString(), c.end);
    }
    // A local value keeps its local date, and the two kinds mix.
    InZone zone("America/New_York");
    const auto mixed = customRandomScheduleRange(
        DateTime::local(2026, 7, 1, 23, 30), DateTime::utc(2026, 7, 2, 1), DateTime::local(2026, 6, 10, 9, 0));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(local(mixed->start).toStdString(), "2026-07-01T00:00:00.000");
    EXPECT_EQ(local(mixed->end).toStdString(), "2026-07-03T00:00:00.000");
}

TEST(LocalDayStart, FindsTheFirstMinuteOfTheDay)
{
    struct Case {
        const char* zone;
        int y, m, d;
        const char* expected;
    };
    const Case cases[] = {
        { "Europe/Berlin", 2026, 3, 29, "2026-03-29T00:00:00.000" },
        // Havana's clocks jump from 00:00 to 01:00 when summer time starts.
        { "America/Havana", 2026, 3, 8, "2026-03-08T01:00:00.000" },
        { "America/Havana", 2026, 11, 1, "2026-11-01T00:00:00.000" },
        { "Pacific/Kiritimati", 2026, 5, 1, "2026-05-01T00:00:00.000" },
        { "Etc/GMT+12", 2026, 5, 1, "2026-05-01T00:00:00.000" },
        // Calendar normalisation.
        { "Europe/Berlin", 2026, 13, 1, "2027-01-01T00:00:00.000" },
        { "Europe/Berlin", 2026, 2, 30, "2026-03-02T00:00:00.000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        InZone zone(c.zone);
        const DateTime start = localDayStart(c.y, c.m, c.d);
        EXPECT_EQ(local(start), QString::fromLatin1(c.expected));
        EXPECT_EQ(start.millisecondsSinceEpoch() % 60000, 0);
    }
}

TEST(OtherMomentWithSameWallClock, FindsTheRepeatedHourOnly)
{
    {
        InZone zone("Europe/Berlin");
        // 25 October 2026: 03:00 CEST becomes 02:00 CET, so 02:30 happens twice.
        const DateTime first = DateTime::utc(2026, 10, 25, 0, 30);
        const DateTime second = DateTime::utc(2026, 10, 25, 1, 30);
        EXPECT_EQ(local(first), QStringLiteral("2026-10-25T02:30:00.000"));
        EXPECT_EQ(otherMomentWithSameWallClock(first), second.toLocal());
        EXPECT_EQ(otherMomentWithSameWallClock(second), first.toLocal());
        EXPECT_EQ(otherMomentWithSameWallClock(DateTime::local(2026, 10, 25, 3, 30)), std::nullopt);
        EXPECT_EQ(otherMomentWithSameWallClock(DateTime::local(2026, 7, 1, 2, 30)), std::nullopt);
        // The skipped hour in spring is no repeat either.
        EXPECT_EQ(otherMomentWithSameWallClock(DateTime::local(2026, 3, 29, 3, 30)), std::nullopt);
    }
    {
        InZone zone("America/Havana");
        // 1 November 2026: 01:00 CDT becomes 00:00 CST; 00:30 repeats.
        const DateTime first = DateTime::utc(2026, 11, 1, 4, 30);
        EXPECT_EQ(local(first), QStringLiteral("2026-11-01T00:30:00.000"));
        EXPECT_EQ(otherMomentWithSameWallClock(first), DateTime::utc(2026, 11, 1, 5, 30).toLocal());
        EXPECT_EQ(otherMomentWithSameWallClock(DateTime::utc(2026, 11, 1, 7, 30)), std::nullopt);
    }
}

TEST(ScheduleTimeAccepted, NeedsAMinuteOfLead)
{
    const DateTime now = DateTime::utc(2026, 1, 1, 12);
    EXPECT_TRUE(scheduleTimeAccepted(now + 60s, now));
    EXPECT_FALSE(scheduleTimeAccepted(now + 60s - 1ms, now));
    EXPECT_TRUE(scheduleTimeAccepted(now + 24h, now));
}

} // namespace
} // namespace pelmora
