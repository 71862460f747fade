#include "quota/quota_file.h"

#include "util/exceptions.h"
#include "util/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

struct ReadOutcome {
    std::optional<QList<QuotaEvent>> events;
    QString refusal;
};

template<typename Read> ReadOutcome outcomeOf(Read read)
{
    try {
        return { read(), {} };
    } catch (const JsonReadException& e) {
        return { std::nullopt, e.message() };
    }
}

struct TextCase {
    std::string text;
    qsizetype events; // -1: refused
};

// Texts a file may hold, of the form this system writes and of every other, with the events each holds.
std::vector<TextCase> textCases()
{
    return {
        { "[\n  {\n    \"accountId\": \"a1\",\n    \"ruleId\": \"r\",\n    \"at\": \"2026-12-16T10:00:00.000Z\",\n"
          "    \"count\": 1\n  }\n]",
            1 },
        { "[{\"accountId\":\"a1\",\"ruleId\":\"r\",\"at\":\"2026-12-16T10:00:00Z\"},"
          "{\"ruleId\":\"r\",\"accountId\":\"a2\",\"at\":\"2026-12-16 10:00:00+01:00\",\"count\":-2,\"note\":\"x\"}]",
            2 },
        { "[{\"accountId\":\"\\u00e9\\\"\",\"ruleId\":\"r\\n\",\"at\":\"2026-12-16T10:00:00.000Z\",\"count\":1}]", 1 },
        { "[{\"accountId\":\"\xc3\xa9\",\"ruleId\":\"r\",\"at\":\"2026-12-16T10:00:00.000Z\",\"count\":1}]", 1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\",\"extra\":{\"x\":[1]}}]", 1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\",\"count\":9223372036854775807}]", 1 },
        { "[{\"accountId\":\"a\",\"accountId\":\"b\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\"}]", 1 },
        { "[]", 0 },
        { " null ", 0 },
        { "  \n", 0 },
        { "", 0 },
        { "{\"accountId\":\"a1\"}", -1 },
        { "[1]", -1 },
        { "[{}]", -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"soon\"}]", -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\",\"count\":2.0}]", -1 },
        { "[{\"accountId\":\"a\",\"at\":\"2026-01-01T00:00:00Z\"}]", -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\"},]", -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\"}] x", -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\",\"count\":01}]", -1 },
        // Braces and quotes inside names, where an item seems to end early.
        { "[{\"accountId\":\"a}b\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\"}]", 1 },
        { "[{\"accountId\":\"a\\\"}\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\"}]", 1 },
        // Cut short, and numbers past what a count holds.
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\"", -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\"},", -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\",\"count\":"
          "123456789012345678901234567890}]",
            -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"2026-01-01T00:00:00Z\",\"count\":1e400}]", -1 },
        { "[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"99999-01-01T00:00:00Z\"}]", 1 },
    };
}

// The straight reader of plain events gives what the general reader gives, events or refusal, for the
// form this system writes and for every other form a file may hold.
TEST(QuotaFileText, TheStraightReaderAgreesWithTheGeneralOne)
{
    const QString name = QStringLiteral("quota.json");
    for (const auto& c : textCases()) {
        SCOPED_TRACE(c.text);
        const std::string_view text(c.text);
        const ReadOutcome straight = outcomeOf([&] { return readQuotaText(text, name).events(); });
        const ReadOutcome general = outcomeOf([&] { return readQuotaDocument(text, name); });
        EXPECT_EQ(straight.refusal, general.refusal);
        EXPECT_EQ(straight.events, general.events);
        EXPECT_EQ(straight.events ? straight.events->size() : -1, c.events);
    }
}

