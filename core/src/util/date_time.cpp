#include "util/date_time.h"

#include "util/exceptions.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace pelmora {

namespace {

constexpr std::int64_t microsPerSecond = 1'000'000;
constexpr std::int64_t microsPerDay = 86'400 * microsPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date (month and day already in range).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return { y + (m <= 2), m, d };
}

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Microseconds of the given wall-clock fields counted as if they were UTC. Fields out of range carry over.
std::int64_t naiveMicros(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    // Carry months into years first so that the civil conversion sees a month in 1..12.
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    std::int64_t y = year + floorDiv(m0, 12);
    m0 -= floorDiv(m0, 12) * 12;
    const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) + (day - 1);
    return days * microsPerDay + ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * microsPerSecond
        + static_cast<std::int64_t>(millisecond) * 1000 + microsecond;
}

// Put in place by tests on the loop, but read wherever a local time is reckoned, storage threads encoding
// records included: swapped whole, so a reader sees one zone or the other and never takes a lock.
std::atomic<std::shared_ptr<const QTimeZone>> zoneOverride;

int offsetSecondsAt(const QTimeZone& zone, std::int64_t utcMicros)
{
    const auto at = QDateTime::fromMSecsSinceEpoch(floorDiv(utcMicros, 1000), QTimeZone::utc());
    return zone.offsetFromUtc(at);
}

// The UTC moment of a local wall-clock reading (as naive microseconds) in the zone.
std::int64_t localToUtc(const QTimeZone& zone, std::int64_t wall)
{
    const int before = offsetSecondsAt(zone, wall - microsPerDay);
    const int after = offsetSecondsAt(zone, wall + microsPerDay);
    const int first = std::max(before, after);
    const int second = std::min(before, after);
    for (int offset : { first, second }) {
        const std::int64_t t = wall - offset * microsPerSecond;
        if (offsetSecondsAt(zone, t) == offset)
            return t;
    }
    // The wall time falls in a gap: read it with the offset in force before the gap.
    return wall - before * microsPerSecond;
}

// Writes a non-negative value with at least `width` digits, zeros in front; gives the end.
char* putPadded(char* out, std::int64_t value, int width)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

[[noreturn]] void failParse(QStringView text)
{
    throw DateTimeFormatException(QStringLiteral("\"%1\" is not a time stamp.").arg(text.toString()));
}

