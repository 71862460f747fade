#include "util/date_time.h"
#include "util/exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pelmora {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;

TEST(DateTime, WritesTheStoredTimeStampForm)
{
    struct Case {
        DateTime value;
        const char* text;
    };
    const Case cases[] = {
        { DateTime::utc(2026, 3, 5, 10, 0, 0), "2026-03-05T10:00:00.000Z" },
        { DateTime::utc(2026, 3, 5, 10, 0, 0, 7), "2026-03-05T10:00:00.007Z" },
        { DateTime::utc(2026, 3, 5, 10, 0, 0, 7, 1), "2026-03-05T10:00:00.007001Z" },
        { DateTime::utc(2026, 3, 5, 10, 0, 0, 0, 120), "2026-03-05T10:00:00.000120Z" },
        { DateTime::utc(1969, 12, 31, 23, 59, 59, 999, 999), "1969-12-31T23:59:59.999999Z" },
        { DateTime::utc(2024, 2, 29), "2024-02-29T00:00:00.000Z" },
        { DateTime::utc(2024, 13, 1), "2025-01-01T00:00:00.000Z" }, // fields carry over
        { DateTime::utc(12345, 1, 1), "+012345-01-01T00:00:00.000Z" },
        { DateTime::fromMicrosecondsSinceEpoch(0, true), "1970-01-01T00:00:00.000Z" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toTimestamp(), QString::fromLatin1(c.text));
}

TEST(DateTime, LocalValuesWriteInUtcAndShowTheirOwnFieldsInTheLocalZone)
{
    const ScopedLocalZone berlin(QTimeZone("Europe/Berlin"));
    const DateTime winter = DateTime::local(2026, 1, 15, 12, 30);
    EXPECT_FALSE(winter.isUtc());
    EXPECT_EQ(winter.toTimestamp(), QStringLiteral("2026-01-15T11:30:00.000Z"));
    EXPECT_EQ(winter.toIso8601(), QStringLiteral("2026-01-15T12:30:00.000"));
    EXPECT_EQ(winter.offsetFromUtcSeconds(), 3600);
    const DateTime summer = DateTime::local(2026, 7, 15, 12, 30);
    EXPECT_EQ(summer.toTimestamp(), QStringLiteral("2026-07-15T10:30:00.000Z"));
    EXPECT_EQ(summer.hour(), 12);
    EXPECT_EQ(summer.toUtc().hour(), 10);
    EXPECT_EQ(summer.weekday(), 3); // a Wednesday

    // 29 March 2026: 02:00 to 03:00 does not exist; 02:30 is read an hour later.
    EXPECT_EQ(DateTime::local(2026, 3, 29, 2, 30).toTimestamp(), QStringLiteral("2026-03-29T01:30:00.000Z"));
    EXPECT_EQ(DateTime::local(2026, 3, 29, 2, 30).hour(), 3);
    // 25 October 2026: 02:30 happens twice; the first one is taken.
    EXPECT_EQ(DateTime::local(2026, 10, 25, 2, 30).toTimestamp(), QStringLiteral("2026-10-25T00:30:00.000Z"));
    // Adding a day's worth of hours across the change is exact time, not calendar time.
    const DateTime before = DateTime::local(2026, 3, 28, 12, 0);
    EXPECT_EQ((before + hours(24)).hour(), 13);
}

TEST(DateTime, ParsesStrictlyAndTolerantly)
{
    const ScopedLocalZone havana(QTimeZone("America/Havana"));
    struct Case {
        const char* text;
        const char* timestamp; // nullptr: not a time stamp
        bool utc;
    };
    const Case cases[] = {
        { "2026-03-05T10:00:00.000Z", "2026-03-05T10:00:00.000Z", true },
        { "2026-03-05T10:00:00.123456Z", "2026-03-05T10:00:00.123456Z", true },
        { "2026-03-05T10:00:00.1234567Z", "2026-03-05T10:00:00.123456Z", true }, // beyond microseconds: cut
        { "2026-03-05T10:00:00Z", "2026-03-05T10:00:00.000Z", true },
        { "2026-03-05T10:00Z", "2026-03-05T10:00:00.000Z", true },
        { "2026-03-05 10:00:00.5z", "2026-03-05T10:00:00.500Z", true },
        { "2026-03-05T10:00:00+01:00", "2026-03-05T09:00:00.000Z", true },
        { "2026-03-05T10:00:00-05:30", "2026-03-05T15:30:00.000Z", true },
        { "2026-03-05T10:00:00+0100", "2026-03-05T09:00:00.000Z", true },
        { "2026-03-05T10:00:00+01", "2026-03-05T09:00:00.000Z", true },
        { "20260305T100000Z", "2026-03-05T10:00:00.000Z", true },
        { "2026-03-05T10:00:00", "2026-03-05T15:00:00.000Z", false }, // no zone: local (Havana, UTC-5)
        { "2026-03-05", "2026-03-05T05:00:00.000Z", false },
        { "2026-07-05T10:00:00", "2026-07-05T14:00:00.000Z", false }, // summer time, UTC-4
        { "", nullptr, false },
        { "yesterday", nullptr, false },
        { "2026-3-5", nullptr, false },
        { "2026-02-30T00:00:00Z", nullptr, false },
        { "2026-13-01T00:00:00Z", nullptr, false },
        { "2026-03-05T24:00:00Z", nullptr, false },
        { "2026-03-05T10:61:00Z", nullptr, false },
        { "2026-03-05T10:00:00.Z", nullptr, false },
        { "2026-03-05T10:00:00+25:00", nullptr, false },
        { "2026-03-05T10:00:00Z trailing", nullptr, false },
        { "2026-03-05X10:00:00Z", nullptr, false },
        // Years whose microseconds from 1970 overflow the count.
        { "-705391-01-01T00:00:15Z", nullptr, false },
        { "+999999-12-31T23:59:59Z", nullptr, false },
        { "-290001-01-01", nullptr, false },
    };
    for (const auto& c : cases) {
        const auto parsed = DateTime::tryParse(QString::fromLatin1(c.text));
        if (!c.timestamp) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            try {
                DateTime::parse(QString::fromLatin1(c.text));
                ADD_FAILURE() << "strict parse accepted " << c.text;
            } catch (const DateTimeFormatException& e) {
                EXPECT_EQ(e.message(), QStringLiteral("\"%1\" is not a time stamp.").arg(QString::fromLatin1(c.text)));
            }
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->toTimestamp(), QString::fromLatin1(c.timestamp)) << c.text;
        EXPECT_EQ(parsed->isUtc(), c.utc) << c.text;
        EXPECT_EQ(DateTime::parse(QString::fromLatin1(c.text)), *parsed);
    }
}