// The events of a text read in pieces of any size, each as soon as it is whole: what the general reader
// reads, or its refusal, with what the cuts leave out left out and noted.
TEST(QuotaFileText, ATextReadInPiecesReadsAsTheWholeText)
{
    const QString name = QStringLiteral("quota.json");
    std::vector<TextCase> cases = textCases();
    // Nested past what any reader should follow.
    cases.push_back({ std::string(100000, '[') + std::string(100000, ']'), -1 });
    cases.push_back({ "[" + std::string(100000, '{'), -1 });
    // Events of two rules at the edges of a cut, one rule cut and one not.
    std::string edges = "[";
    for (const char* at : { "2026-12-14T23:59:59.999999Z", "2026-12-15T00:00:00.000Z", "2026-12-15T00:00:00.000001Z",
             "2026-12-16T10:00:00.000Z", "2026-12-14T10:00:00.000Z" }) {
        for (const char* rule : { "cut", "kept" })
            edges += std::string(edges.size() > 1 ? "," : "") + "{\"accountId\":\"a\",\"ruleId\":\"" + rule
                + "\",\"at\":\"" + at + "\",\"count\":2}";
    }
    cases.push_back({ edges + "]", 10 });
    const QuotaCuts cuts { { QStringLiteral("cut"), DateTime::utc(2026, 12, 15) } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        const std::string_view text(c.text);
        const ReadOutcome general = outcomeOf([&] { return readQuotaDocument(text, name); });
        EXPECT_EQ(general.events ? general.events->size() : -1, c.events);
        std::optional<QList<QuotaEvent>> kept = general.events;
        if (kept)
            kept->removeIf(
                [&](const QuotaEvent& e) { return e.ruleId == u"cut" && e.at < DateTime::utc(2026, 12, 15); });
        // Whether the text in one piece goes to the general reader: in smaller pieces it goes there alike,
        // never merely because an event was cut in two.
        std::optional<int> wholeAskedInOne;
        for (const std::size_t pieceSize :
            { text.size() + 1, std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64) }) {
            SCOPED_TRACE(pieceSize);
            std::size_t given = 0;
            int wholeAsked = 0;
            const auto nextPiece = [&] {
                const std::size_t size = std::min(pieceSize, text.size() - given);
                const QByteArray piece(text.data() + given, static_cast<qsizetype>(size));
                given += size;
                return piece;
            };
            const auto wholeText = [&] {
                ++wholeAsked;
                return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
            };
            std::optional<HeldQuotaEvents> held;
            const ReadOutcome pieces = outcomeOf([&] {
                held = readQuotaPieces(nextPiece, wholeText, name);
                return held->events();
            });
            EXPECT_EQ(pieces.refusal, general.refusal);
            EXPECT_EQ(pieces.events, general.events);
            given = 0;
            const ReadOutcome cut = outcomeOf([&] {
                held = readQuotaPieces(nextPiece, wholeText, name, cuts);
                return held->events();
            });
            EXPECT_EQ(cut.refusal, general.refusal);
            EXPECT_EQ(cut.events, kept);
            if (cut.events && kept->size() != general.events->size()) {
                EXPECT_EQ(held->leftOut(), cuts);
                EXPECT_FALSE(held->holdsSince(QStringLiteral("cut"), DateTime::utc(2026, 12, 15) - 1us));
                EXPECT_TRUE(held->holdsSince(QStringLiteral("cut"), DateTime::utc(2026, 12, 15)));
                EXPECT_EQ(held->countSince(QStringLiteral("a"), QStringLiteral("cut"), DateTime::utc(2000, 1, 1)), 6);
                EXPECT_EQ(held->countSince(QStringLiteral("a"), QStringLiteral("kept"), DateTime::utc(2000, 1, 1)), 10);
            } else if (cut.events) {
                EXPECT_TRUE(held->leftOut().isEmpty());
            }
            if (!wholeAskedInOne)
                wholeAskedInOne = wholeAsked;
            EXPECT_EQ(wholeAsked, *wholeAskedInOne);
        }
    }
}

