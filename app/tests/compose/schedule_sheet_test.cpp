/*
 * Pins down how a post's schedule time is chosen, checked, worded and written back, against
 * literal dates and against answers from a Node script. A fixture fixes the local zone to Berlin
 * and holds a clock that tests move by assigning to it; the sheet models built from it read that
 * clock when they are asked. Tests drive a model as a person would, by day, time, quick pick,
 * per-network time or random draw, then compare the moment, the labels and the confirmation. The
 * last ones check the rows and the posts built from the chosen times.
 */
#include "ui/compose/schedule_quick_picks.h"
#include "ui/compose/schedule_sheet.h"

#include "node_script.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_state.h"
#include "state/time_formatting.h"
#include "state_fakes.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pelmora {
namespace schedule_sheet_test {

using testing::makeAccount;
using testing::makePost;
using testing::makeTarget;

std::string text(const QString& s)
{
    // Comparing as std::string lets a failed check print readable UTF-8 text.
    return s.toStdString();
}

// V8 writes a plain space where CLDR (and so Qt's ICU) puts a narrow no-break space before the day period.
std::string asV8(QString s)
{
    // The string is taken by value because replace changes it in place; the caller's label keeps
    // its narrow space.
    return s.replace(QChar(0x202F), QLatin1Char(' ')).toStdString();
}

// Berlin's clock changes of 2026 and 2027: 02:00 to 03:00 is skipped on the last Sunday of March and
// repeated on the last Sunday of October.
class ScheduleSheetTest : public ::testing::Test {
protected:
    // Must stay declared before now: members are built in declaration order, and now is a local
    // time that has to be read in Berlin.
    const ScopedLocalZone berlin { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    // A Monday, at seven and a half minutes past the hour, so rounding up to a quarter has
    // something to do: 10:07:30 plus an hour is 11:07:30, which becomes 11:15.
    DateTime now = DateTime::local(2026, 3, 9, 10, 7, 30);

    ScheduleSheetEnvironment env()
    {
        // The lambda holds the fixture, not a copy of the time, so assigning to now also moves the
        // clock of a model that is already open. The fixture must therefore outlive the model.
        return ScheduleSheetEnvironment::system([this] { return now; });
    }
    // Without a current moment the model picks its own start from the clock. The composer flag
    // chooses between timing a post in the composer and rescheduling a saved one.
    ScheduleSheetModel sheet(std::optional<DateTime> current = std::nullopt, bool composer = true)
    {
        return ScheduleSheetModel(env(), current, composer);
    }

    // Runs the oracle over some cases, all in Berlin.
    static QList<Json> oracle(const Json& cases)
    {
        // All cases go to the script in one run. Callers match answers to cases by position, so
        // they check the count before they index.
        const Json out
            = pelmora::testing::runNodeScript(QStringLiteral(PELMORA_COMPOSE_TEST_DIR "/schedule_sheet_oracle.js"),
                Json { { "zone", "Europe/Berlin" }, { "cases", cases } });
        QList<Json> answers;
        for (const auto& answer : out)
            answers.append(answer);
        return answers;
    }
    static Json wallCase(int y, int m, int d, int h, int mi)
    {
        // A wall-clock reading with no offset, so the script itself has to say whether Berlin has
        // that reading once, twice or not at all on that day.
        return Json { { "kind", "wall" }, { "y", y }, { "m", m }, { "d", d }, { "h", h }, { "mi", mi } };
    }
    static DateTime localMs(std::int64_t ms) { return DateTime::fromMillisecondsSinceEpoch(ms, false); }
    static QString str(const Json& value) { return QString::fromStdString(value.get<std::string>()); }
};

// Quick picks -------------------------------------------------------------------------------------------------

TEST_F(ScheduleSheetTest, QuickPicksAreThoseOfTheOracle)
{
    // DateTime::local yields the first of two repeated readings, so the second 02:10 of 25 October
    // is reached by adding a real hour to the first.
    const DateTime nows[] = {
        DateTime::local(2026, 3, 9, 18, 54, 59), // a Monday: "This evening" is just offered
        DateTime::local(2026, 3, 9, 18, 55, 0), // ... and now it is not
        DateTime::local(2026, 3, 9, 19, 30), // the evening has passed
        DateTime::local(2026, 3, 10, 10, 7, 30), // "In 1 hour" rounds up to 11:15
        DateTime::local(2026, 3, 10, 10, 0, 0), // ... and stays at 11:00 on a quarter
        DateTime::local(2026, 3, 10, 10, 0, 0, 1), // a millisecond later it moves on
        DateTime::local(2026, 3, 15, 8, 0), // a Sunday: next Monday is tomorrow morning
        DateTime::local(2026, 1, 31, 12, 0), // the last day of a month
        DateTime::local(2026, 2, 28, 20, 0), // ... of February
        DateTime::local(2026, 12, 31, 23, 58), // ... and of the year, before midnight
        DateTime::local(2026, 3, 28, 12, 0), // tomorrow skips 02:00 to 03:00
        DateTime::local(2026, 3, 29, 1, 30), // an hour later is 03:30 summer time
        DateTime::local(2026, 10, 25, 1, 50), // an hour later is the first 02:50
        DateTime::local(2026, 10, 25, 2, 10) + std::chrono::hours(1), // the second 02:10
        DateTime::local(2026, 10, 24, 22, 0), // tomorrow is 25 hours long
    };
    Json cases = Json::array();
    // The moment travels as epoch milliseconds, which keeps the two 02:10 readings of October
    // apart; a wall-clock text would merge them.
    for (const DateTime& at : nows)
        cases.push_back(Json { { "kind", "picks" }, { "now", at.millisecondsSinceEpoch() } });
    const QList<Json> answers = oracle(cases);
    // Fatal on a mismatch, because the loop uses the same index for the answers and for nows.
    ASSERT_EQ(answers.size(), qsizetype(std::size(nows)));
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const QList<QuickPick> picks = scheduleQuickPicks(nows[i]);
        const Json& expected = answers[i];
        const std::string at = text(nows[i].toIso8601());
        // Also fatal: the number of picks varies with the time of day, and the inner loop indexes
        // both lists by p.
        ASSERT_EQ(picks.size(), qsizetype(expected.size())) << at;
        for (qsizetype p = 0; p < picks.size(); ++p) {
            const Json& e = expected[size_t(p)];
            EXPECT_EQ(text(picks[p].label), e["label"].get<std::string>()) << at;
            EXPECT_EQ(picks[p].moment, localMs(e["ms"].get<std::int64_t>())) << at << " " << text(picks[p].label);
            // Only this text goes through asV8, as it holds a formatted time whose day period is
            // spaced differently on the two sides.
            EXPECT_EQ(asV8(quickPickWhen(picks[p])), e["when"].get<std::string>()) << at;
        }
    }
}

TEST_F(ScheduleSheetTest, QuickPickEdgesNamedOutright)
{
    // Collects the labels in order, so comparing with the full list checks the sequence of the
    // picks as well as their presence.
    const auto labels = [](const QList<QuickPick>& picks) {
        QStringList out;
        for (const QuickPick& p : picks)
            out.append(p.label);
        return out;
    };
    // A label that is not offered gives an empty optional, which never equals a DateTime, so a
    // missing pick fails the comparison instead of being read.
    const auto pick = [](const QList<QuickPick>& picks, const QString& label) {
        for (const QuickPick& p : picks) {
            if (p.label == label)
                return std::optional<DateTime>(p.moment);
        }
        return std::optional<DateTime>();
    };
    const QStringList all
        = { kQuickPickInOneHour, kQuickPickThisEvening, kQuickPickTomorrowMorning, kQuickPickNextMonday };
    EXPECT_EQ(labels(scheduleQuickPicks(DateTime::local(2026, 3, 9, 18, 54, 59))), all);
    EXPECT_FALSE(labels(scheduleQuickPicks(DateTime::local(2026, 3, 9, 18, 55))).contains(kQuickPickThisEvening));

    // 10:07:30 plus an hour is 11:07:30 and rounds up to 11:15, while 10:00 plus an hour is
    // already on a quarter and stays at 11:00.
    EXPECT_EQ(pick(scheduleQuickPicks(DateTime::local(2026, 3, 9, 10, 7, 30)), kQuickPickInOneHour),
        DateTime::local(2026, 3, 9, 11, 15));
    EXPECT_EQ(pick(scheduleQuickPicks(DateTime::local(2026, 3, 9, 10, 0)), kQuickPickInOneHour),
        DateTime::local(2026, 3, 9, 11, 0));
    // Monday 9 March: a week ahead. Sunday 15 March: the next day, the same moment as tomorrow morning.
    EXPECT_EQ(pick(scheduleQuickPicks(DateTime::local(2026, 3, 9, 8, 0)), kQuickPickNextMonday),
        DateTime::local(2026, 3, 16, 9, 0));
    const QList<QuickPick> sunday = scheduleQuickPicks(DateTime::local(2026, 3, 15, 8, 0));
    EXPECT_EQ(pick(sunday, kQuickPickNextMonday), DateTime::local(2026, 3, 16, 9, 0));
    // Two missing picks would also compare equal here; the check before this one rules that out by
    // fixing next Monday to a real moment.
    EXPECT_EQ(pick(sunday, kQuickPickTomorrowMorning), pick(sunday, kQuickPickNextMonday));
    // The day after 30 April has to roll into the next month.
    EXPECT_EQ(pick(scheduleQuickPicks(DateTime::local(2026, 4, 30, 12, 0)), kQuickPickTomorrowMorning),
        DateTime::local(2026, 5, 1, 9, 0));
    // Compared without asV8, so the narrow no-break space before PM is itself part of what is
    // checked.
    EXPECT_EQ(
        text(quickPickWhen({ kQuickPickThisEvening, DateTime::local(2026, 3, 9, 19, 0) })), "Today, 7:00\u202fPM");
}

TEST_F(ScheduleSheetTest, RoundUpToQuarterOnTheLocalClock)
{
    struct Case {
        DateTime in;
        DateTime out;
    };
    // An exact quarter stays put, and the smallest step past it, one unit below a millisecond,
    // already moves to the next quarter. 23:50 shows the rounding carrying into the next day.
    const Case cases[] = {
        { DateTime::local(2026, 3, 9, 9, 0), DateTime::local(2026, 3, 9, 9, 0) },
        { DateTime::local(2026, 3, 9, 9, 0, 0, 0, 1), DateTime::local(2026, 3, 9, 9, 15) },
        { DateTime::local(2026, 3, 9, 9, 14, 59, 999), DateTime::local(2026, 3, 9, 9, 15) },
        { DateTime::local(2026, 3, 9, 23, 50), DateTime::local(2026, 3, 10, 0, 0) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundUpToQuarter(c.in), c.out) << text(c.in.toIso8601());
    // Where the offset is no whole number of quarter hours, the quarters are those of the local clock.
    const ScopedLocalZone monrovia(QTimeZone(-(44 * 60 + 30)));
    EXPECT_EQ(roundUpToQuarter(DateTime::local(2026, 3, 9, 9, 1)), DateTime::local(2026, 3, 9, 9, 15));
}

TEST_F(ScheduleSheetTest, QuickPickGridColumnsFollowTheWidth)
{
    struct Case {
        double width;
        int columns;
        double cell;
    };
    // Two columns up to and including 480, four above it, with a gap of 8 between cells. For 480
    // that is (480 - 8) / 2 = 236; for 480.5 it is (480.5 - 3 * 8) / 4 = 114.125.
    for (const Case& c :
        { Case { 480, 2, 236 }, Case { 480.5, 4, 114.125 }, Case { 600, 4, 144 }, Case { 300, 2, 146 } }) {
        const QuickPickGrid grid = QuickPickGrid::forWidth(c.width);
        EXPECT_EQ(grid.columns, c.columns) << c.width;
        EXPECT_DOUBLE_EQ(grid.cellWidth, c.cell) << c.width;
    }
}

// Opening, moments and the calendar -------------------------------------------------------------------------

TEST_F(ScheduleSheetTest, OpensAnHourAheadRoundedUpOrOnTheCurrentMoment)
{
    EXPECT_EQ(sheet().picked(), DateTime::local(2026, 3, 9, 11, 15));
    now = DateTime::local(2026, 3, 9, 10, 0);
    // Each sheet() call builds a new model, so this one starts from the clock just set: 11:00 is
    // on a quarter and is not moved.
    EXPECT_EQ(sheet().picked(), DateTime::local(2026, 3, 9, 11, 0));
    EXPECT_FALSE(sheet().offersRemoveSchedule());

    // The current moment keeps its seconds until a day or a time is chosen.
    const DateTime current = DateTime::local(2026, 3, 12, 14, 20, 42);
    ScheduleSheetModel model = sheet(current);
    EXPECT_TRUE(model.offersRemoveSchedule());
    EXPECT_EQ(model.picked(), current);
    EXPECT_EQ(model.day(), QDate(2026, 3, 12));
    EXPECT_EQ(model.hour(), 14);
    // Choosing the same hour and minute still drops the 42 seconds, since a chosen time is
    // composed from whole minutes.
    model.chooseTime(14, 20);
    EXPECT_EQ(model.picked(), DateTime::local(2026, 3, 12, 14, 20));
    model.chooseDay(QDate(2026, 3, 13));
    EXPECT_EQ(model.picked(), DateTime::local(2026, 3, 13, 14, 20));

    // A quick pick shows as chosen until the composed moment differs from it, and again when it is equal.
    const QuickPick evening { kQuickPickThisEvening, DateTime::local(2026, 3, 9, 19, 0) };
    model.choosePick(evening);
    EXPECT_TRUE(model.isPicked(evening));
    // The time 19:00 comes from the pick and is kept while the day changes. Going to the 10th and
    // back to the 9th composes the same moment again, so what counts is equality of moments, not
    // the last tap.
    model.chooseDay(QDate(2026, 3, 10));
    EXPECT_FALSE(model.isPicked(evening));
    model.chooseDay(QDate(2026, 3, 9));
    EXPECT_TRUE(model.isPicked(evening));
}

TEST_F(ScheduleSheetTest, CalendarOffersYesterdayWhichCannotBeConfirmed)
{
    ScheduleSheetModel model = sheet();
    const DateTime tomorrow = DateTime::local(2026, 3, 10);
    // The first day is the earlier of the given day and 24 hours before now, so a moment that lies
    // further back still falls inside the calendar's range. With now at 9 March 10:07:30, the 10th
    // gives 8 March 10:07:30, while 1 January 2025 is returned as it is.
    EXPECT_EQ(model.firstDay(tomorrow), now - std::chrono::hours(24));
    EXPECT_EQ(model.firstDay(DateTime::local(2025, 1, 1)), DateTime::local(2025, 1, 1));
    // The mirror of the first day: the later of the given day and 365 days from now, so a post
    // already set for 2028 stays within range.
    EXPECT_EQ(model.lastDay(tomorrow), now + std::chrono::hours(24 * 365));
    EXPECT_EQ(model.lastDay(DateTime::local(2028, 1, 1)), DateTime::local(2028, 1, 1));

    // The sheet opened at 11:15 on the 9th, so this composes 11:15 on the 8th. Yesterday can be
    // chosen in the calendar, and it is the time check that blocks the confirm.
    model.chooseDay(QDate(2026, 3, 8));
    EXPECT_FALSE(model.confirmEnabled({}, false));
    EXPECT_EQ(text(model.confirmLabel({}, false, false)), "Pick a future time");
}

// The 60 s check ---------------------------------------------------------------------------------------------

TEST_F(ScheduleSheetTest, TooCloseUnderSixtySeconds)
{
    struct Case {
        std::chrono::milliseconds ahead;
        bool accepted;
    };
    using std::chrono::milliseconds;
    // The limit is inclusive: 59999 ms ahead is refused and 60000 ms is accepted.
    const Case cases[]
        = { { milliseconds(-86400000), false }, { milliseconds(0), false }, { milliseconds(59000), false },
              { milliseconds(59999), false }, { milliseconds(60000), true }, { milliseconds(61000), true } };
    for (const Case& c : cases) {
        const DateTime at = now + c.ahead;
        EXPECT_EQ(scheduleTimeAccepted(at, now), c.accepted) << c.ahead.count();
        // Works because a model opened on a moment keeps it to the millisecond. At 60 s ahead the
        // moment is 10:08:30; cut to 10:08 it would be only 30 s ahead and wrongly refused.
        ScheduleSheetModel model = sheet(at);
        EXPECT_EQ(model.tooClose({}, false), !c.accepted) << c.ahead.count();
        EXPECT_EQ(model.confirmEnabled({}, false), c.accepted) << c.ahead.count();
        EXPECT_EQ(text(model.confirmLabel({}, false, false)),
            c.accepted ? text(QStringLiteral("Set time: ") + skeletonLabel(at, QStringLiteral("MMMEd"))
                + QStringLiteral(" ") + skeletonLabel(at, QStringLiteral("jm")))
                       : "Pick a future time");
        // In per-network mode the wording is plural even for a single row. Account a has no time
        // of its own here, so it follows the sheet's moment and crosses the limit together with
        // it.
        EXPECT_EQ(text(model.confirmLabel({ QStringLiteral("a") }, true, false)),
            c.accepted ? "Set times" : "Pick future times");
        EXPECT_EQ(text(model.confirmLabel({}, false, true)), c.accepted ? "Set time" : "Pick a future time");
    }
}

// For the composer the sheet only picks the time (the post button schedules); a saved post is rescheduled
// as the sheet closes, so there the button schedules.
TEST_F(ScheduleSheetTest, ConfirmLabelSaysWhatTheButtonDoes)
{
    const DateTime at = DateTime::local(2026, 3, 9, 21, 5);
    const QString moment
        = skeletonLabel(at, QStringLiteral("MMMEd")) + QStringLiteral(" ") + skeletonLabel(at, QStringLiteral("jm"));
    struct Case {
        bool composer;
        bool compact;
        QString expected;
    };
    // The two flags act independently: composer chooses the verb, and compact drops the moment but
    // keeps the verb.
    const Case cases[]
        = { { true, false, QStringLiteral("Set time: ") + moment }, { true, true, QStringLiteral("Set time") },
              { false, false, QStringLiteral("Schedule for ") + moment }, { false, true, QStringLiteral("Schedule") } };
    for (const Case& c : cases) {
        const ScheduleSheetModel model = sheet(at, c.composer);
        EXPECT_EQ(text(model.confirmLabel({}, false, c.compact)), text(c.expected)) << c.composer << c.compact;
    }
    // The plural label names no moment, as each row may have a different one.
    EXPECT_EQ(
        text(sheet(at, true).confirmLabel({ QStringLiteral("a"), QStringLiteral("b") }, true, false)), "Set times");
}

TEST_F(ScheduleSheetTest, ConfirmLabelNamesTheMomentAsIntlDoes)
{
    const DateTime at = DateTime::local(2026, 3, 9, 21, 5);
    // Day and time are formatted by separate calls and joined with a plain space, as the label
    // does. One Intl call with all the options would put its own separator between them.
    const QList<Json> answers = oracle(
        Json::array({ Json { { "kind", "format" }, { "ms", at.millisecondsSinceEpoch() }, { "locale", "en-US" },
                          { "options", { { "weekday", "short" }, { "month", "short" }, { "day", "numeric" } } } },
            Json { { "kind", "format" }, { "ms", at.millisecondsSinceEpoch() }, { "locale", "en-US" },
                { "options", { { "hour", "numeric" }, { "minute", "2-digit" } } } } }));
    ASSERT_EQ(answers.size(), 2);
    const std::string moment = answers[0]["text"].get<std::string>() + " " + answers[1]["text"].get<std::string>();
    EXPECT_EQ(asV8(sheet(at, false).confirmLabel({}, false, false)), "Schedule for " + moment);
    EXPECT_EQ(asV8(sheet(at).confirmLabel({}, false, false)), "Set time: " + moment);
}

TEST_F(ScheduleSheetTest, ConfirmThatFindsTheTimeTooCloseStaysOpenAndSaysWhy)
{
    QStringList lines;
    // The logger's sink writes into lines, which must be declared before the model and outlive it.
    ScheduleSheetModel model(env(), now + std::chrono::seconds(90), true,
        Logger(QStringLiteral("schedule"),
            [&](const LogRecord& r) { lines.append(r.name + QStringLiteral(": ") + r.message); }));
    // The moment was 10:09:00, 90 s ahead. With the clock at 10:08:01 only 59 s remain, so a time
    // that was fine on opening is refused on confirm; the check has to run again at that point.
    now = now + std::chrono::seconds(31); // the sheet was left open
    const ScheduleConfirmation refused = model.confirm({}, false);
    EXPECT_TRUE(refused.refused);
    EXPECT_FALSE(refused.moment);
    EXPECT_TRUE(model.tooCloseFlag());
    EXPECT_EQ(lines, QStringList { QStringLiteral("schedule: schedule refused: the time is under 60 s ahead") });
    // Choosing a new time clears the flag, so the warning does not linger over a moment that has
    // not been refused.
    model.chooseTime(12, 0);
    EXPECT_FALSE(model.tooCloseFlag());
    const ScheduleConfirmation done = model.confirm({}, false);
    EXPECT_FALSE(done.refused);
    EXPECT_EQ(done.moment, DateTime::local(2026, 3, 9, 12, 0));
    // The flag says whether per-network times are to be written at all. Set together with an empty
    // targetSchedules it means remove them; unset, as for the saved post below, it means leave
    // them alone.
    EXPECT_TRUE(done.writesTargetSchedules) << "the composer's per-network times are removed";
    EXPECT_FALSE(done.targetSchedules);

    ScheduleSheetModel saved = sheet(DateTime::local(2026, 3, 9, 12, 0), false);
    const ScheduleConfirmation savedDone = saved.confirm({ QStringLiteral("a") }, false);
    EXPECT_EQ(savedDone.moment, DateTime::local(2026, 3, 9, 12, 0));
    EXPECT_FALSE(savedDone.writesTargetSchedules);
}

// Clock changes ----------------------------------------------------------------------------------------------

TEST_F(ScheduleSheetTest, SkippedAndRepeatedHoursAreNamedAsTheOracleFindsThem)
{
    struct Wall {
        int y, m, d, h, mi;
    };
    // Each change is probed just before, at the first and last minute inside, and just after. The
    // July and January entries show that 02:30 is ordinary on other days.
    const Wall walls[] = {
        { 2026, 3, 29, 1, 59 },
        { 2026, 3, 29, 2, 0 },
        { 2026, 3, 29, 2, 30 },
        { 2026, 3, 29, 2, 59 },
        { 2026, 3, 29, 3, 0 },
        { 2026, 10, 25, 1, 59 },
        { 2026, 10, 25, 2, 0 },
        { 2026, 10, 25, 2, 30 },
        { 2026, 10, 25, 2, 59 },
        { 2026, 10, 25, 3, 0 },
        { 2027, 3, 28, 2, 15 },
        { 2027, 10, 31, 2, 45 },
        { 2026, 7, 1, 2, 30 },
        { 2026, 1, 15, 2, 30 },
    };
    Json cases = Json::array();
    for (const Wall& w : walls)
        cases.push_back(wallCase(w.y, w.m, w.d, w.h, w.mi));
    const QList<Json> answers = oracle(cases);
    ASSERT_EQ(answers.size(), qsizetype(std::size(walls)));
    // The first flag asks for exact times instead of relative ones, the second for the 24-hour
    // clock.
    const TimeFormatting h24 { false, true };
    int skipped = 0;
    int repeated = 0;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const Wall& w = walls[i];
        const Json& a = answers[i];
        const std::string label = std::to_string(w.y) + "-" + std::to_string(w.m) + "-" + std::to_string(w.d) + " "
            + std::to_string(w.h) + ":" + std::to_string(w.mi);
        ScheduleSheetModel model = sheet();
        // Day and time are set separately, as in the sheet, so the model has to resolve the wall
        // time itself and not receive a finished moment.
        model.chooseDay(QDate(w.y, w.m, w.d));
        model.chooseTime(w.h, w.mi);
        const DateTime made = localMs(a["made"].get<std::int64_t>());
        EXPECT_EQ(model.picked(), made) << label;

        // The number of instants classifies the wall time: none means skipped, one is ordinary,
        // two means repeated.
        const std::vector<std::int64_t> instants = a["instants"].get<std::vector<std::int64_t>>();
        const std::optional<QString> words = model.skippedTimeWords(h24);
        if (instants.empty()) {
            ++skipped;
            // Pads both numbers to two digits, so 2 and 0 become 02:00 as the 24-hour clock writes
            // them.
            const QString chosen
                = QStringLiteral("%1:%2").arg(w.h, 2, 10, QLatin1Char('0')).arg(w.mi, 2, 10, QLatin1Char('0'));
            // The placeholder turns missing words into a readable mismatch, where reading an empty
            // optional would be undefined.
            EXPECT_EQ(text(words.value_or(QStringLiteral("<none>"))),
                text(chosen + QStringLiteral(" does not exist on ") + str(a["day"])
                    + QStringLiteral(": the clocks skip it. This post goes at ") + str(a["clock"])
                    + QStringLiteral(".")))
                << label;
            // The zone named is that of the moment really used. A skipped 02:30 becomes 03:30,
            // which is already summer time.
            EXPECT_EQ(text(model.zoneWords(model.picked())), text(QStringLiteral("Time zone: ") + str(a["madeName"])));
        } else {
            EXPECT_FALSE(words) << label;
        }
        if (instants.size() == 2) {
            ++repeated;
            // Both occurrences are named, each with its own zone; the sheet opened on either keeps it.
            for (size_t k = 0; k < 2; ++k) {
                const DateTime at = localMs(instants[k]);
                // Opened directly on the instant, because a day and a time alone cannot say which
                // of the two is meant. For 02:30 on 25 October the first is in CEST and the
                // second, an hour later, in CET.
                ScheduleSheetModel exact = sheet(at);
                EXPECT_EQ(exact.picked(), at);
                EXPECT_FALSE(exact.skippedTimeWords(h24)) << label;
                EXPECT_TRUE(exact.happensTwice(at));
                EXPECT_EQ(text(exact.zoneWords(at)),
                    text(QStringLiteral("This time happens twice that day. This is the one in ") + str(a["names"][k])
                        + QStringLiteral(".")))
                    << label;
            }
        } else if (instants.size() == 1) {
            EXPECT_EQ(text(model.zoneWords(model.picked())), text(QStringLiteral("Time zone: ") + str(a["names"][0])))
                << label;
        }
    }
    // The branches above depend on the script's answers, so without these counts an answer that
    // called every time ordinary would leave the skipped and repeated wording untested. Of the 14
    // entries, 4 are skipped, 4 repeated and 6 ordinary.
    EXPECT_EQ(skipped, 4) << "02:00, 02:30, 02:59 of 2026 and 02:15 of 2027 are skipped, and 03:00 is not";
    EXPECT_EQ(repeated, 4) << "02:00, 02:30, 02:59 of 2026 and 02:45 of 2027 repeat, and 01:59 and 03:00 do not";
}

TEST_F(ScheduleSheetTest, SkippedTimeWordsInTheTwelveHourClockAndUtcZoneName)
{
    ScheduleSheetModel model = sheet();
    model.chooseDay(QDate(2026, 3, 29));
    model.chooseTime(2, 30);
    // The skipped reading moves forward by the length of the gap, an hour, so the minutes stay:
    // 2:30 becomes 3:30.
    EXPECT_EQ(text(model.skippedTimeWords(TimeFormatting { false, false }).value_or(QString())),
        "2:30 AM does not exist on Mar 29: the clocks skip it. This post goes at 3:30 AM.");
    // A UTC moment is named by its own zone, not by Berlin's, although Berlin is the local zone
    // here.
    EXPECT_EQ(text(model.zoneWords(DateTime::utc(2026, 7, 1, 10, 0))), "Time zone: UTC");
}

// Per-network times ------------------------------------------------------------------------------------------

TEST_F(ScheduleSheetTest, EachTargetSwitchIsOfferedInComposerModeWithTwoRows)
{
    // The argument is the number of rows. One row has nothing to tell apart, and a saved post is
    // not offered the switch even with three.
    EXPECT_FALSE(sheet().offersEachTarget(1));
    EXPECT_TRUE(sheet().offersEachTarget(2));
    EXPECT_FALSE(sheet(std::nullopt, false).offersEachTarget(3));
    ScheduleSheetModel model = sheet();
    // The switch is remembered from the composer, but the mode needs both the switch and at least
    // two rows. With one row the switch stays on without effect.
    model.startFromComposer(true, {});
    EXPECT_TRUE(model.eachTargetSwitch());
    EXPECT_FALSE(model.eachTargetMode(1));
    EXPECT_TRUE(model.eachTargetMode(2));
}

TEST_F(ScheduleSheetTest, SwitchingOnGivesEveryNetworkTheTimeAndOffMovesToTheEarliest)
{
    const QStringList rows = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    ScheduleSheetModel model = sheet(DateTime::local(2026, 3, 12, 9, 0));
    PostTarget own = makeTarget(QStringLiteral("c"), TargetStatus::pending);
    // Only c has a time of its own, so after the start a and b still have to be filled from the
    // sheet's moment.
    own.overrides.edit().scheduledAt = DateTime::local(2026, 3, 14, 8, 0);
    model.startFromComposer(false, { makeTarget(QStringLiteral("a"), TargetStatus::pending), own });
    EXPECT_EQ(model.timeOf(QStringLiteral("c")), DateTime::local(2026, 3, 14, 8, 0));

    // Fills in the rows that have no time yet: a and b take 12 March 09:00, and c keeps the 14th.
    model.setEachTarget(true, rows);
    EXPECT_EQ(model.timeOf(QStringLiteral("a")), DateTime::local(2026, 3, 12, 9, 0));
    EXPECT_EQ(model.timeOf(QStringLiteral("b")), DateTime::local(2026, 3, 12, 9, 0));
    EXPECT_EQ(model.timeOf(QStringLiteral("c")), DateTime::local(2026, 3, 14, 8, 0)) << "its own time stays";

    EXPECT_EQ(model.targetPickStart(QStringLiteral("b")), DateTime::local(2026, 3, 12, 9, 0));
    model.setTargetTime(QStringLiteral("b"), QDate(2026, 3, 11), 7, 45);
    // Switching off needs one moment for all, and the earliest wins: of 12 March 09:00, 11 March
    // 07:45 and 14 March 08:00 it is b's.
    model.setEachTarget(false, rows);
    EXPECT_EQ(model.picked(), DateTime::local(2026, 3, 11, 7, 45));
    EXPECT_EQ(model.targetTimes().size(), 3) << "the per-network times stay as they are";
}

TEST_F(ScheduleSheetTest, ConfirmPerNetworkWritesEveryRowAndAnswersTheEarliestUnfinished)
{
    const QStringList rows = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("done") };
    ScheduleSheetModel model = sheet(DateTime::local(2026, 3, 12, 9, 0));
    PostTarget published = makeTarget(QStringLiteral("done"), TargetStatus::published);
    published.overrides.edit().scheduledAt = DateTime::local(2026, 3, 1, 9, 0); // long past, and done
    model.startFromComposer(true, { published });
    // Published, handed-off and skipped targets count as finished. A failed one does not, so a
    // still takes part in the time check and in the earliest moment.
    model.setFinishedAccounts(finishedScheduleAccounts(makePost(QStringLiteral("p"), PostStatus::scheduled,
        { makeTarget(QStringLiteral("a"), TargetStatus::failed), published,
            makeTarget(QStringLiteral("x"), TargetStatus::handedOff),
            makeTarget(QStringLiteral("y"), TargetStatus::skipped) })
                                                           .get()));
    EXPECT_EQ(
        model.finishedAccounts(), (QSet<QString> { QStringLiteral("done"), QStringLiteral("x"), QStringLiteral("y") }));
    model.setEachTarget(true, rows);
    model.setTargetTime(QStringLiteral("b"), QDate(2026, 3, 10), 18, 0);

