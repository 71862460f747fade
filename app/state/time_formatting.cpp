#include "state/time_formatting.h"

#include "model/post.h"
#include "settings/app_settings.h"
#include "util/clock.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QLocale& locale)
{
    return icu::Locale(locale.name().toStdString().c_str());
}

// ICU's formatters are costly to build and not safe to share between threads: one per thread, pattern and
// locale.
icu::SimpleDateFormat& formatterFor(const QString& pattern, const QLocale& locale)
{
    thread_local std::map<std::pair<QString, QString>, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    auto key = std::make_pair(locale.name(), pattern);
    auto found = formatters.find(key);
    if (found != formatters.end())
        return *found->second;
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), icuLocale(locale), status);
    if (U_FAILURE(status))
        throw std::invalid_argument(
            "The date pattern \"" + pattern.toStdString() + "\" cannot be used (" + u_errorName(status) + ").");
    return *formatters.emplace(std::move(key), std::move(formatter)).first->second;
}

QString formatInZone(icu::SimpleDateFormat& formatter, const QString& pattern, DateTime moment, const QTimeZone& zone)
{
    if (!zone.isValid())
        throw std::invalid_argument("The time zone \"" + zone.id().toStdString() + "\" is not known.");
    const qint64 millis = moment.millisecondsSinceEpoch();
    const int offsetSeconds = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc()));
    // A zone of the moment's own offset: the wall-clock fields come out as in `zone`, even where ICU
    // and Qt know the zone under different names.
    formatter.setTimeZone(icu::SimpleTimeZone(offsetSeconds * 1000, toIcu(QString::fromUtf8(zone.id()))));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    formatter.format(static_cast<UDate>(millis), out, nullptr, status);
    if (U_FAILURE(status))
        throw std::invalid_argument(
            "The date pattern \"" + pattern.toStdString() + "\" cannot be used (" + u_errorName(status) + ").");
    return fromIcu(out);
}

QString bestPattern(const QString& skeleton, const QLocale& locale)
{
    thread_local std::map<QString, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
    thread_local std::map<std::pair<QString, QString>, QString> patterns;
    const QString name = locale.name();
    auto key = std::make_pair(name, skeleton);
    if (auto known = patterns.find(key); known != patterns.end())
        return known->second;
    auto generator = generators.find(name);
    if (generator == generators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> made(
            icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
        if (U_FAILURE(status) || !made)
            throw std::invalid_argument(
                "No date patterns are known for the locale " + name.toStdString() + " (" + u_errorName(status) + ").");
        generator = generators.emplace(name, std::move(made)).first;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = generator->second->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status) || pattern.isEmpty())
        throw std::invalid_argument(
            "The date skeleton \"" + skeleton.toStdString() + "\" cannot be used (" + u_errorName(status) + ").");
    return patterns.emplace(std::move(key), fromIcu(pattern)).first->second;
}

QDate localDate(DateTime moment)
{
    const auto f = moment.toLocal().fields();
    return QDate(f.year, f.month, f.day);
}

DateTime presentOr(std::optional<DateTime> now)
{
    return now ? *now : systemClock();
}

enum class Fixed { weekday, shortDate, yearDate, fullDate, clock24, clock12 };

// The fixed patterns, checked once.
const DateFormatter& fixedFormat(Fixed which)
{
    static const DateFormatter formats[] = {
        DateFormatter(QStringLiteral("EEEE")),
        DateFormatter(QStringLiteral("EEE d MMM")),
        DateFormatter(QStringLiteral("d MMM y")),
        DateFormatter(QStringLiteral("EEEE, d MMMM y")),
        DateFormatter(QStringLiteral("HH:mm")),
        DateFormatter(QStringLiteral("h:mm a")),
    };
    return formats[static_cast<int>(which)];
}

QString clockText(DateTime moment, bool use24Hour)
{
    return fixedFormat(use24Hour ? Fixed::clock24 : Fixed::clock12).format(moment);
}

// "EEE d MMM" within the present year, else "d MMM y".
QString dateAlone(DateTime moment, const QDate& day, const QDate& today)
{
    return fixedFormat(day.year() == today.year() ? Fixed::shortDate : Fixed::yearDate).format(moment);
}

} // namespace

DateFormatter::DateFormatter(QString pattern, QLocale locale)
    : m_pattern(std::move(pattern))
    , m_locale(std::move(locale))
{
    // A bad pattern fails here rather than at the first moment shown.
    formatInZone(formatterFor(m_pattern, m_locale), m_pattern, DateTime(), QTimeZone::utc());
}

QString DateFormatter::format(DateTime moment) const
{
    return format(moment, localZone());
}

QString DateFormatter::format(DateTime moment, const QTimeZone& zone) const
{
    return formatInZone(formatterFor(m_pattern, m_locale), m_pattern, moment, zone);
}

TimeFormatting TimeFormatting::from(const AppSettings& settings, bool platform24HourPreference)
{
    TimeFormatting formatting;
    formatting.exact = settings.timestampDisplay == TimestampDisplay::exact;
    switch (settings.clockFormat) {
    case ClockFormat::twentyFourHour:
        formatting.use24Hour = true;
        break;
    case ClockFormat::twelveHour:
        formatting.use24Hour = false;
        break;
    case ClockFormat::system:
        formatting.use24Hour = platform24HourPreference;
        break;
    }
    return formatting;
}

QString TimeFormatting::clock(DateTime at) const
{
    return clockText(at, use24Hour);
}

QString TimeFormatting::date(DateTime at) const
{
    return fixedFormat(Fixed::fullDate).format(at);
}

QString TimeFormatting::exactTime(DateTime at) const
{
    return date(at) + QStringLiteral(", ") + clock(at);
}

