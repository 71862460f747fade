/*
 * Offers up to four suggested times for a post, with the text and cell width for their cards.
 * scheduleQuickPicks builds all candidates and then drops those too close to now. A pick's label
 * doubles as its identity, because quickPickWhen chooses the wording by comparing it.
 */
#include "schedule_quick_picks.h"

#include "state/time_formatting.h"

#include <chrono>
#include <cstdint>

namespace pelmora {

namespace {

constexpr std::int64_t quickPickQuarterUs = 15LL * 60 * 1000 * 1000;

} // namespace

DateTime roundUpToQuarter(DateTime moment)
{
    // The quarter is read off the moment's own clock fields: in a zone whose offset is not a whole number
    // of quarter hours, the epoch's quarters are not the clock's.
    const DateTime::Fields f = moment.fields();
    const std::int64_t rest = std::int64_t(f.minute % 15) * 60'000'000 + std::int64_t(f.second) * 1'000'000
        + std::int64_t(f.millisecond) * 1000 + f.microsecond;
    // Without this, a moment exactly on a quarter would move a full 15 minutes on.
    if (rest == 0)
        return moment;
    // At 10:07:30 the rest is 450 s, and 900 - 450 = 450 s more gives 10:15.
    return moment + DateTime::Micros(quickPickQuarterUs - rest);
}

QList<QuickPick> scheduleQuickPicks(DateTime now, const LocalZone& zone)
{
    const DateTime::Fields today = zone.wallClock(now.millisecondsSinceEpoch());
    // Weekdays count from Monday as 1: Wednesday (3) gives 5 days, Sunday (7) gives 1. Monday
    // gives 0, which becomes 7 below.
    int daysToMonday = (8 - today.weekday) % 7;
    if (daysToMonday == 0)
        daysToMonday = 7;
    const QList<QuickPick> all = {
        { kQuickPickInOneHour, roundUpToQuarter(now + std::chrono::hours(1)) },
        { kQuickPickThisEvening, zone.moment(today.year, today.month, today.day, 19, 0) },
        { kQuickPickTomorrowMorning, zone.moment(today.year, today.month, today.day + 1, 9, 0) },
        { kQuickPickNextMonday, zone.moment(today.year, today.month, today.day + daysToMonday, 9, 0) },
    };
    const DateTime soonest = now + std::chrono::seconds(300);
    QList<QuickPick> ahead;
    for (const QuickPick& pick : all) {
        // Strictly later, so at 18:55 sharp the 19:00 pick is already gone.
        if (pick.moment > soonest)
            ahead.append(pick);
    }
    return ahead;
}

QString quickPickWhen(const QuickPick& pick, const QTimeZone& zone, const QLocale& locale)
{
    const QString time = skeletonLabel(pick.moment, QStringLiteral("jm"), zone, locale);
    if (pick.label == kQuickPickInOneHour)
        return time;
    if (pick.label == kQuickPickThisEvening)
        return QStringLiteral("Today, ") + time;
    if (pick.label == kQuickPickTomorrowMorning)
        return skeletonLabel(pick.moment, QStringLiteral("E"), zone, locale) + QStringLiteral(", ") + time;
    return skeletonLabel(pick.moment, QStringLiteral("MMMd"), zone, locale) + QStringLiteral(", ") + time;
}

QuickPickGrid QuickPickGrid::forWidth(double width)
{
    QuickPickGrid grid;
    grid.columns = width > 480 ? 4 : 2;
    // Only the gaps between cells are taken off: a width of 500 gives four columns of (500 - 24) /
    // 4 = 119.
    grid.cellWidth = (width - (grid.columns - 1) * spacing) / grid.columns;
    return grid;
}

} // namespace pelmora