    EXPECT_FALSE(model.tooClose(rows, true)) << "a finished account's past time does not count";
    // Being finished only exempts a row from the confirm check; the row's own time is still
    // reported as past.
    EXPECT_TRUE(model.targetTimeInPast(QStringLiteral("done")));
    const ScheduleConfirmation done = model.confirm(rows, true);
    ASSERT_FALSE(done.refused);
    // The 1 March of the finished account is earlier but ignored. Between a on the 12th and b on
    // the 10th at 18:00, b decides.
    EXPECT_EQ(done.moment, DateTime::local(2026, 3, 10, 18, 0));
    ASSERT_TRUE(done.targetSchedules);
    // All rows are written, the finished one included with its old time, so confirming loses no
    // stored time.
    EXPECT_EQ(done.targetSchedules->size(), 3);
    EXPECT_EQ(*done.targetSchedules->find(QStringLiteral("done")), DateTime::local(2026, 3, 1, 9, 0));
    EXPECT_EQ(*done.targetSchedules->find(QStringLiteral("a")), DateTime::local(2026, 3, 12, 9, 0));

    // A network time in the past refuses the confirm; with every account finished the earliest of all answers.
    model.setTargetTime(QStringLiteral("a"), QDate(2026, 3, 9), 10, 8);
    EXPECT_TRUE(model.tooClose(rows, true));
    EXPECT_EQ(text(model.confirmLabel(rows, true, false)), "Pick future times");
    EXPECT_TRUE(model.confirm(rows, true).refused);
    // With no unfinished row left there is nothing to hold to the limit, so the confirm goes
    // through although its earliest time, 1 March, is long past.
    model.setFinishedAccounts({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("done") });
    EXPECT_EQ(model.confirm(rows, true).moment, DateTime::local(2026, 3, 1, 9, 0));
}

