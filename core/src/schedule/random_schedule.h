#pragma once

#include "util/date_time.h"
#include "util/enum_names.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

/// A span of time in which a random schedule moment is drawn: from `start` (inclusive) to `end`
/// (exclusive). Only whole minutes inside it can be drawn.
struct RandomScheduleRange {
    DateTime start;
    DateTime end;

    /// The first whole minute at or after `start`, in minutes since the epoch.
    std::int64_t firstMinute() const;
    /// The last whole minute strictly before `end`, in minutes since the epoch.
    std::int64_t lastMinute() const;
    DateTime firstMoment() const;
    DateTime lastMoment() const;
    /// How many whole minutes a draw can give (0 when none).
    std::int64_t minutes() const;

    friend bool operator==(const RandomScheduleRange&, const RandomScheduleRange&) = default;
};

enum class RandomSchedulePreset { next24Hours, next7Days, next30Days, next90Days, next365Days, custom };

template<>
inline constexpr std::array enumNames<RandomSchedulePreset> = {
    EnumName<RandomSchedulePreset> { RandomSchedulePreset::next24Hours, "next24Hours" },
    EnumName<RandomSchedulePreset> { RandomSchedulePreset::next7Days, "next7Days" },
    EnumName<RandomSchedulePreset> { RandomSchedulePreset::next30Days, "next30Days" },
    EnumName<RandomSchedulePreset> { RandomSchedulePreset::next90Days, "next90Days" },
    EnumName<RandomSchedulePreset> { RandomSchedulePreset::next365Days, "next365Days" },
    EnumName<RandomSchedulePreset> { RandomSchedulePreset::custom, "custom" },
};

/// The span of a preset; none for `custom`, where the person picks the days.
std::optional<std::chrono::seconds> presetSpan(RandomSchedulePreset preset);

/// How the local wall clock is read: an instant (ms since the epoch) to its local calendar fields, and
/// local calendar fields to the instant that shows them.
struct LocalZone {
    std::function<DateTime::Fields(std::int64_t)> wallClock;
    std::function<DateTime(int, int, int, int, int)> moment;
};

/// The platform's local zone (the one DateTime reckons local times in).
const LocalZone& systemLocalZone();

/// A uniform draw of an integer from 0 to bound − 1; the application's draws from the system's secure source.
using SecureRandom = std::function<std::uint64_t(std::uint64_t bound)>;
SecureRandom systemSecureRandom();

/// From now + 15 minutes to now + span, the span capped at 365 days.
RandomScheduleRange randomScheduleRange(std::chrono::seconds span, DateTime now);

/// The whole local days from the first to the last, cut to start no sooner than now + 15 minutes and end
/// no later than now + 365 days; none when no whole minute is left. Only the calendar dates of the day
/// arguments count, each as given: the UTC date of a UTC value, the local date of a local one.
std::optional<RandomScheduleRange> customRandomScheduleRange(
    DateTime firstDay, DateTime lastDay, DateTime now, const LocalZone& zone = systemLocalZone());

/// A whole minute drawn uniformly inside the range, in ms since the epoch; none when it holds none.
std::optional<std::int64_t> randomMomentMs(const RandomScheduleRange& range, const SecureRandom& random);
std::optional<DateTime> randomMoment(const RandomScheduleRange& range, const SecureRandom& random);

/// The instant at which the local calendar day begins; on a day whose midnight is skipped by a clock
/// change, the first minute that exists.
DateTime localDayStart(int year, int month, int day, const LocalZone& zone = systemLocalZone());

/// The other instant that shows the same local wall-clock time (inside an hour that repeats when the
/// clocks go back), or none.
std::optional<DateTime> otherMomentWithSameWallClock(DateTime time, const LocalZone& zone = systemLocalZone());

/// Whether a schedule time is far enough ahead: not before now + 60 s.
bool scheduleTimeAccepted(DateTime time, DateTime now);

} // namespace pelmora