struct Cursor {
    QStringView s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    QChar peek() const { return atEnd() ? QChar() : s[i]; }
    bool take(QChar c)
    {
        if (!atEnd() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool digitAt(qsizetype k) const { return k < s.size() && s[k] >= u'0' && s[k] <= u'9'; }
    // Reads exactly n digits, or fails.
    std::optional<int> digits(int n)
    {
        int v = 0;
        for (int k = 0; k < n; ++k) {
            if (!digitAt(i + k))
                return std::nullopt;
            v = v * 10 + (s[i + k].unicode() - u'0');
        }
        i += n;
        return v;
    }
};

// The furthest year a time stamp may name: every moment of it, in any zone, fits the microsecond count.
constexpr int maxParsedYear = 290000;

std::optional<DateTime> parseText(QStringView text)
{
    Cursor c { text };
    // Year: four to six digits with an optional sign.
    int sign = 1;
    if (c.take(u'-'))
        sign = -1;
    else
        c.take(u'+');
    qsizetype yearDigits = 0;
    while (c.digitAt(c.i + yearDigits))
        ++yearDigits;
    // Without separators the year is followed directly by month and day ("20120227").
    const bool compact
        = yearDigits >= 8 && yearDigits <= 10 && !(c.i + yearDigits < text.size() && text[c.i + yearDigits] == u'-');
    const int yearLen = compact ? static_cast<int>(yearDigits - 4) : static_cast<int>(yearDigits);
    if (yearLen < 4 || yearLen > 6)
        return std::nullopt;
    auto year = c.digits(yearLen);
    c.take(u'-');
    auto month = c.digits(2);
    c.take(u'-');
    auto day = c.digits(2);
    if (!year || !month || !day)
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    std::int64_t fraction = 0;
    bool hasZone = false;
    int offsetMinutes = 0;
    if (!c.atEnd()) {
        if (!(c.take(u'T') || c.take(u't') || c.take(u' ')))
            return std::nullopt;
        auto h = c.digits(2);
        if (!h)
            return std::nullopt;
        hour = *h;
        const auto minutePart = [&]() -> bool {
            const qsizetype save = c.i;
            c.take(u':');
            if (auto m = c.digits(2)) {
                minute = *m;
                return true;
            }
            c.i = save;
            return false;
        };
        if (minutePart()) {
            const qsizetype save = c.i;
            c.take(u':');
            if (auto s = c.digits(2)) {
                second = *s;
                if (c.take(u'.') || c.take(u',')) {
                    int count = 0;
                    while (c.digitAt(c.i)) {
                        if (count < 6)
                            fraction = fraction * 10 + (text[c.i].unicode() - u'0');
                        ++count;
                        ++c.i;
                    }
                    if (count == 0)
                        return std::nullopt;
                    for (int k = count; k < 6; ++k)
                        fraction *= 10;
                }
            } else {
                c.i = save;
            }
        }
        c.take(u' ');
        if (c.take(u'Z') || c.take(u'z')) {
            hasZone = true;
        } else if (c.peek() == u'+' || c.peek() == u'-') {
            const int offsetSign = c.peek() == u'-' ? -1 : 1;
            ++c.i;
            auto oh = c.digits(2);
            if (!oh)
                return std::nullopt;
            int om = 0;
            const qsizetype save = c.i;
            c.take(u':');
            if (auto m = c.digits(2))
                om = *m;
            else
                c.i = save;
            if (*oh > 23 || om > 59)
                return std::nullopt;
            hasZone = true;
            offsetMinutes = offsetSign * (*oh * 60 + om);
        }
        if (!c.atEnd())
            return std::nullopt;
    }

    const int y = sign * *year;
    if (*month < 1 || *month > 12 || *day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Six digits reach years whose microseconds from 1970 the count cannot hold (about ±292,000).
    if (y < -maxParsedYear || y > maxParsedYear)
        return std::nullopt;
    const auto check = civilFromDays(daysFromCivil(y, static_cast<unsigned>(*month), static_cast<unsigned>(*day)));
    if (check.month != static_cast<unsigned>(*month))
        return std::nullopt; // a day the month does not have

    const std::int64_t wall = naiveMicros(y, *month, *day, hour, minute, second, 0, 0) + fraction;
    if (hasZone)
        return DateTime::fromMicrosecondsSinceEpoch(wall - offsetMinutes * 60 * microsPerSecond, true);
    return DateTime::fromMicrosecondsSinceEpoch(localToUtc(localZone(), wall), false);
}

} // namespace

namespace {

/// The system's zone as last read, and what it was read under. Reading it asks the file system (the
/// target of /etc/localtime) each time: it is read again when the TZ variable changes, and at most once a
/// second otherwise, so that a zone changed while PELMORA runs is followed within a second.
constexpr std::chrono::seconds systemZoneRecheck { 1 };

struct SystemZoneCache {
    std::mutex lock;
    std::optional<QTimeZone> zone;
    QByteArray tz;
    std::chrono::steady_clock::time_point readAt;
};

QTimeZone systemZone()
{
    static SystemZoneCache cache;
    const QByteArray tz = qgetenv("TZ");
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> held(cache.lock);
    if (!cache.zone || cache.tz != tz || now - cache.readAt >= systemZoneRecheck) {
        cache.zone = QTimeZone::systemTimeZone();
        cache.tz = tz;
        cache.readAt = now;
    }
    return *cache.zone;
}

} // namespace

QTimeZone localZone()
{
    if (const auto zone = zoneOverride.load())
        return *zone;
    return systemZone();
}

ScopedLocalZone::ScopedLocalZone(const QTimeZone& zone)
    : m_previous(zoneOverride.exchange(std::make_shared<const QTimeZone>(zone)))
{ }

ScopedLocalZone::~ScopedLocalZone()
{
    zoneOverride.store(std::move(m_previous));
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    return fromMicrosecondsSinceEpoch(
        naiveMicros(year, month, day, hour, minute, second, millisecond, microsecond), true);
}

DateTime DateTime::local(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    const std::int64_t wall = naiveMicros(year, month, day, hour, minute, second, millisecond, microsecond);
    return fromMicrosecondsSinceEpoch(localToUtc(localZone(), wall), false);
}

DateTime DateTime::fromQDateTime(const QDateTime& value)
{
    const bool utc
        = value.timeSpec() == Qt::UTC || (value.timeSpec() == Qt::TimeZone && value.timeZone() == QTimeZone::utc());
    return fromMillisecondsSinceEpoch(value.toMSecsSinceEpoch(), utc);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? QTimeZone::utc() : localZone());
}

int DateTime::offsetFromUtcSeconds() const
{
    return m_utc ? 0 : offsetSecondsAt(localZone(), m_micros);
}

DateTime::Fields DateTime::fields() const
{
    const std::int64_t wall = m_micros + static_cast<std::int64_t>(offsetFromUtcSeconds()) * microsPerSecond;
    const std::int64_t days = floorDiv(wall, microsPerDay);
    std::int64_t rest = wall - days * microsPerDay;
    const Civil civil = civilFromDays(days);
    Fields f;
    f.year = static_cast<int>(civil.year);
    f.month = static_cast<int>(civil.month);
    f.day = static_cast<int>(civil.day);
    f.microsecond = static_cast<int>(rest % 1000);
    rest /= 1000;
    f.millisecond = static_cast<int>(rest % 1000);
    rest /= 1000;
    f.second = static_cast<int>(rest % 60);
    rest /= 60;
    f.minute = static_cast<int>(rest % 60);
    f.hour = static_cast<int>(rest / 60);
    // 1970-01-01 was a Thursday.
    f.weekday = static_cast<int>(((days + 3) % 7 + 7) % 7) + 1;
    return f;
}

namespace {

// The ISO-8601 text into a buffer of at least 40 bytes; gives its length. The text is ASCII.
std::size_t formatIso8601(char* buffer, const DateTime::Fields& f, bool utc)
{
    char* out = buffer;
    if (f.year >= 0 && f.year <= 9999) {
        out = putPadded(out, f.year, 4);
    } else {
        *out++ = f.year < 0 ? '-' : '+';
        out = putPadded(out, std::abs(static_cast<std::int64_t>(f.year)), 6);
    }
    *out++ = '-';
    out = putPadded(out, f.month, 2);
    *out++ = '-';
    out = putPadded(out, f.day, 2);
    *out++ = 'T';
    out = putPadded(out, f.hour, 2);
    *out++ = ':';
    out = putPadded(out, f.minute, 2);
    *out++ = ':';
    out = putPadded(out, f.second, 2);
    *out++ = '.';
    out = putPadded(out, f.millisecond, 3);
    if (f.microsecond != 0)
        out = putPadded(out, f.microsecond, 3);
    if (utc)
        *out++ = 'Z';
    return static_cast<std::size_t>(out - buffer);
}

} // namespace

QString DateTime::toIso8601() const
{
    char buffer[40];
    const std::size_t n = formatIso8601(buffer, fields(), m_utc);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(n));
}

std::size_t DateTime::writeTimestamp(char* buffer) const
{
    return formatIso8601(buffer, toUtc().fields(), true);
}

std::string DateTime::toTimestampUtf8() const
{
    char buffer[40];
    return std::string(buffer, writeTimestamp(buffer));
}

DateTime DateTime::parse(QStringView text)
{
    if (auto parsed = parseText(text))
        return *parsed;
    failParse(text);
}

std::optional<DateTime> DateTime::tryParse(QStringView text)
{
    return parseText(text);
}

} // namespace pelmora