TEST_F(ScheduleSheetTest, NetworkTimeLabelNamesTheZoneOfARepeatedHour)
{
    const TimeFormatting exact { true, true };
    // The added hour reaches the second 02:30 of that night, the one in CET; the local reading
    // alone gives the first.
    ScheduleSheetModel model = sheet(DateTime::local(2026, 10, 25, 2, 30) + std::chrono::hours(1));
    model.setEachTarget(true, { QStringLiteral("a"), QStringLiteral("b") });
    model.setTargetTime(QStringLiteral("b"), QDate(2026, 10, 26), 9, 0);
    // Row a carries the zone because its reading occurs twice; 09:00 on the 26th is unique, so row
    // b's label has none.
    EXPECT_EQ(text(model.targetTimeLabel(QStringLiteral("a"), exact)),
        text(exact.exactTime(model.timeOf(QStringLiteral("a"))) + QStringLiteral(" (CET)")));
    EXPECT_EQ(text(model.targetTimeLabel(QStringLiteral("b"), exact)),
        text(exact.exactTime(DateTime::local(2026, 10, 26, 9, 0))));
    EXPECT_EQ(
        model.eachTargetZoneWords({ QStringLiteral("a"), QStringLiteral("b") }), QStringLiteral("Time zone: CET"));
    // Row a now lies before the clock change and row b after it, so the two differ in zone, and
    // the words follow a.
    model.setTargetTime(QStringLiteral("a"), QDate(2026, 10, 24), 9, 0);
    EXPECT_EQ(
        model.eachTargetZoneWords({ QStringLiteral("a"), QStringLiteral("b") }), QStringLiteral("Time zone: CEST"));
    // Without rows there is no time whose zone could be named.
    EXPECT_FALSE(model.eachTargetZoneWords({}));
    const TimeFormatting relative { false, true };
    EXPECT_EQ(text(model.targetTimeLabel(QStringLiteral("b"), relative)),
        text(dayLabel(DateTime::local(2026, 10, 26, 9, 0), now, true, true)));
}

