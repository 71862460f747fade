#pragma once

#include "schedule/random_schedule.h"
#include "util/date_time.h"

#include <optional>

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora {

class ScheduleSheetModel;
struct TimeFormatting;

inline const QString kRandomCardTitle = QStringLiteral("Pick a random time");
inline const QString kRandomCardSubtitle = QStringLiteral("Any minute in a range");
inline const QString kNoRandomRangeWords = QStringLiteral("No time fits this range. Choose another one.");
inline const QString kRandomTooCloseWords = QStringLiteral("That time is too close now. Try another.");

/// A preset chip: the preset and its label.
struct RandomPresetChoice {
    RandomSchedulePreset preset;
    QString label;
};

/// The six presets in the order the chips show them.
const QList<RandomPresetChoice>& randomPresetChoices();

/// What the date-range picker of a custom range opens with: its first and last offered dates, the date it
/// calls today, and the earlier custom range when it still fits between them.
struct CustomRangeOffer {
    QDate first;
    QDate last;
    QDate current;
    std::optional<QDate> preselectedFirst;
    std::optional<QDate> preselectedLast;
};

/// The days a two-tap range pick has chosen so far: none, a first day, or both.
struct DaySpan {
    std::optional<QDate> first;
    std::optional<QDate> last;
    friend bool operator==(const DaySpan&, const DaySpan&) = default;
};

/// A tap on a range picker's day: it starts a new span when there is none or the span is complete, moves
/// the start when it lies before it, and ends the span otherwise (a second tap on the start makes a one-day
/// span).
DaySpan tapDaySpan(const DaySpan& span, QDate day);

/// The random time of the schedule sheet: its preset and custom days, the range now in force, and the draws
/// it writes into the sheet (the drawn moment and, per network, each unfinished account's time). Draws use
/// the sheet environment's secure random source; each one clears the sheet's too-close flag.
class RandomSchedulePanel {
public:
    explicit RandomSchedulePanel(ScheduleSheetModel& sheet);

    RandomSchedulePreset preset() const { return m_preset; }
    std::optional<QDate> customFirst() const { return m_customFirst; }
    /// The range of the latest draw; none before the first draw or when no minute fits.
    const std::optional<RandomScheduleRange>& range() const { return m_range; }

    /// The range of the chosen preset from now; for a custom preset the whole local days from its first to
    /// its last, none while they are unset or when no minute of them is left.
    std::optional<RandomScheduleRange> rangeNow() const;

    /// Random mode on, with a fresh draw.
    void enter(const QStringList& rowAccounts, bool eachTarget);
    /// Back to the calendar or the per-network lines; the preset, custom days and draws stay for next time.
    void leave();
    /// Draws anew: per network (with two accounts or more) one time for every unfinished account and the
    /// earliest as the moment, else one moment.
    void drawAgain(const QStringList& rowAccounts, bool eachTarget);
    /// Draws one account's time anew; the moment follows the earliest drawn time. False when no minute fits
    /// (nothing changes).
    bool drawAgainFor(const QString& accountId);
    /// Takes a preset and draws. A custom preset takes its days through chooseCustomRange().
    void choosePreset(RandomSchedulePreset preset, const QStringList& rowAccounts, bool eachTarget);

    CustomRangeOffer customRangeOffer() const;
    /// The custom days from the range picker, then the custom preset and a draw. False, with nothing
    /// changed, for days the picker does not offer or a last day before the first.
    bool chooseCustomRange(QDate first, QDate last, const QStringList& rowAccounts, bool eachTarget);

    // The words.
    /// "Thu, Mar 12, 2026, 14:05": the date, then the person's clock.
    static QString moment(DateTime at, const TimeFormatting& formatting);
    /// "Any minute from <first> to <last>, <zone>. Every minute is equally likely."; the zone is "local
    /// time" when a clock change lies between the two.
    QString rangeWords(const RandomScheduleRange& range, const TimeFormatting& formatting) const;
    /// The range words of the current range, or that no time fits.
    QString currentRangeWords(const TimeFormatting& formatting) const;
    /// An account's drawn time with " (<zone>)" when that wall-clock time happens twice that day; empty
    /// without one.
    QString drawnTimeLabel(const QString& accountId, const TimeFormatting& formatting) const;

private:
    QDate localDate(DateTime at) const;

    ScheduleSheetModel& m_sheet;
    RandomSchedulePreset m_preset = RandomSchedulePreset::next7Days;
    std::optional<QDate> m_customFirst;
    std::optional<QDate> m_customLast;
    std::optional<RandomScheduleRange> m_range;
};

} // namespace pelmora