QString TimeFormatting::moment(DateTime at, std::optional<DateTime> now) const
{
    return exact ? exactTime(at) : relativeTime(at, now, use24Hour);
}

QString TimeFormatting::scheduled(DateTime at, std::optional<DateTime> now) const
{
    return exact ? exactTime(at) : dayLabel(at, now, true, use24Hour);
}

bool prefers24HourClock(const QLocale& locale)
{
    return locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('H'));
}

bool platformPrefers24HourClock()
{
    return prefers24HourClock(QLocale::system());
}

DateFormatter clockFormat(bool use24Hour)
{
    return fixedFormat(use24Hour ? Fixed::clock24 : Fixed::clock12);
}

QString dayLabel(DateTime moment, std::optional<DateTime> now, bool withTime, bool use24Hour)
{
    const QDate day = localDate(moment);
    const QDate today = localDate(presentOr(now));
    const qint64 offset = today.daysTo(day);
    QString label;
    if (offset == 0)
        label = QStringLiteral("Today");
    else if (offset == 1)
        label = QStringLiteral("Tomorrow");
    else if (offset == -1)
        label = QStringLiteral("Yesterday");
    else if (offset >= 2 && offset <= 6)
        label = fixedFormat(Fixed::weekday).format(moment);
    else
        label = dateAlone(moment, day, today);
    if (withTime)
        label += QStringLiteral(", ") + clockText(moment, use24Hour);
    return label;
}

QString relativeTime(DateTime moment, std::optional<DateTime> now, bool use24Hour)
{
    const DateTime present = presentOr(now);
    const auto age = present - moment;
    if (age.count() < 0)
        return inFuture(moment, use24Hour, present);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(age).count();
    if (seconds < 60)
        return QStringLiteral("now");
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(age).count();
    if (minutes < 60)
        return QStringLiteral("%1 min ago").arg(minutes);
    const QDate day = localDate(moment);
    const QDate today = localDate(present);
    // The same local date reads in hours; on the day the clocks go back that can be 24 of them.
    if (day == today)
        return QStringLiteral("%1 h ago").arg(std::chrono::duration_cast<std::chrono::hours>(age).count());
    if (day.daysTo(today) == 1)
        return QStringLiteral("Yesterday, ") + clockText(moment, use24Hour);
    if (std::chrono::duration_cast<std::chrono::days>(age).count() >= 7)
        return dateAlone(moment, day, today);
    return fixedFormat(Fixed::weekday).format(moment) + QStringLiteral(", ") + clockText(moment, use24Hour);
}

QString inFuture(DateTime moment, bool use24Hour, std::optional<DateTime> now)
{
    const DateTime present = presentOr(now);
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(moment - present).count();
    if (minutes < 1)
        return QStringLiteral("any moment");
    if (minutes > 59)
        return dayLabel(moment, present, true, use24Hour);
    return QStringLiteral("in %1 min").arg(minutes);
}

DateTime dayOf(DateTime moment)
{
    const auto f = moment.toLocal().fields();
    return DateTime::local(f.year, f.month, f.day);
}

std::optional<QString> scheduleSummary(
    const Post& post, const TimeFormatting& formatting, const AccountNameOf& nameOf, std::optional<DateTime> now)
{
    if (post.status != PostStatus::scheduled)
        return std::nullopt;
    int posted = 0;
    bool ownTimes = false;
    for (const auto& target : post.targets) {
        if (target.status == TargetStatus::published || target.status == TargetStatus::handedOff)
            ++posted;
        if (target.overrides->scheduledAt)
            ownTimes = true;
    }
    // One time for every network: the callers show it their own way.
    if (posted == 0 && !ownTimes)
        return std::nullopt;
    const DateTime present = presentOr(now);

    // Pending targets by due instant, earliest first; names in the post's target order.
    std::map<std::int64_t, QStringList> groups;
    std::map<std::int64_t, DateTime> dueOf;
    for (const auto& target : post.targets) {
        if (target.status != TargetStatus::pending)
            continue;
        const auto due = target.overrides->scheduledAt ? target.overrides->scheduledAt : post.scheduledAt;
        if (!due)
            continue;
        const std::int64_t instant = due->microsecondsSinceEpoch();
        groups[instant].append(nameOf ? nameOf(target.accountId).value_or(QStringLiteral("A removed account"))
                                      : QStringLiteral("A removed account"));
        dueOf.emplace(instant, *due);
    }

    QStringList parts;
    if (posted > 0)
        parts.append(QStringLiteral("%1 published").arg(posted));
    if (!groups.empty()) {
        const auto& [instant, names] = *groups.begin();
        const DateTime due = dueOf.at(instant);
        const QString when
            = dayOf(due).isAtSameMomentAs(dayOf(present)) ? formatting.clock(due) : formatting.scheduled(due, present);
        parts.append(names.join(QStringLiteral(", ")) + QStringLiteral(" at ") + when);
        qsizetype later = 0;
        for (auto group = std::next(groups.begin()); group != groups.end(); ++group)
            later += group->second.size();
        if (later > 0)
            parts.append(QStringLiteral("%1 more later").arg(later));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString skeletonLabel(DateTime moment, const QString& skeleton, const QTimeZone& zone, const QLocale& locale)
{
    const QString pattern = bestPattern(skeleton, locale);
    return formatInZone(formatterFor(pattern, locale), pattern, moment, zone);
}

QString scheduleButtonLabel(DateTime moment)
{
    return QStringLiteral("Schedule for ") + skeletonLabel(moment, QStringLiteral("Ejm"));
}

QString scheduleChipTime(DateTime moment, bool shortForm)
{
    return skeletonLabel(moment, shortForm ? QStringLiteral("MMMdjm") : QStringLiteral("MMMEdjm"));
}

} // namespace pelmora