TEST_F(ScheduleSheetTest, RandomDrawsDecideTheMomentOfUnfinishedAccounts)
{
    const QStringList rows = { QStringLiteral("a"), QStringLiteral("b") };
    ScheduleSheetModel model = sheet(DateTime::local(2026, 3, 12, 9, 0));
    model.setFinishedAccounts({ QStringLiteral("b") });
    model.setRandomMode(true);
    // In random mode the sheet's own moment, though valid, does not count until something has been
    // drawn.
    EXPECT_FALSE(model.confirmEnabled(rows, false)) << "nothing drawn yet";
    // The first value is the moment for the post as a whole, the map the time for each drawn
    // account. Account b is finished and has no entry, so it falls back to the sheet's 12 March
    // 09:00.
    model.setDraw(
        DateTime::local(2026, 3, 13, 10, 17), { { QStringLiteral("a"), DateTime::local(2026, 3, 13, 10, 17) } });
    EXPECT_EQ(model.when(), DateTime::local(2026, 3, 13, 10, 17));
    EXPECT_EQ(model.timeOf(QStringLiteral("a")), DateTime::local(2026, 3, 13, 10, 17));
    EXPECT_EQ(model.timeOf(QStringLiteral("b")), DateTime::local(2026, 3, 12, 9, 0)) << "finished keeps its time";
    EXPECT_TRUE(model.confirmEnabled(rows, false));
    // A draw is held to the same 60 s limit; at 30 s ahead the label asks for another draw, since
    // there is no time to pick by hand.
    model.setDraw(now + std::chrono::seconds(30), {});
    EXPECT_EQ(text(model.confirmLabel(rows, false, false)), "Try another first");
    // Drawing leaves the picked moment alone, so switching random mode off brings back 12 March
    // 09:00.
    model.setRandomMode(false);
    EXPECT_EQ(model.when(), DateTime::local(2026, 3, 12, 9, 0));
}