TEST(DateTime, RoundTripsThroughItsTextAndThroughQt)
{
    const DateTime t = DateTime::utc(2026, 12, 16, 16, 14, 17, 250, 31);
    EXPECT_EQ(DateTime::parse(t.toTimestamp()), t);
    EXPECT_EQ(DateTime::parse(t.toTimestamp()).microsecondsSinceEpoch(), t.microsecondsSinceEpoch());
    const QDateTime q = t.toQDateTime();
    EXPECT_EQ(q.toMSecsSinceEpoch(), t.millisecondsSinceEpoch());
    EXPECT_TRUE(DateTime::fromQDateTime(q).isUtc());
    EXPECT_EQ(DateTime::fromQDateTime(q).microsecond(), 0); // Qt keeps milliseconds only
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).millisecondsSinceEpoch(), -1);
}

TEST(DateTime, EqualityNeedsTheSameZoneButOrderingComparesMoments)
{
    const DateTime utc = DateTime::utc(2026, 1, 1);
    const DateTime local = utc.toLocal();
    EXPECT_NE(utc, local);
    EXPECT_TRUE(utc.isAtSameMomentAs(local));
    EXPECT_FALSE(utc < local);
    EXPECT_TRUE(utc < local + microseconds(1));
    EXPECT_EQ((local + microseconds(5)) - utc, microseconds(5));
}

// Storage threads reckon local times too: a test zone put in place and taken away on the loop gives them
// one zone or the other, never a torn one.
TEST(DateTime, TheLocalZoneMayBeReadOffTheLoop)
{
    const QTimeZone system = QTimeZone::systemTimeZone();
    const QTimeZone tokyo("Asia/Tokyo");
    std::atomic<bool> done { false };
    int others = 0;
    std::thread reader([&] {
        while (!done.load()) {
            const QTimeZone zone = localZone();
            if (zone != system && zone != tokyo)
                ++others;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const ScopedLocalZone zone(tokyo);
        EXPECT_EQ(localZone(), tokyo);
    }
    done = true;
    reader.join();
    EXPECT_EQ(others, 0);
    EXPECT_EQ(localZone(), system);
}

// The system's zone is read once and kept, but a change of the TZ variable is followed at once, both ways.
TEST(DateTime, TheSystemZoneFollowsAChangeOfTheTzVariableAtOnce)
{
    const QByteArray before = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    const QTimeZone tokyo("Asia/Tokyo");
    const QTimeZone newYork("America/New_York");
    const struct {
        const char* tz;
        const QTimeZone& zone;
    } cases[] = { { "Asia/Tokyo", tokyo }, { "America/New_York", newYork }, { "Asia/Tokyo", tokyo } };
    for (const auto& c : cases) {
        qputenv("TZ", c.tz);
        EXPECT_EQ(localZone(), c.zone) << c.tz;
        EXPECT_EQ(DateTime::utc(2026, 1, 1).toLocal().offsetFromUtcSeconds(),
            c.zone.offsetFromUtc(QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())))
            << c.tz;
    }
    if (had)
        qputenv("TZ", before);
    else
        qunsetenv("TZ");
    EXPECT_EQ(localZone(), QTimeZone::systemTimeZone());
}

} // namespace
} // namespace pelmora
