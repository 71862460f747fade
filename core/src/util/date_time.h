#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

/// A moment with microsecond precision, held in UTC or in local time.
///
/// The moment itself is the count of microseconds since 1970-01-01T00:00:00Z; the flag only says in which
/// zone the calendar fields and the text form are given. Two values are equal when they are the same moment
/// in the same zone; the ordering operators compare moments alone.
class DateTime {
public:
    using Micros = std::chrono::microseconds;

    /// The epoch, in UTC.
    constexpr DateTime() = default;

    static constexpr DateTime fromMicrosecondsSinceEpoch(std::int64_t micros, bool utc = false)
    {
        DateTime t;
        t.m_micros = micros;
        t.m_utc = utc;
        return t;
    }
    static constexpr DateTime fromMillisecondsSinceEpoch(std::int64_t millis, bool utc = false)
    {
        return fromMicrosecondsSinceEpoch(millis * 1000, utc);
    }

    /// A UTC moment from calendar fields; fields out of range carry over as in ordinary date arithmetic.
    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
        int millisecond = 0, int microsecond = 0);
    /// A local moment from calendar fields, in the local zone. A time that the clock skips (the hour lost
    /// when summer time starts) is moved forward by the gap; an hour that repeats takes its first occurrence.
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
        int millisecond = 0, int microsecond = 0);

    /// Converts from Qt; a UTC QDateTime stays UTC, any other becomes local.
    static DateTime fromQDateTime(const QDateTime& value);
    /// To Qt, with millisecond precision, in UTC or in the local zone.
    QDateTime toQDateTime() const;

    constexpr std::int64_t microsecondsSinceEpoch() const { return m_micros; }
    constexpr std::int64_t millisecondsSinceEpoch() const
    {
        return m_micros >= 0 ? m_micros / 1000 : -((-m_micros + 999) / 1000);
    }
    constexpr bool isUtc() const { return m_utc; }

    constexpr DateTime toUtc() const { return fromMicrosecondsSinceEpoch(m_micros, true); }
    constexpr DateTime toLocal() const { return fromMicrosecondsSinceEpoch(m_micros, false); }

    constexpr DateTime add(Micros d) const { return fromMicrosecondsSinceEpoch(m_micros + d.count(), m_utc); }
    constexpr DateTime subtract(Micros d) const { return add(-d); }
    /// This moment minus another one.
    constexpr Micros difference(const DateTime& other) const { return Micros(m_micros - other.m_micros); }

    constexpr bool isBefore(const DateTime& o) const { return m_micros < o.m_micros; }
    constexpr bool isAfter(const DateTime& o) const { return m_micros > o.m_micros; }
    constexpr bool isAtSameMomentAs(const DateTime& o) const { return m_micros == o.m_micros; }

    friend constexpr bool operator==(const DateTime& a, const DateTime& b)
    {
        return a.m_micros == b.m_micros && a.m_utc == b.m_utc;
    }
    friend constexpr bool operator<(const DateTime& a, const DateTime& b) { return a.m_micros < b.m_micros; }
    friend constexpr bool operator>(const DateTime& a, const DateTime& b) { return a.m_micros > b.m_micros; }
    friend constexpr bool operator<=(const DateTime& a, const DateTime& b) { return a.m_micros <= b.m_micros; }
    friend constexpr bool operator>=(const DateTime& a, const DateTime& b) { return a.m_micros >= b.m_micros; }
    friend constexpr DateTime operator+(const DateTime& t, Micros d) { return t.add(d); }
    friend constexpr DateTime operator-(const DateTime& t, Micros d) { return t.subtract(d); }
    friend constexpr Micros operator-(const DateTime& a, const DateTime& b) { return a.difference(b); }

    /// Calendar fields in this value's zone.
    struct Fields {
        int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0, microsecond = 0;
        int weekday = 4; ///< 1 = Monday … 7 = Sunday
    };
    Fields fields() const;
    int year() const { return fields().year; }
    int month() const { return fields().month; }
    int day() const { return fields().day; }
    int hour() const { return fields().hour; }
    int minute() const { return fields().minute; }
    int second() const { return fields().second; }
    int millisecond() const { return fields().millisecond; }
    int microsecond() const { return fields().microsecond; }
    int weekday() const { return fields().weekday; }
    /// Offset of this value's zone from UTC at this moment, in seconds (0 for UTC).
    int offsetFromUtcSeconds() const;

    /// Extended ISO-8601 in this value's zone: "2026-03-05T10:00:00.000" for local values, with a trailing
    /// "Z" for UTC ones; three fraction digits, six when the moment has microseconds.
    QString toIso8601() const;
    /// The stored time-stamp form: the UTC ISO-8601 text with its "Z".
    QString toTimestamp() const { return toUtc().toIso8601(); }
    /// The same text as UTF-8, for writers that want bytes.
    std::string toTimestampUtf8() const;
    /// The same text (ASCII) into a buffer of at least 40 bytes; gives its length.
    std::size_t writeTimestamp(char* buffer) const;

    /// Reads a time stamp: "2026-03-05T10:00:00.000Z", offsets "+01:00", "+0100" or "+01", no fraction, a
    /// space in place of "T", a date alone, or no zone at all (then the text is local time). A value with a
    /// zone comes back in UTC. Throws DateTimeFormatException with a sentence naming the text otherwise.
    static DateTime parse(QStringView text);
    /// The same as parse, but gives none for text that is not a time stamp.
    static std::optional<DateTime> tryParse(QStringView text);

private:
    std::int64_t m_micros = 0;
    bool m_utc = true;
};

/// The zone in which local times are reckoned: the system's, unless a test has put another in its place.
/// Any thread may read it. The system's is read again when the TZ variable changes, and otherwise at most
/// once a second.
QTimeZone localZone();

/// Puts another local zone in place for as long as it lives (tests walk days in chosen zones with it).
class ScopedLocalZone {
public:
    explicit ScopedLocalZone(const QTimeZone& zone);
    ~ScopedLocalZone();
    ScopedLocalZone(const ScopedLocalZone&) = delete;
    ScopedLocalZone& operator=(const ScopedLocalZone&) = delete;

private:
    std::shared_ptr<const QTimeZone> m_previous;
};

} // namespace pelmora
