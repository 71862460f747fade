/*
 * Draws random posting times from a preset or custom span of days and words them for the schedule
 * sheet. The panel keeps the choices (preset, custom days, range of the latest draw), while the
 * drawn times live in the sheet, which also supplies the clock, zone and random source. A new
 * choice is stored first and then runs through drawAgain(), which recomputes the range from the
 * present moment and hands the result to the sheet. The wording methods read that stored state and
 * draw nothing.
 */
#include "random_schedule_panel.h"

#include "schedule_sheet.h"
#include "state/time_formatting.h"

#include <chrono>
#include <utility>

namespace pelmora {

namespace {

// 365 days of 86,400 seconds, so across a leap day the last offered date comes one calendar day
// early: from 10 June 2027 it is 9 June 2028.
constexpr auto randomPanelYear = std::chrono::seconds(31536000);

// The earliest of some moments: the left one when it lies before the right one, else the right one.
std::optional<DateTime> earliestDrawn(std::optional<DateTime> left, DateTime right)
{
    // An empty left gives the right one, so a loop can start from no value.
    if (left && left->isBefore(right))
        return left;
    return right;
}

// Carries just the calendar day; the zone that gives it its local bounds is passed separately to
// customRandomScheduleRange().
DateTime utcDay(QDate day)
{
    return DateTime::utc(day.year(), day.month(), day.day());
}

} // namespace

const QList<RandomPresetChoice>& randomPresetChoices()
{
    static const QList<RandomPresetChoice> choices = {
        { RandomSchedulePreset::next24Hours, QStringLiteral("Next 24 hours") },
        { RandomSchedulePreset::next7Days, QStringLiteral("Next 7 days") },
        { RandomSchedulePreset::next30Days, QStringLiteral("Next 30 days") },
        { RandomSchedulePreset::next90Days, QStringLiteral("Next 90 days") },
        { RandomSchedulePreset::next365Days, QStringLiteral("Next 365 days") },
        { RandomSchedulePreset::custom, QStringLiteral("Custom") },
    };
    return choices;
}

// Taps on 12, 15, 20, 18 and 18 give 12 alone, 12 to 15, 20 alone, 18 alone, then 18 to 18.
DaySpan tapDaySpan(const DaySpan& span, QDate day)
{
    if (!span.first || span.last)
        return { day, std::nullopt };
    if (day < *span.first)
        return { day, std::nullopt };
    return { span.first, day };
}

// Keeps a reference, so the sheet must outlive the panel.
RandomSchedulePanel::RandomSchedulePanel(ScheduleSheetModel& sheet)
    : m_sheet(sheet)
{ }

QDate RandomSchedulePanel::localDate(DateTime at) const
{
    // The zone decides the date: near midnight it can differ from the UTC one.
    const DateTime::Fields f = m_sheet.environment().zone.wallClock(at.millisecondsSinceEpoch());
    return QDate(f.year, f.month, f.day);
}

std::optional<RandomScheduleRange> RandomSchedulePanel::rangeNow() const
{
    const DateTime now = m_sheet.now();
    // A preset without a fixed span falls through to the custom days.
    if (const std::optional<std::chrono::seconds> span = presetSpan(m_preset))
        return randomScheduleRange(*span, now);
    if (!m_customFirst || !m_customLast)
        return std::nullopt;
    return customRandomScheduleRange(utcDay(*m_customFirst), utcDay(*m_customLast), now, m_sheet.environment().zone);
}

void RandomSchedulePanel::enter(const QStringList& rowAccounts, bool eachTarget)
{
    m_sheet.setRandomMode(true);
    drawAgain(rowAccounts, eachTarget);
}

void RandomSchedulePanel::leave()
{
    m_sheet.setRandomMode(false);
}

void RandomSchedulePanel::drawAgain(const QStringList& rowAccounts, bool eachTarget)
{
    m_range = rangeNow();
    // The old draw goes before the range is checked; otherwise a range with no minute left would
    // keep showing times from the previous one.
    m_sheet.setDraw(std::nullopt, {});
    if (!m_range)
        return;
    const ScheduleSheetEnvironment& env = m_sheet.environment();
    std::optional<DateTime> drawn;
    TextKeyedMap<DateTime> perTarget;
    if (eachTarget && rowAccounts.size() >= 2) {
        for (const QString& id : rowAccounts) {
            // Finished accounts get no time and so don't count towards the earliest moment either.
            if (m_sheet.finishedAccounts().contains(id))
                continue;
            if (const std::optional<std::int64_t> ms = randomMomentMs(*m_range, env.random)) {
                const DateTime at = DateTime::fromMillisecondsSinceEpoch(*ms, false);
                perTarget.insert(id, at);
                drawn = earliestDrawn(drawn, at);
            }
        }
    } else {
        drawn = randomMoment(*m_range, env.random);
    }
    // Counted before the map is moved away, since the log line below still needs it.
    const qsizetype count = perTarget.size();
    m_sheet.setDraw(drawn, std::move(perTarget));
    m_sheet.log().debug(
        QStringLiteral("random time: %1 minutes, %2, %3")
            .arg(m_range->minutes())
            .arg(enumName(m_preset), count == 0 ? QStringLiteral("one time") : QStringLiteral("%1 times").arg(count)));
}

bool RandomSchedulePanel::drawAgainFor(const QString& accountId)
{
    const std::optional<RandomScheduleRange> range = rangeNow();
    if (!range)
        return false;
    const std::optional<DateTime> at = randomMoment(*range, m_sheet.environment().random);
    if (!at)
        return false;
    // Stored only once a minute has been drawn, so both failures above leave the range and the
    // sheet as they were.
    m_range = range;
    TextKeyedMap<DateTime> times = m_sheet.drawnTimes();
    times.insert(accountId, *at);
    // Recomputed over all times because the redrawn account may have held the earliest: with A at
    // 10:00 and B at 12:00, moving A to 15:00 makes it 12:00.
    std::optional<DateTime> earliest;
    for (const auto& [id, time] : times)
        earliest = earliestDrawn(earliest, time);
    m_sheet.setDraw(earliest, std::move(times));
    return true;
}

void RandomSchedulePanel::choosePreset(RandomSchedulePreset preset, const QStringList& rowAccounts, bool eachTarget)
{
    // Must precede the draw, which reads the preset through rangeNow().
    m_preset = preset;
    drawAgain(rowAccounts, eachTarget);
}

CustomRangeOffer RandomSchedulePanel::customRangeOffer() const
{
    const DateTime now = m_sheet.now();
    CustomRangeOffer offer;
    offer.first = localDate(now);
    offer.last = localDate(now + randomPanelYear);
    offer.current = offer.first;
    // Both ends must still be on offer: 12 to 14 March, reopened on 13 March, is not preselected.
    if (m_customFirst && m_customLast && *m_customFirst >= offer.first && *m_customLast <= offer.last) {
        offer.preselectedFirst = m_customFirst;
        offer.preselectedLast = m_customLast;
    }
    return offer;
}

bool RandomSchedulePanel::chooseCustomRange(QDate first, QDate last, const QStringList& rowAccounts, bool eachTarget)
{
    const CustomRangeOffer offer = customRangeOffer();
    if (!first.isValid() || !last.isValid() || last < first || first < offer.first || last > offer.last)
        return false;
    // Set before choosePreset(), whose draw reads them. True then means the days were accepted,
    // even if no minute of them is left.
    m_customFirst = first;
    m_customLast = last;
    choosePreset(RandomSchedulePreset::custom, rowAccounts, eachTarget);
    return true;
}

QString RandomSchedulePanel::moment(DateTime at, const TimeFormatting& formatting)
{
    return DateFormatter(QStringLiteral("EEE, MMM d, y")).format(at) + QStringLiteral(", ") + formatting.clock(at);
}

QString RandomSchedulePanel::rangeWords(const RandomScheduleRange& range, const TimeFormatting& formatting) const
{
    const DateTime first = range.firstMoment();
    const DateTime last = range.lastMoment();
    const QString firstZone = m_sheet.zoneName(first);
    const QString zone = firstZone == m_sheet.zoneName(last) ? firstZone : QStringLiteral("local time");
    return QStringLiteral("Any minute from ") + moment(first, formatting) + QStringLiteral(" to ")
        + moment(last, formatting) + QStringLiteral(", ") + zone + QStringLiteral(". Every minute is equally likely.");
}

QString RandomSchedulePanel::currentRangeWords(const TimeFormatting& formatting) const
{
    // Uses the range stored with the latest draw rather than a new one, so the words match the
    // times shown as the clock moves on.
    return m_range ? rangeWords(*m_range, formatting) : kNoRandomRangeWords;
}

QString RandomSchedulePanel::drawnTimeLabel(const QString& accountId, const TimeFormatting& formatting) const
{
    const DateTime* at = m_sheet.drawnTimes().find(accountId);
    if (!at)
        return {};
    QString label = moment(*at, formatting);
    if (m_sheet.happensTwice(*at))
        label += QStringLiteral(" (") + m_sheet.zoneName(*at) + QStringLiteral(")");
    return label;
}

} // namespace pelmora
