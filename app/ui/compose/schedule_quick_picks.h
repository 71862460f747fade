#pragma once

#include "schedule/random_schedule.h"
#include "util/date_time.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace pelmora {

/// A one-tap moment of the schedule sheet's calendar: its label and the local moment it stands for.
struct QuickPick {
    QString label;
    DateTime moment;

    friend bool operator==(const QuickPick&, const QuickPick&) = default;
};

inline const QString kQuickPickInOneHour = QStringLiteral("In 1 hour");
inline const QString kQuickPickThisEvening = QStringLiteral("This evening");
inline const QString kQuickPickTomorrowMorning = QStringLiteral("Tomorrow morning");
inline const QString kQuickPickNextMonday = QStringLiteral("Next Monday");

/// The moment rounded up to the next quarter hour of its own clock (local minutes for a local value);
/// a moment exactly on a quarter hour comes back unchanged. The sheet's starting moment without a time is
/// an hour from now rounded this way.
DateTime roundUpToQuarter(DateTime moment);

/// "In 1 hour", "This evening" (19:00 today), "Tomorrow morning" (09:00) and "Next Monday" (09:00, a week
/// ahead on a Monday), in that order, keeping only those more than 5 minutes ahead of now. Local moments
/// are made by the zone, so a pick on a day with a clock change lands where the zone puts it.
QList<QuickPick> scheduleQuickPicks(DateTime now, const LocalZone& zone = systemLocalZone());

/// The second line of a pick's card: the time ("jm"), after "Today, " for this evening, after the short
/// weekday for tomorrow morning and after the date ("MMMd") for any other pick.
QString quickPickWhen(const QuickPick& pick, const QTimeZone& zone = localZone(),
    const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates));

/// The quick picks' grid at a given width: four columns above 480 logical pixels, else two, 8 pixels
/// apart in both directions; the random-time card takes the last cell at the same width.
struct QuickPickGrid {
    int columns = 2;
    double cellWidth = 0;
    static constexpr double spacing = 8;

    static QuickPickGrid forWidth(double width);
};

} // namespace pelmora
