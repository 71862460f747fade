/*
 * Turns a preset span or a pair of calendar days into a range of time, then draws one whole minute
 * from it. Ranges are kept as instants, while the arithmetic runs on whole minutes since the
 * epoch, so both range builders and the draw share the same rounding. The clock, zone and random
 * source come in as arguments, which makes results repeatable with fixed inputs. An empty range
 * shows up as zero minutes, and the draw answers it with no value. The day and repeated-hour
 * functions find zone changes by probing the zone's wall clock.
 */
#include "schedule/random_schedule.h"

#include <QDate>
#include <QRandomGenerator>

namespace pelmora {

namespace {

constexpr std::int64_t msPerMinute = 60000;
constexpr std::int64_t msPerDay = 86400000;
constexpr auto earliestLead = std::chrono::minutes(15);
constexpr auto longestSpan = std::chrono::seconds(31536000);

// Rounds towards negative infinity for a positive `b`, where plain division rounds towards zero.
// For -1 and 60000 it gives -(60000 / 60000) = -1, so times before 1970 fall in the right minute.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

DateTime localMs(std::int64_t ms)
{
    return DateTime::fromMillisecondsSinceEpoch(ms, false);
}

// Packs a date so that integer order is date order: 9 March 2024 becomes 20240309.
int dateNumber(int year, int month, int day)
{
    return year * 10000 + month * 100 + day;
}

// The instant whose UTC fields are the wall-clock fields of u (seconds dropped), minus u cut to a minute:
// the zone's distance from UTC at u.
std::int64_t offsetAt(std::int64_t u, const LocalZone& zone)
{
    const DateTime::Fields f = zone.wallClock(u);
    const std::int64_t wallAsUtc = DateTime::utc(f.year, f.month, f.day, f.hour, f.minute).millisecondsSinceEpoch();
    return wallAsUtc - floorDiv(u, msPerMinute) * msPerMinute;
}

} // namespace

std::int64_t RandomScheduleRange::firstMinute() const
{
    // Adding one millisecond less than a minute rounds up: 60000 ms stays minute 1, 60001 ms
    // becomes minute 2.
    return floorDiv(start.millisecondsSinceEpoch() + msPerMinute - 1, msPerMinute);
}

std::int64_t RandomScheduleRange::lastMinute() const
{
    // The step back of 1 ms keeps `end` exclusive: an end of 120000 ms gives minute 1, one of
    // 120001 ms gives minute 2.
    return floorDiv(end.millisecondsSinceEpoch() - 1, msPerMinute);
}

DateTime RandomScheduleRange::firstMoment() const
{
    return localMs(firstMinute() * msPerMinute);
}

DateTime RandomScheduleRange::lastMoment() const
{
    return localMs(lastMinute() * msPerMinute);
}

std::int64_t RandomScheduleRange::minutes() const
{
    // Both ends count, hence the + 1. The difference can be zero or negative when `end` is before
    // or close after `start`, so it is cut to 0.
    const std::int64_t n = lastMinute() - firstMinute() + 1;
    return n > 0 ? n : 0;
}

std::optional<std::chrono::seconds> presetSpan(RandomSchedulePreset preset)
{
    using std::chrono::hours;
    switch (preset) {
    case RandomSchedulePreset::next24Hours:
        return hours(24);
    case RandomSchedulePreset::next7Days:
        return hours(24 * 7);
    case RandomSchedulePreset::next30Days:
        return hours(24 * 30);
    case RandomSchedulePreset::next90Days:
        return hours(24 * 90);
    case RandomSchedulePreset::next365Days:
        return hours(24 * 365);
    case RandomSchedulePreset::custom:
        return std::nullopt;
    }
    return std::nullopt;
}

const LocalZone& systemLocalZone()
{
    static const LocalZone zone {
        [](std::int64_t ms) { return localMs(ms).fields(); },
        [](int year, int month, int day, int hour, int minute) {
            return DateTime::local(year, month, day, hour, minute);
        },
    };
    return zone;
}

SecureRandom systemSecureRandom()
{
    return [](std::uint64_t bound) -> std::uint64_t {
        return bound <= 1 ? 0 : QRandomGenerator::system()->bounded(static_cast<quint64>(bound));
    };
}

RandomScheduleRange randomScheduleRange(std::chrono::seconds span, DateTime now)
{
    // Only the upper side is capped. A span under 15 minutes puts the end before the start, and
    // the range then holds no minutes.
    const auto capped = std::min(span, longestSpan);
    return RandomScheduleRange { now.toLocal() + earliestLead, now.toLocal() + capped };
}

namespace {

// The calendar date a day argument names: the date of the value as given, its UTC date for a UTC value
// and its local date otherwise. Re-reading a UTC midnight on the local clock would name the day before
// west of UTC.
DateTime::Fields calendarDateOf(const DateTime& day, const LocalZone& zone)
{
    return day.isUtc() ? day.fields() : zone.wallClock(day.millisecondsSinceEpoch());
}

} // namespace

std::optional<RandomScheduleRange> customRandomScheduleRange(
    DateTime firstDay, DateTime lastDay, DateTime now, const LocalZone& zone)
{
    const DateTime::Fields first = calendarDateOf(firstDay, zone);
    const DateTime::Fields last = calendarDateOf(lastDay, zone);
    // The day after the last one, by the calendar alone.
    const QDate after = QDate(last.year, last.month, last.day).addDays(1);
    DateTime start = localDayStart(first.year, first.month, first.day, zone);
    // Ending at the start of the following day covers the last day whole, even when a clock change
    // makes it 23 or 25 hours long.
    DateTime end = localDayStart(after.year(), after.month(), after.day(), zone);
    if (start < now + earliestLead)
        start = now.toLocal() + earliestLead;
    if (end > now + longestSpan)
        end = now.toLocal() + longestSpan;
    RandomScheduleRange range { start, end };
    if (range.minutes() == 0)
        return std::nullopt;
    return range;
}

std::optional<std::int64_t> randomMomentMs(const RandomScheduleRange& range, const SecureRandom& random)
{
    const std::int64_t n = range.minutes();
    if (n == 0)
        return std::nullopt;
    // The draw must stay below `n`: with first minute 10 and n = 3 it yields minute 10, 11 or 12.
    const auto r = static_cast<std::int64_t>(random(static_cast<std::uint64_t>(n)));
    return (range.firstMinute() + r) * msPerMinute;
}

std::optional<DateTime> randomMoment(const RandomScheduleRange& range, const SecureRandom& random)
{
    if (auto ms = randomMomentMs(range, random))
        return localMs(*ms);
    return std::nullopt;
}

DateTime localDayStart(int year, int month, int day, const LocalZone& zone)
{
    // Calendar normalisation: month 13 is January of the next year, day 32 runs into the next month.
    const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    const int wanted = dateNumber(date.year(), date.month(), date.day());
    const std::int64_t midnight = DateTime::utc(date.year(), date.month(), date.day()).millisecondsSinceEpoch();
    const std::int64_t base = midnight / msPerMinute;
    // Scans 15 hours either side of UTC midnight and takes the earliest match; at UTC+2 that is
    // base - 120. Comparing with >= also ends the search when the zone skips the whole date.
    for (std::int64_t m = base - 900; m <= base + 900; ++m) {
        const DateTime::Fields f = zone.wallClock(m * msPerMinute);
        if (dateNumber(f.year, f.month, f.day) >= wanted)
            return localMs(m * msPerMinute);
    }
    return localMs(midnight);
}

std::optional<DateTime> otherMomentWithSameWallClock(DateTime time, const LocalZone& zone)
{
    const std::int64_t t = time.millisecondsSinceEpoch();
    const std::int64_t o = offsetAt(t, zone);
    std::vector<std::int64_t> kept;
    // Offsets a day before and after reveal a clock change near `t`; on ordinary days both equal
    // `o` and nothing is left to try.
    for (std::int64_t c : { offsetAt(t - msPerDay, zone), offsetAt(t + msPerDay, zone) }) {
        if (std::find(kept.begin(), kept.end(), c) == kept.end())
            kept.push_back(c);
    }
    for (std::int64_t c : kept) {
        if (c == o)
            continue;
        // Keeps the wall clock equal, since u + c = t + o. With o = 2 h and c = 1 h, u is one hour
        // after t; it counts only if the zone really has offset c at u, which fails outside the
        // repeated hour.
        const std::int64_t u = t + o - c;
        if (offsetAt(u, zone) == c)
            return localMs(u);
    }
    return std::nullopt;
}

bool scheduleTimeAccepted(DateTime time, DateTime now)
{
    return time >= now + std::chrono::seconds(60);
}

} // namespace pelmora
