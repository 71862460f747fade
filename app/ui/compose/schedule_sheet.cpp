#include "schedule_sheet.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <chrono>
#include <cstdint>

namespace pelmora {

DateTime roundUpToQuarter(DateTime moment)
{
    constexpr std::int64_t quarter = 15LL * 60 * 1000 * 1000;
    const std::int64_t us = moment.microsecondsSinceEpoch();
    const std::int64_t rest = ((us % quarter) + quarter) % quarter;
    if (rest == 0)
        return moment;
    return moment + DateTime::Micros(quarter - rest);
}

std::optional<DateTime> localMomentOf(const QString& date, const QString& time)
{
    const QDate day = QDate::fromString(date.trimmed(), QStringLiteral("yyyy-MM-dd"));
    QTime clock = QTime::fromString(time.trimmed(), QStringLiteral("H:mm"));
    if (!clock.isValid())
        clock = QTime::fromString(time.trimmed(), QStringLiteral("HH:mm"));
    if (!day.isValid() || !clock.isValid())
        return std::nullopt;
    return DateTime::local(day.year(), day.month(), day.day(), clock.hour(), clock.minute());
}

Clock& ScheduleTimes::clock()
{
    static Clock current = systemClock;
    return current;
}

qint64 ScheduleTimes::startingMoment(qint64 currentMs) const
{
    if (currentMs >= 0)
        return currentMs;
    return roundUpToQuarter(clock()() + std::chrono::hours(1)).millisecondsSinceEpoch();
}

QString ScheduleTimes::localDate(qint64 ms) const
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString ScheduleTimes::localTime(qint64 ms) const
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm"));
}

qint64 ScheduleTimes::parseLocal(const QString& date, const QString& time) const
{
    const std::optional<DateTime> moment = localMomentOf(date, time);
    return moment ? qint64(moment->millisecondsSinceEpoch()) : -1;
}

} // namespace pelmora