// Rows -------------------------------------------------------------------------------------------------------

TEST_F(ScheduleSheetTest, RowsOfTheComposerAndOfASavedPost)
{
    TargetPreview first;
    first.account = makeAccount(QStringLiteral("a"), QStringLiteral("mastodon"));
    first.descriptor.name = QStringLiteral("Mastodon");
    TargetPreview second;
    second.account = makeAccount(QStringLiteral("b"), QStringLiteral("bluesky"));
    second.descriptor.name = QStringLiteral("Bluesky");
    const QList<ScheduleRow> composer = composerScheduleRows({ first, second });
    ASSERT_EQ(composer.size(), 2);
    EXPECT_EQ(composer[0].account.id, QStringLiteral("a"));
    EXPECT_EQ(composer[1].label, QStringLiteral("Bluesky"));

    // The targets deliberately stand in another order than a, b, with the two that cannot be shown
    // between them.
    const PostPtr post = makePost(QStringLiteral("p"), PostStatus::scheduled,
        { makeTarget(QStringLiteral("b"), TargetStatus::pending),
            makeTarget(QStringLiteral("gone"), TargetStatus::pending),
            makeTarget(QStringLiteral("noadapter"), TargetStatus::pending),
            makeTarget(QStringLiteral("a"), TargetStatus::pending) });
    // A target becomes a row only if both lookups succeed: gone has no account and noadapter has
    // no label, so four targets give two rows. Those left keep the order of the targets, b before
    // a.
    const QList<ScheduleRow> saved = savedPostScheduleRows(
        *post,
        [](const QString& id) -> std::optional<ConnectedAccount> {
            if (id == QStringLiteral("gone"))
                return std::nullopt;
            return makeAccount(id, id == QStringLiteral("noadapter") ? QStringLiteral("unknown") : QStringLiteral("m"));
        },
        [](const ConnectedAccount& account) -> std::optional<QString> {
            if (account.platformId == QStringLiteral("unknown"))
                return std::nullopt;
            return QStringLiteral("Net ") + account.id;
        });
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].label, QStringLiteral("Net b"));
    EXPECT_EQ(saved[1].account.id, QStringLiteral("a"));
    // A null post is accepted and has no finished accounts.
    EXPECT_TRUE(finishedScheduleAccounts(nullptr).isEmpty());
}

