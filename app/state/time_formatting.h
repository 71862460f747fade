#pragma once

#include "util/date_time.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace pelmora {

struct AppSettings;
struct Post;

/// Formats moments with a Unicode (LDML) date pattern such as "EEE d MMM" or "h:mm a", in local time
/// (`localZone()`) and, unless told otherwise, with the English names of US English.
class DateFormatter {
public:
    /// Throws std::invalid_argument when the pattern has a letter the date patterns do not know.
    explicit DateFormatter(QString pattern, QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates));

    QString pattern() const { return m_pattern; }
    QLocale locale() const { return m_locale; }

    /// The moment in local time, formatted with the pattern.
    QString format(DateTime moment) const;
    /// The moment in `zone`, formatted with the pattern. Throws std::invalid_argument for an unknown zone.
    QString format(DateTime moment, const QTimeZone& zone) const;

private:
    QString m_pattern;
    QLocale m_locale;
};

/// The two display settings every screen formats moments with. Built per screen build, never stored.
struct TimeFormatting {
    /// Timestamps are shown as full date and time rather than relatively.
    bool exact = false;
    /// The clock is a 24-hour clock.
    bool use24Hour = false;

    /// From the settings; the clock format `system` takes `platform24HourPreference`
    /// (see platformPrefers24HourClock()).
    static TimeFormatting from(const AppSettings& settings, bool platform24HourPreference);

    /// The local time of day: "09:30" or "9:30 AM".
    QString clock(DateTime at) const;
    /// The local date: "Monday, 9 March 2026".
    QString date(DateTime at) const;
    /// "<date>, <clock>".
    QString exactTime(DateTime at) const;
    /// When something happened: exactTime() in the exact display, else relativeTime(). `now` defaults to
    /// the system clock.
    QString moment(DateTime at, std::optional<DateTime> now = std::nullopt) const;
    /// When something will go out: exactTime() in the exact display, else dayLabel() with the clock.
    /// `now` defaults to the system clock.
    QString scheduled(DateTime at, std::optional<DateTime> now = std::nullopt) const;

    friend bool operator==(const TimeFormatting&, const TimeFormatting&) = default;
};

/// Whether a locale's short time format is a 24-hour one (it writes the hour as "H").
bool prefers24HourClock(const QLocale& locale);
/// The platform's preference for the 24-hour clock: that of the system locale.
bool platformPrefers24HourClock();

/// The clock pattern: "HH:mm" for the 24-hour clock, else "h:mm a".
DateFormatter clockFormat(bool use24Hour);

/// "Today", "Tomorrow", "Yesterday", the weekday for 2 to 6 days ahead, else "EEE d MMM" (this year) or
/// "d MMM y"; with `withTime`, ", " and the clock follow. Days are counted between local dates. `now`
/// defaults to the system clock.
QString dayLabel(
    DateTime moment, std::optional<DateTime> now = std::nullopt, bool withTime = false, bool use24Hour = false);

/// How long ago a moment was ("now", "5 min ago", "3 h ago", "Yesterday, 9:30 AM", "Friday, 9:30 AM",
/// "Tue 3 Mar"); a coming moment reads as inFuture(). `now` defaults to the system clock.
QString relativeTime(DateTime moment, std::optional<DateTime> now = std::nullopt, bool use24Hour = false);

/// How soon a moment comes: "any moment", "in 12 min", else the day label with the clock. `now`
/// defaults to the system clock.
QString inFuture(DateTime moment, bool use24Hour, std::optional<DateTime> now = std::nullopt);

/// The local midnight of the moment's local date (a local value). Where the clock skips midnight, the
/// first moment of the day.
DateTime dayOf(DateTime moment);

/// The display name of an account by id, or none when the account is gone.
using AccountNameOf = std::function<std::optional<QString>(const QString& accountId)>;

/// The one-line summary of a scheduled post whose networks go out at different moments:
/// "1 published · Alice, Bob at Tomorrow, 09:00 · 1 more later". None for a post that is not scheduled,
/// or whose targets share the post's one time and none of which is posted. `now` defaults to the
/// system clock.
std::optional<QString> scheduleSummary(const Post& post, const TimeFormatting& formatting, const AccountNameOf& nameOf,
    std::optional<DateTime> now = std::nullopt);

/// The moment in `zone` formatted with the locale's best pattern for an ICU date skeleton ("Ejm" is a
/// short weekday with the locale's hour and minute: "Mon 9:30 AM" in US English; ICU 72 puts a narrow
/// no-break space, U+202F, before the AM/PM marker). Throws std::invalid_argument for a skeleton ICU cannot
/// use or an unknown zone.
QString skeletonLabel(DateTime moment, const QString& skeleton, const QTimeZone& zone = localZone(),
    const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates));

/// The action bar's schedule button: "Schedule for " and the local moment with skeleton "Ejm".
QString scheduleButtonLabel(DateTime moment);

/// The time on the action bar's schedule chip: skeleton "MMMdjm" ("Mar 9, 9:30 AM") when `shortForm`,
/// else "MMMEdjm" ("Mon, Mar 9, 9:30 AM"), in local time.
QString scheduleChipTime(DateTime moment, bool shortForm);

} // namespace pelmora