// Times in the stored form are read without the general time parser: they name the same moments it
// gives, and what it refuses stays refused, at the edges of the calendar and of each field.
TEST(QuotaFileText, StoredTimesReadAsTheGeneralReaderReadsThem)
{
    const QString name = QStringLiteral("quota.json");
    const struct {
        const char* at;
        bool read;
    } cases[] = {
        { "2026-12-16T10:00:00.000Z", true },
        { "2026-12-16T10:00:00.123456Z", true },
        { "0000-01-01T00:00:00.000Z", true },
        { "9999-12-31T23:59:59.999Z", true },
        { "2024-02-29T12:00:00.000Z", true },
        { "2000-02-29T12:00:00.000Z", true },
        { "1900-02-29T12:00:00.000Z", false },
        { "2026-02-29T12:00:00.000Z", false },
        { "2026-04-31T12:00:00.000Z", false },
        { "2026-04-30T12:00:00.000Z", true },
        { "2026-00-10T12:00:00.000Z", false },
        { "2026-13-10T12:00:00.000Z", false },
        { "2026-12-00T12:00:00.000Z", false },
        { "2026-12-16T24:00:00.000Z", false },
        { "2026-12-16T10:60:00.000Z", false },
        { "2026-12-16T10:00:60.000Z", false },
        { "2026-12-16T10:00:00.0a0Z", false },
        { "2026-12-16T10:00:00.000z", true },
        { "2026-12-16t10:00:00.000Z", true },
        { "2026-12-16T10:00:00.000", true },
        { "2026-12-16T10:00:00.0000Z", true },
        { "+02026-12-16T10:00:00.000Z", true },
        { "2026-12-16T10:00:00.000+02:00", true },
        { "2026/12/16T10:00:00.000Z", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        const std::string text
            = std::string("[{\"accountId\":\"a\",\"ruleId\":\"r\",\"at\":\"") + c.at + "\",\"count\":1}]";
        const ReadOutcome straight = outcomeOf([&] { return readQuotaText(text, name).events(); });
        const ReadOutcome general = outcomeOf([&] { return readQuotaDocument(text, name); });
        EXPECT_EQ(straight.refusal, general.refusal);
        EXPECT_EQ(straight.events, general.events);
        EXPECT_EQ(straight.events.has_value(), c.read);
    }
}

// What is written is the stored form every document of the data folder has, and the held events, however
// they came and went, write as the list of what they hold.
TEST(QuotaFileText, EventsWriteInTheStoredForm)
{
    const DateTime t = DateTime::utc(2026, 12, 16, 10);
    const QList<QuotaEvent> events { { QStringLiteral("a1"), QStringLiteral("day"), t - 30h, 1 },
        { QStringLiteral("é \"b\""), QStringLiteral("day"), t - 2h, 3 },
        { QStringLiteral("a1"), QStringLiteral("month"), t - 40h + 7us, -2 },
        { QStringLiteral("a1"), QStringLiteral("unknown"), t - 1000h, 1 } };
    const auto storedForm = [](const QList<QuotaEvent>& list) {
        Json doc = Json::array();
        for (const QuotaEvent& e : list)
            doc.push_back(e.toJson());
        return encodeJsonBytes(doc);
    };
    EXPECT_EQ(writeQuotaText({}), storedForm({}));
    EXPECT_EQ(writeQuotaText(events), storedForm(events));

    const QByteArray text = writeQuotaText(events);
    HeldQuotaEvents held = readQuotaText(std::string_view(text.constData(), std::size_t(text.size())), {});
    EXPECT_EQ(held.events(), events);
    EXPECT_EQ(held.text(), text);
    const QuotaEvent added { QStringLiteral("a1"), QStringLiteral("day"), t, 1 };
    held.append({ added });
    held.forget({ { QStringLiteral("day"), 24h }, { QStringLiteral("month"), 24h * 30 } }, t);
    const QList<QuotaEvent> kept { events[1], events[2], events[3], added };
    EXPECT_EQ(held.events(), kept);
    EXPECT_EQ(held.text(), storedForm(kept));
    EXPECT_EQ(held.countSince(QStringLiteral("a1"), QStringLiteral("day"), t - 1000h), 1);
    EXPECT_EQ(held.countSince(QStringLiteral("a1"), QStringLiteral("month"), t - 1000h), -2);
    EXPECT_EQ(held.countSince(QStringLiteral("a1"), QStringLiteral("unknown"), t - 1000h), 1);
    EXPECT_EQ(held.oldestSince(QStringLiteral("é \"b\""), QStringLiteral("day"), t - 3h), t - 2h);
    EXPECT_EQ(held.oldestSince(QStringLiteral("é \"b\""), QStringLiteral("day"), t - 1h), std::nullopt);
}

// The stored form stays the list's own through appends, forgetting and copies, whether it was read,
// joined or grown since the last write.
TEST(QuotaFileText, TheStoredFormFollowsEveryChange)
{
    const DateTime t = DateTime::utc(2026, 12, 16, 10);
    const QuotaWindows windows { { QStringLiteral("day"), 24h } };
    const auto event = [&](int i, std::chrono::hours ago) {
        return QuotaEvent { QStringLiteral("a%1").arg(i % 3), QStringLiteral("day"), t - ago, i };
    };
    HeldQuotaEvents held;
    QList<QuotaEvent> expected;
    const auto check = [&](const char* step) {
        EXPECT_EQ(held.events(), expected) << step;
        EXPECT_EQ(held.text(), writeQuotaText(expected)) << step;
    };
    check("empty");
    held.append({ event(1, 30h) });
    expected = { event(1, 30h) };
    check("the first event");
    held.append({ event(2, 20h), event(3, 2h) });
    expected += { event(2, 20h), event(3, 2h) };
    check("two more");
    const HeldQuotaEvents before = held;
    held.forget(windows, t - 10h);
    check("nothing to forget");
    held.append({ event(4, 1h) });
    expected += event(4, 1h);
    check("appended to a copy");
    EXPECT_EQ(HeldQuotaEvents(before).text(), writeQuotaText(expected.first(3))) << "the copy keeps its own";
    held.forget(windows, t);
    expected.removeFirst();
    check("the oldest forgotten");
    held.append({ event(5, 0h) });
    expected += event(5, 0h);
    check("appended after forgetting");
    // Forgetting while the last events are not written yet: what was written and what was not are kept alike.
    held.append({ event(7, 0h) });
    held.forget(windows, t + 21h);
    expected = { event(3, 2h), event(4, 1h), event(5, 0h), event(7, 0h) };
    check("forgotten before the last event was written");
    held.append({ event(8, 0h) });
    const HeldQuotaEvents unwritten = held;
    held.forget(windows, t + 23h);
    expected = { event(4, 1h), event(5, 0h), event(7, 0h), event(8, 0h) };
    check("forgotten while a copy holds the same events");
    EXPECT_EQ(HeldQuotaEvents(unwritten).text(),
        writeQuotaText({ event(3, 2h), event(4, 1h), event(5, 0h), event(7, 0h), event(8, 0h) }))
        << "the copy keeps its own";
    held.forget(windows, t + 100h);
    expected.clear();
    check("all forgotten");
    held.append({ event(6, 0h) });
    expected = { event(6, 0h) };
    check("appended to none");
}

// The stored form of the events as Json builds it: the general writer, the judge of the held events' own.
QByteArray generalForm(const QList<QuotaEvent>& list)
{
    Json doc = Json::array();
    for (const QuotaEvent& e : list)
        doc.push_back(e.toJson());
    return encodeJsonBytes(doc);
}

// Every moment and count writes as the general writer writes it: stamps of three and six fraction digits,
// before 1970, at the ends of the years of four digits and past them, local times (written in UTC), and
// counts at the ends of their range; what was written reads back at the same moments.
TEST(QuotaFileText, EveryMomentAndCountWritesAsTheGeneralWriterDoes)
{
    const DateTime moments[] = { DateTime::utc(2026, 12, 16, 10), DateTime::utc(2026, 12, 16, 10, 0, 0, 0, 1),
        DateTime::utc(2026, 12, 16, 10, 0, 0, 999, 999), DateTime::fromMicrosecondsSinceEpoch(0, true),
        DateTime::fromMicrosecondsSinceEpoch(-1, true), DateTime::fromMicrosecondsSinceEpoch(-1000, true),
        DateTime::utc(1969, 12, 31, 23, 59, 59, 999), DateTime::utc(0), DateTime::utc(0) - 1us, DateTime::utc(-1, 6, 1),
        DateTime::utc(9999, 12, 31, 23, 59, 59, 999, 999), DateTime::utc(10000),
        DateTime::utc(10000, 1, 1, 0, 0, 0, 0, 5), DateTime::utc(123456, 3, 1), DateTime::local(2026, 7, 1, 12, 30),
        DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'123, false) };
    const std::int64_t counts[] = { 1, 0, -1, 10, 123456789, std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min() };
    QList<QuotaEvent> events;
    for (std::size_t i = 0; i < std::size(moments); ++i) {
        for (std::size_t j = 0; j < std::size(counts); ++j) {
            const QuotaEvent e { QStringLiteral("a%1").arg(j % 3),
                i % 2 ? QStringLiteral("r\u00e9\n") : QStringLiteral("r"), moments[i], counts[j] };
            SCOPED_TRACE(QString(e.at.toTimestamp() + u' ' + QString::number(e.count)).toStdString());
            EXPECT_EQ(writeQuotaText({ e }), generalForm({ e }));
            events.append(e);
        }
    }
    const QByteArray text = writeQuotaText(events);
    EXPECT_EQ(text, generalForm(events));
    const QList<QuotaEvent> read
        = readQuotaText(std::string_view(text.constData(), std::size_t(text.size())), {}).events();
    ASSERT_EQ(read.size(), events.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_TRUE(read[i].at.isAtSameMomentAs(events[i].at)) << i;
        EXPECT_EQ(read[i].count, events[i].count) << i;
        EXPECT_EQ(read[i].ruleId, events[i].ruleId) << i;
    }
}

// A copy keeps what it held while the other changes (appended to, forgotten from, cut), each counting and
// finding the oldest as a scan of its own events does, at the edges of every event's time: the held events
// are shared between copies until one of them changes.
TEST(QuotaFileText, CopiesKeepWhatTheyHeldAndCountsFollowTheEvents)
{
    const DateTime t = DateTime::utc(2026, 12, 16, 10);
    const QuotaWindows windows { { QStringLiteral("day"), 24h } };
    const auto event = [&](int i, std::chrono::microseconds ago, bool utc = true) {
        const DateTime at = t - ago;
        return QuotaEvent { QStringLiteral("a%1").arg(i % 2),
            i % 3 == 0 ? QStringLiteral("day") : QStringLiteral("keep"), utc ? at : at.toLocal(), i };
    };
    const auto expectHolds = [&t](const HeldQuotaEvents& held, const QList<QuotaEvent>& expected, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(held.events(), expected);
        EXPECT_EQ(held.size(), expected.size());
        EXPECT_EQ(held.text(), generalForm(expected));
        for (const QuotaEvent& e : expected) {
            for (const std::chrono::microseconds edge : { -1us, 0us, 1us }) {
                const DateTime since = e.at + edge;
                std::int64_t sum = 0;
                std::optional<DateTime> oldest;
                for (const QuotaEvent& other : expected) {
                    if (other.accountId != e.accountId || other.ruleId != e.ruleId || other.at < since)
                        continue;
                    sum += other.count;
                    if (!oldest || other.at < *oldest)
                        oldest = other.at;
                }
                EXPECT_EQ(held.countSince(e.accountId, e.ruleId, since), sum);
                const std::optional<DateTime> found = held.oldestSince(e.accountId, e.ruleId, since);
                // The first stored of equal times, its zone as it was read.
                EXPECT_EQ(found, oldest);
                EXPECT_EQ(found.has_value() && found->isUtc(), oldest.has_value() && oldest->isUtc());
            }
        }
        EXPECT_EQ(held.countSince(QStringLiteral("nobody"), QStringLiteral("day"), t - 1000h), 0);
        EXPECT_EQ(held.oldestSince(QStringLiteral("a0"), QStringLiteral("nothing"), t - 1000h), std::nullopt);
    };

    QList<QuotaEvent> first { event(0, 30h), event(1, 30h), event(2, 25h, false), event(3, 24h), event(4, 24h, false),
        event(5, 2h), event(6, 24h - 1us), event(9, 24h + 1us) };
    const QByteArray text = writeQuotaText(first);
    HeldQuotaEvents held = readQuotaText(std::string_view(text.constData(), std::size_t(text.size())), {});
    // Read back, local times come back in UTC.
    for (QuotaEvent& e : first)
        e.at = e.at.toUtc();
    expectHolds(held, first, "read");

    const HeldQuotaEvents read = held;
    held.append({ event(7, 1h), event(8, 24h, false) });
    QList<QuotaEvent> now = first + QList<QuotaEvent> { event(7, 1h), event(8, 24h, false) };
    expectHolds(held, now, "appended");
    expectHolds(read, first, "the copy before the append");

    const HeldQuotaEvents appended = held;
    held.forget(windows, t);
    now.removeIf([&](const QuotaEvent& e) { return e.ruleId == u"day" && e.at < t - 24h; });
    expectHolds(held, now, "forgotten to the day");
    expectHolds(
        appended, first + QList<QuotaEvent> { event(7, 1h), event(8, 24h, false) }, "the copy before forgetting");

    const HeldQuotaEvents forgotten = held;
    held.leaveOut({ { QStringLiteral("keep"), t - 3h } });
    const QList<QuotaEvent> before = now;
    now.removeIf([&](const QuotaEvent& e) { return e.ruleId == u"keep" && e.at < t - 3h; });
    expectHolds(held, now, "cut");
    EXPECT_EQ(held.leftOut(), (QuotaCuts { { QStringLiteral("keep"), t - 3h } }));
    expectHolds(forgotten, before, "the copy before the cut");
    EXPECT_TRUE(forgotten.leftOut().isEmpty());

    held.append({ event(10, 0us) });
    expectHolds(held, now + QList<QuotaEvent> { event(10, 0us) }, "appended after the cut");
    expectHolds(forgotten, before, "the copy still");
}

} // namespace
} // namespace pelmora