// The post at these times -------------------------------------------------------------------------------------

TEST_F(ScheduleSheetTest, ComposerPostAtTheseTimesCarriesEachNetworksTimeAndTheFinishedOutcomes)
{
    ComposerState state;
    state.text = QStringLiteral("Hello");
    state.selected = { QStringLiteral("a"), QStringLiteral("b") };
    PostOverrides own;
    own.text = QStringLiteral("Hello a");
    own.scheduledAt = DateTime::local(2026, 3, 14, 8, 0);
    state.overrides.insert(QStringLiteral("a"), own);
    // The outcome of b exists only in the edited post; the composer state knows the text and the
    // selection but not what was already published.
    PostTarget published = makeTarget(QStringLiteral("b"), TargetStatus::published);
    published.attempts = 2;
    published.handoffNote = QStringLiteral("note");
    const PostPtr edited = makePost(QStringLiteral("p"), PostStatus::scheduled, { published });

    ScheduleSheetModel model = sheet(DateTime::local(2026, 3, 12, 9, 0));
    // Started without targets, so the model has not seen the 14 March override of a and will give
    // a the sheet's moment.
    model.startFromComposer(true, {});
    model.setEachTarget(true, state.selected);
    const Post each = model.composerPostAtTheseTimes(state, edited.get(), true);
    EXPECT_EQ(each.id, QStringLiteral("preview"));
    EXPECT_EQ(each.status, PostStatus::scheduled);
    EXPECT_EQ(each.scheduledAt, DateTime::local(2026, 3, 12, 9, 0));
    ASSERT_EQ(each.targets.size(), 2);
    // The sheet's time replaces the 14 March stored in the override; only the time is overwritten.
    EXPECT_EQ(each.targets[0].overrides->scheduledAt, DateTime::local(2026, 3, 12, 9, 0));
    EXPECT_EQ(each.targets[0].overrides->text, QStringLiteral("Hello a")) << "the other overrides are kept";
    EXPECT_EQ(each.targets[1].status, TargetStatus::published);
    EXPECT_EQ(each.targets[1].attempts, 2);
    EXPECT_EQ(each.targets[1].handoffNote, QStringLiteral("note"));

    state.editingPostId = QStringLiteral("p");
    // Without per-network mode the stored time is removed from the override, so a follows the
    // post's moment. With no edited post, b has no outcome to carry over and is pending.
    const Post same = model.composerPostAtTheseTimes(state, nullptr, false);
    EXPECT_EQ(same.id, QStringLiteral("p"));
    EXPECT_FALSE(same.targets[0].overrides->scheduledAt);
    EXPECT_EQ(same.targets[1].status, TargetStatus::pending);
}

