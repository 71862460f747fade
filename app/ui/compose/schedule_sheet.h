#pragma once

#include "util/clock.h"
#include "util/date_time.h"

#include <optional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// What the schedule sheet answers to mean "remove the schedule": the epoch's first instant.
inline constexpr DateTime kClearSchedule {};

/// The sheet's starting moment without a time: an hour from now, rounded up to the next quarter hour.
DateTime roundUpToQuarter(DateTime moment);

/// A local date ("yyyy-MM-dd") and clock time ("H:mm") read as a moment; none when either does not read.
std::optional<DateTime> localMomentOf(const QString& date, const QString& time);

/// The time picker's reading and writing of local times, for QML. Moments are epoch milliseconds.
class ScheduleTimes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The clock "now" is read from; the system clock unless a test replaced it.
    static Clock& clock();

    /// The given moment, or without one (below 0) an hour from now rounded up to a quarter hour.
    Q_INVOKABLE qint64 startingMoment(qint64 currentMs) const;
    Q_INVOKABLE QString localDate(qint64 ms) const;
    Q_INVOKABLE QString localTime(qint64 ms) const;
    /// The moment of a local date and time, or -1 when they do not read.
    Q_INVOKABLE qint64 parseLocal(const QString& date, const QString& time) const;
};

} // namespace pelmora