TEST_F(ScheduleSheetTest, SavedPostAtTheseTimesReleasesWhatTheNetworkHeld)
{
    // The network already holds this post for the 12th, so moving it to the 13th must not leave
    // that hold looking current.
    PostTarget held = makeTarget(QStringLiteral("a"), TargetStatus::heldByPlatform,
        PublishResult::scheduled(QStringLiteral("remote-1"), DateTime::local(2026, 3, 12, 9, 0)));
    held.attempts = 1;
    const PostPtr post = makePost(QStringLiteral("p"), PostStatus::scheduled,
        { held, makeTarget(QStringLiteral("b"), TargetStatus::published) }, DateTime::local(2026, 3, 12, 9, 0));
    ScheduleSheetModel model = sheet(DateTime::local(2026, 3, 13, 10, 0), false);
    const Post moved = model.savedPostAtTheseTimes(*post);
    EXPECT_EQ(moved.scheduledAt, DateTime::local(2026, 3, 13, 10, 0));
    // The target goes back to pending and loses its result, which described the old time. The
    // attempt count stays, and a target already published is not touched.
    EXPECT_EQ(moved.targets[0].status, TargetStatus::pending);
    EXPECT_FALSE(moved.targets[0].result);
    EXPECT_EQ(moved.targets[0].attempts, 1);
    EXPECT_EQ(moved.targets[1].status, TargetStatus::published);
}

} // namespace schedule_sheet_test
} // namespace pelmora
