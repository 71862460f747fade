/*
 * Tests the random schedule panel together with the sheet model that holds what it draws. The
 * panel turns a preset or custom range into a span of whole minutes, draws from it with the
 * model's random source, and stores one moment, or one time per network, in the model. A steered
 * random source, a clock the tests set by hand and a fixed Berlin time zone make each draw
 * predictable, and captured log lines show when a draw took place. The range wording is compared
 * with what Node's Intl gives for the same instants.
 */
#include "ui/compose/random_schedule_panel.h"
#include "ui/compose/schedule_sheet.h"

#include "node_script.h"
#include "state/time_formatting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace pelmora {
namespace random_schedule_panel_test {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const QString A1 = QStringLiteral("a1");
const QString A2 = QStringLiteral("a2");
const QString A3 = QStringLiteral("a3");
const QString Done = QStringLiteral("done");

// Compared as std::string so that a failing check prints readable text.
std::string txt(const QString& s)
{
    return s.toStdString();
}

// V8 writes a plain space where ICU puts a narrow no-break space before the day period.
std::string likeV8(QString s)
{
    return s.replace(QChar(0x202F), QLatin1Char(' ')).toStdString();
}

std::int64_t msOf(DateTime at)
{
    return at.millisecondsSinceEpoch();
}

// A random source the test steers: it answers the queued fractions of each bound in turn (0 is the
// lowest draw, 1 the highest), then the middle; every bound it was asked for is kept.
struct SteeredRandom {
    std::deque<double> fractions;
    QList<std::uint64_t> bounds;

    // The returned function points back to this struct, so the struct must outlive any model that
    // draws from it.
    SecureRandom source()
    {
        return [this](std::uint64_t bound) -> std::uint64_t {
            bounds.append(bound);
            double f = 0.5;
            if (!fractions.empty()) {
                f = fractions.front();
                fractions.pop_front();
            }
            // A source must answer below its bound. The fraction 1 gives the bound itself and is
            // pulled back by one, so with a bound of 10065 the fraction 0.5 answers 5032 and 1
            // answers 10064.
            const auto r = static_cast<std::uint64_t>(f * double(bound));
            return r >= bound ? bound - 1 : r;
        };
    }
};

class RandomSchedulePanelTest : public ::testing::Test {
protected:
    // Comes before the clock member because members are initialised in order: local times in the
    // tests are meant as Berlin times.
    const ScopedLocalZone berlin { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    // The half minute makes rounding visible: 15 minutes on is 10:22:30, so the first whole minute
    // is 10:23.
    DateTime now = DateTime::local(2026, 3, 9, 10, 7, 30);
    SteeredRandom random;
    QStringList lines;
    TimeFormatting h24 { false, true };

    // The clock callback reads the fixture's time whenever it is called, so a test can let time
    // pass by assigning to it while a sheet is open. Log records are kept as "name: message".
    std::unique_ptr<ScheduleSheetModel> sheet()
    {
        ScheduleSheetEnvironment env = ScheduleSheetEnvironment::system([this] { return now; });
        env.random = random.source();
        auto model = std::make_unique<ScheduleSheetModel>(env, std::nullopt, true,
            Logger(QStringLiteral("schedule"),
                [this](const LogRecord& r) { lines.append(r.name + QStringLiteral(": ") + r.message); }));
        return model;
    }
    // Hands all the cases to the Node script in one run, with Berlin as the zone; the answers are
    // read back by position.
    static Json oracle(const Json& cases)
    {
        return pelmora::testing::runNodeScript(QStringLiteral(PELMORA_COMPOSE_TEST_DIR "/schedule_sheet_oracle.js"),
            Json { { "zone", "Europe/Berlin" }, { "cases", cases } });
    }
    // The first instant a draw may give: now + 15 minutes, rounded up to the whole minute.
    std::int64_t earliestMs() const
    {
        // Adding 59999 before the division rounds up, yet leaves an exact minute alone:
        // 10:15:00.000 stays, and 10:15:00.001 becomes 10:16.
        const std::int64_t lead = msOf(now + minutes(15));
        return (lead + 59999) / 60000 * 60000;
    }
};

// The range runs from 10:23 on the 9th to 10:07 on the 16th, the last whole minute before the span
// ends at 10:07:30. That is 16 minutes short of seven days, and both ends count, hence 10080 - 16
// + 1 = 10065.
TEST_F(RandomSchedulePanelTest, TheFirstDrawIsFromTheNextSevenDaysAndSaysSoInTheLog)
{
    const auto model = sheet();
    RandomSchedulePanel panel(*model);
    EXPECT_EQ(panel.preset(), RandomSchedulePreset::next7Days);
    EXPECT_FALSE(panel.range());
    EXPECT_FALSE(model->randomMode());

    panel.enter({ A1 }, false);
    EXPECT_TRUE(model->randomMode());
    ASSERT_TRUE(panel.range());
    EXPECT_EQ(panel.range()->firstMoment(), DateTime::local(2026, 3, 9, 10, 23));
    EXPECT_EQ(panel.range()->lastMoment(), DateTime::local(2026, 3, 16, 10, 7));
    EXPECT_EQ(panel.range()->minutes(), 7 * 1440 - 16 + 1);
    // Exactly one draw, asked with the number of minutes as its bound, so that each minute is one
    // possible answer.
    ASSERT_EQ(random.bounds, QList<std::uint64_t> { std::uint64_t(panel.range()->minutes()) });
    ASSERT_TRUE(model->drawnMoment());
    EXPECT_EQ(model->when(), *model->drawnMoment());
    EXPECT_TRUE(model->drawnTimes().isEmpty());
    EXPECT_EQ(lines, QStringList { QStringLiteral("schedule: random time: 10065 minutes, next7Days, one time") });
}

// The start times cover an exact minute, one millisecond past a minute, and moments close to both
// of Berlin's clock changes, where a day does not have 24 hours.
TEST_F(RandomSchedulePanelTest, EveryDrawIsAWholeMinuteFromAQuarterHourAheadToTheEndOfTheRange)
{
    struct Case {
        DateTime now;
        RandomSchedulePreset preset;
        seconds span;
    };
    const Case cases[] = {
        { DateTime::local(2026, 3, 9, 10, 7, 30), RandomSchedulePreset::next24Hours, hours(24) },
        { DateTime::local(2026, 3, 9, 10, 0, 0), RandomSchedulePreset::next7Days, hours(24 * 7) },
        { DateTime::local(2026, 3, 9, 10, 0, 0, 1), RandomSchedulePreset::next30Days, hours(24 * 30) },
        { DateTime::local(2026, 3, 28, 23, 59, 59), RandomSchedulePreset::next90Days, hours(24 * 90) },
        { DateTime::local(2026, 10, 25, 2, 30) + hours(1), RandomSchedulePreset::next365Days, hours(24 * 365) },
    };
    for (const Case& c : cases) {
        now = c.now;
        // The span is elapsed time, so the end is computed on instants and not on wall clock days.
        // The end itself is excluded.
        const std::int64_t end = msOf(c.now + c.span);
        for (const double f : { 0.0, 0.37, 1.0 }) {
            SCOPED_TRACE(txt(c.now.toIso8601()) + " " + txt(enumName(c.preset)) + " " + std::to_string(f));
            const auto model = sheet();
            RandomSchedulePanel panel(*model);
            // Random mode is set on the model, not through enter(), which would make a draw of its
            // own; the queued fraction then serves the one draw made by choosePreset().
            model->setRandomMode(true);
            random.fractions = { f };
            panel.choosePreset(c.preset, { A1 }, false);
            ASSERT_TRUE(model->drawnMoment());
            const std::int64_t at = msOf(*model->drawnMoment());
            EXPECT_EQ(at % 60000, 0);
            EXPECT_GE(at, earliestMs());
            EXPECT_LT(at, end);
            if (f == 0.0) {
                EXPECT_EQ(at, earliestMs()) << "the lowest draw is the first minute";
            }
            // Together with the check that the time is before the end, this allows a single
            // minute: one more would reach or pass the end.
            if (f == 1.0) {
                EXPECT_GE(at + 60000, end) << "the highest draw is the last whole minute before the end";
            }
        }
    }
}

// Fractions are used in row order and the finished account takes none, so three suffice for four
// rows: 0.6 for A1, 0.2 for A2 and 0.9 for A3. A2 is the earliest and sets the moment.
TEST_F(RandomSchedulePanelTest, EachUnfinishedNetworkDrawsItsOwnTimeAndTheMomentIsTheEarliest)
{
    const auto model = sheet();
    model->setFinishedAccounts({ Done });
    RandomSchedulePanel panel(*model);
    const QStringList rows = { A1, A2, A3, Done };
    random.fractions = { 0.6, 0.2, 0.9 };
    panel.enter(rows, true);

    const TextKeyedMap<DateTime>& times = model->drawnTimes();
    ASSERT_EQ(times.size(), 3);
    EXPECT_FALSE(times.contains(Done)) << "a finished account keeps its time";
    const DateTime t1 = *times.find(A1);
    const DateTime t2 = *times.find(A2);
    const DateTime t3 = *times.find(A3);
    EXPECT_TRUE(t2 < t1 && t1 < t3);
    EXPECT_EQ(model->drawnMoment(), t2);
    EXPECT_EQ(model->timeOf(A1), t1);
    EXPECT_EQ(model->timeOf(A3), t3);
    EXPECT_EQ(lines.last(), QStringLiteral("schedule: random time: 10065 minutes, next7Days, 3 times"));

    // Another time for the earliest network: only it moves, and the moment follows the new earliest.
    random.fractions = { 0.95 };
    // 0.95 of 10065 is minute 9561, beyond A3's minute 9058. A2 goes from first to last, and A1
    // becomes the earliest.
    ASSERT_TRUE(panel.drawAgainFor(A2));
    EXPECT_EQ(*model->drawnTimes().find(A1), t1);
    EXPECT_EQ(*model->drawnTimes().find(A3), t3);
    const DateTime moved = *model->drawnTimes().find(A2);
    EXPECT_TRUE(t3 < moved);
    EXPECT_EQ(model->drawnMoment(), t1);

    // The confirm answers the earliest drawn time and writes every network's own.
    const ScheduleConfirmation done = model->confirm(rows, true);
    ASSERT_FALSE(done.refused);
    // The moment has to be the current earliest, not the one from before the redraw.
    EXPECT_EQ(done.moment, t1);
    ASSERT_TRUE(done.targetSchedules);
    EXPECT_EQ(*done.targetSchedules->find(A2), moved);

    // With one network, or outside per-network mode, one moment is drawn.
    panel.drawAgain({ A1 }, true);
    // The per-network flag is still true here, so it is the single row that leads to one moment.
    // The three earlier times must go, or they would outlive the draw that replaced them.
    EXPECT_TRUE(model->drawnTimes().isEmpty());
    EXPECT_TRUE(model->drawnMoment());
    EXPECT_EQ(lines.last(), QStringLiteral("schedule: random time: 10065 minutes, next7Days, one time"));
}

// The quarter-hour lead eats into what is left of the day. At 23:40 the minutes 23:55 to 23:59
// remain; at 23:50 the first possible minute is 00:05 tomorrow, outside the range.
TEST_F(RandomSchedulePanelTest, ACustomRangeOfTodayRunsToMidnightUntilNoMinuteIsLeft)
{
    const QDate today(2026, 3, 9);
    struct Case {
        DateTime now;
        std::optional<DateTime> first;
        std::optional<DateTime> last;
    };
    for (const Case& c : {
             Case { DateTime::local(2026, 3, 9, 21, 0), DateTime::local(2026, 3, 9, 21, 15),
                 DateTime::local(2026, 3, 9, 23, 59) },
             Case { DateTime::local(2026, 3, 9, 23, 40), DateTime::local(2026, 3, 9, 23, 55),
                 DateTime::local(2026, 3, 9, 23, 59) },
             Case { DateTime::local(2026, 3, 9, 23, 50), std::nullopt, std::nullopt },
         }) {
        SCOPED_TRACE(txt(c.now.toIso8601()));
        now = c.now;
        const auto model = sheet();
        RandomSchedulePanel panel(*model);
        // Entering draws from the default seven days first, so in the empty case there are earlier
        // draws that the custom range has to clear. The log is emptied afterwards so that only
        // later draws can add lines.
        panel.enter({ A1, A2 }, true);
        lines.clear();
        // A1 gets the first minute of the range and A2 the last, so both ends can be read from the
        // drawn times.
        random.fractions = { 0.0, 1.0 };
        // The days are accepted even when no minute is left in them; the missing range, not the
        // return value, tells that nothing can be drawn.
        ASSERT_TRUE(panel.chooseCustomRange(today, today, { A1, A2 }, true));
        EXPECT_EQ(panel.preset(), RandomSchedulePreset::custom);
        if (!c.first) {
            EXPECT_FALSE(panel.range());
            EXPECT_FALSE(model->drawnMoment());
            EXPECT_TRUE(model->drawnTimes().isEmpty());
            EXPECT_EQ(txt(panel.currentRangeWords(h24)), txt(kNoRandomRangeWords));
            EXPECT_FALSE(model->confirmEnabled({ A1, A2 }, true));
            EXPECT_FALSE(panel.drawAgainFor(A1)) << "the dice draw nothing";
            panel.drawAgain({ A1, A2 }, true);
            EXPECT_FALSE(model->drawnMoment()) << "\"Try another\" draws nothing";
            EXPECT_TRUE(lines.isEmpty()) << "no draw, no line";
            continue;
        }
        ASSERT_TRUE(panel.range());
        EXPECT_EQ(panel.range()->firstMoment(), *c.first);
        EXPECT_EQ(panel.range()->lastMoment(), *c.last);
        EXPECT_EQ(*model->drawnTimes().find(A1), *c.first);
        EXPECT_EQ(*model->drawnTimes().find(A2), *c.last);
        // A1 sits exactly 15 minutes ahead, so the lead rule must accept equality.
        EXPECT_TRUE(model->confirmEnabled({ A1, A2 }, true));
    }
}

TEST_F(RandomSchedulePanelTest, TheRangePickerOffersAYearFromTodayAndPreselectsAFittingEarlierRange)
{
    const auto model = sheet();
    RandomSchedulePanel panel(*model);
    CustomRangeOffer offer = panel.customRangeOffer();
    EXPECT_EQ(offer.first, QDate(2026, 3, 9));
    EXPECT_EQ(offer.last, QDate(2027, 3, 9));
    EXPECT_EQ(offer.current, QDate(2026, 3, 9));
    EXPECT_FALSE(offer.preselectedFirst);

    // Days the picker does not offer, or a reversed span, change nothing.
    panel.enter({ A1 }, false);
    // Kept to show that a refused choice does not even redraw.
    const std::optional<DateTime> drawn = model->drawnMoment();
    // Refused in turn: a start before today, an end before the start, an end one day past the
    // offered year, and an invalid date.
    for (const auto& [first, last] :
        { std::pair { QDate(2026, 3, 8), QDate(2026, 3, 10) }, std::pair { QDate(2026, 3, 12), QDate(2026, 3, 10) },
            std::pair { QDate(2026, 3, 9), QDate(2027, 3, 10) }, std::pair { QDate(), QDate(2026, 3, 10) } }) {
        EXPECT_FALSE(panel.chooseCustomRange(first, last, { A1 }, false));
        EXPECT_EQ(panel.preset(), RandomSchedulePreset::next7Days);
        EXPECT_EQ(model->drawnMoment(), drawn);
        EXPECT_FALSE(panel.customFirst());
    }

    ASSERT_TRUE(panel.chooseCustomRange(QDate(2026, 3, 10), QDate(2026, 3, 12), { A1 }, false));
    offer = panel.customRangeOffer();
    EXPECT_EQ(offer.preselectedFirst, QDate(2026, 3, 10));
    EXPECT_EQ(offer.preselectedLast, QDate(2026, 3, 12));
    // A range that starts on a later day begins at midnight, since the 15-minute lead matters only
    // for today. Its last day counts in full, up to 23:59.
    EXPECT_EQ(panel.range()->firstMoment(), DateTime::local(2026, 3, 10, 0, 0));
    EXPECT_EQ(panel.range()->lastMoment(), DateTime::local(2026, 3, 12, 23, 59));

    // Two days on, the range starts before today: it is no longer preselected, though still kept.
    now = now + hours(48);
    // It is now 11 March, and the kept range began on the 10th, a day the picker no longer offers.
    offer = panel.customRangeOffer();
    EXPECT_FALSE(offer.preselectedFirst);
    EXPECT_EQ(panel.customFirst(), QDate(2026, 3, 10));
}

TEST_F(RandomSchedulePanelTest, LeavingKeepsTheDrawsAndEnteringDrawsAnewWhileTheTooCloseFlagFollowsTheRules)
{
    const auto model = sheet();
    RandomSchedulePanel panel(*model);
    // The single queued fraction is used up by enter(), so the custom range and the next redraw
    // take the middle of what is left.
    random.fractions = { 0.0 };
    panel.enter({ A1 }, false);
    ASSERT_TRUE(panel.chooseCustomRange(QDate(2026, 3, 9), QDate(2026, 3, 9), { A1 }, false));
    // The calendar's own time is held apart from the drawn one, so leaving random mode can bring
    // it back.
    const DateTime picked = model->picked();

    // Time passes while the sheet is open: the drawn minute is refused at confirm.
    now = *model->drawnMoment() - seconds(30);
    EXPECT_FALSE(model->confirmEnabled({ A1 }, false));
    EXPECT_EQ(txt(model->confirmLabel({ A1 }, false, false)), "Try another first");
    EXPECT_TRUE(model->confirm({ A1 }, false).refused);
    EXPECT_TRUE(model->tooCloseFlag());
    // The redraw starts from the new time: its range runs from 17:26 to 23:59, so the drawn minute
    // is far enough ahead again.
    panel.drawAgain({ A1 }, false);
    EXPECT_FALSE(model->tooCloseFlag()) << "every draw clears it";

    // Raises the flag a second time, so that leaving, not a draw, is what has to clear it.
    now = *model->drawnMoment() - seconds(30);
    EXPECT_TRUE(model->confirm({ A1 }, false).refused);
    const DateTime kept = *model->drawnMoment();
    panel.leave();
    EXPECT_FALSE(model->tooCloseFlag()) << "leaving clears it";
    EXPECT_FALSE(model->randomMode());
    EXPECT_EQ(model->when(), picked) << "the calendar's time is back";
    EXPECT_EQ(panel.preset(), RandomSchedulePreset::custom);
    EXPECT_EQ(panel.customFirst(), QDate(2026, 3, 9));
    // Leaving hides the draw without dropping it; the next enter() replaces it, while the custom
    // range stays.
    EXPECT_EQ(model->drawnMoment(), kept);

    random.fractions = { 1.0 };
    panel.enter({ A1 }, false);
    EXPECT_EQ(model->drawnMoment(), DateTime::local(2026, 3, 9, 23, 59)) << "a fresh draw of the kept range";
}

// The words name a zone only if both ends of the range share one. Just the ends are compared: the
// 365-day case passes two clock changes, yet starts and ends in winter and so still names its
// zone.
TEST_F(RandomSchedulePanelTest, RangeWordsNameTheZoneAsIntlDoesOrSayLocalTimeAcrossAClockChange)
{
    struct Case {
        DateTime now;
        RandomSchedulePreset preset;
        bool crosses;
    };
    const Case cases[] = {
        { DateTime::local(2026, 3, 9, 10, 7, 30), RandomSchedulePreset::next7Days, false }, // winter time
        { DateTime::local(2026, 3, 25, 9, 0), RandomSchedulePreset::next7Days, true }, // into summer time
        { DateTime::local(2026, 7, 1, 15, 0), RandomSchedulePreset::next30Days, false }, // summer time
        { DateTime::local(2026, 10, 24, 12, 0), RandomSchedulePreset::next24Hours, true }, // back to winter
        { DateTime::local(2026, 3, 9, 10, 7, 30), RandomSchedulePreset::next365Days, false }, // both ends winter
    };
    // Each case adds six requests, three for each end of its range: the zone name, the date and
    // the time of day. The lookup further down relies on this order.
    Json requests = Json::array();
    QList<RandomScheduleRange> ranges;
    for (const Case& c : cases) {
        now = c.now;
        ranges.append(randomScheduleRange(*presetSpan(c.preset), now));
        for (const DateTime at : { ranges.last().firstMoment(), ranges.last().lastMoment() }) {
            requests.push_back(Json { { "kind", "name" }, { "ms", msOf(at) } });
            requests.push_back(Json { { "kind", "format" }, { "ms", msOf(at) },
                { "options",
                    Json { { "weekday", "short" }, { "month", "short" }, { "day", "numeric" },
                        { "year", "numeric" } } } });
            requests.push_back(Json { { "kind", "format" }, { "ms", msOf(at) },
                { "options", Json { { "hour", "numeric" }, { "minute", "2-digit" } } } });
        }
    }
    const Json answers = oracle(requests);
    ASSERT_EQ(answers.size(), requests.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        now = cases[i].now;
        const auto model = sheet();
        RandomSchedulePanel panel(*model);
        // Finds an answer by case, end and part. The last moment's time of day in case 1 is at 1 *
        // 6 + 1 * 3 + 2 = 11.
        const auto answer = [&](size_t end, size_t part, const char* field) {
            return answers[i * 6 + end * 3 + part][field].get<std::string>();
        };
        const std::string firstName = answer(0, 0, "name");
        const std::string lastName = answer(1, 0, "name");
        // Checks the table's own column against Node's zone names before the expected sentence is
        // built on it.
        EXPECT_EQ(firstName != lastName, cases[i].crosses) << i;
        const std::string zone = cases[i].crosses ? "local time" : firstName;
        const TimeFormatting h12 { false, false };
        const std::string expected = "Any minute from " + answer(0, 1, "text") + ", " + answer(0, 2, "text") + " to "
            + answer(1, 1, "text") + ", " + answer(1, 2, "text") + ", " + zone + ". Every minute is equally likely.";
        // The panel's text goes through likeV8() because the two libraries put different spaces
        // before AM and PM.
        EXPECT_EQ(likeV8(panel.rangeWords(ranges[qsizetype(i)], h12)), expected) << i;
    }
    EXPECT_EQ(txt(RandomSchedulePanel::moment(DateTime::local(2026, 3, 9, 14, 5), h24)), "Mon, Mar 9, 2026, 14:05");
}

// On 25 October the clock shows 02:30 twice, so that label alone would be ambiguous and gets a
// zone. Times that occur once go without.
TEST_F(RandomSchedulePanelTest, ADrawnTimeInTheRepeatedHourNamesItsZone)
{
    now = DateTime::local(2026, 10, 24, 12, 0);
    const auto model = sheet();
    RandomSchedulePanel panel(*model);
    model->setRandomMode(true);
    // The first 02:30 of 25 October (summer time), then one at noon.
    const DateTime wall = DateTime::local(2026, 10, 25, 2, 30);
    // A local time in the repeated hour may stand for either instant; the smaller of the two is
    // the summer one.
    const DateTime twice = std::min(wall, *otherMomentWithSameWallClock(wall));
    const std::int64_t first = earliestMs();
    // Turns the wanted minute into a fraction. From 12:15 to the first 02:30 is 855 minutes, out
    // of 1425 in the range, so it is 0.6. The tiny addition keeps the truncation in the random
    // source from landing one minute early, and is too small to reach the next.
    random.fractions
        = { double((msOf(twice) - first) / 60000) / double(randomScheduleRange(hours(24), now).minutes()) + 1e-9, 0.0 };
    panel.choosePreset(RandomSchedulePreset::next24Hours, { A1, A2 }, true);
    ASSERT_EQ(model->drawnTimes().find(A1)->millisecondsSinceEpoch(), msOf(twice));
    EXPECT_EQ(txt(panel.drawnTimeLabel(A1, h24)), "Sun, Oct 25, 2026, 02:30 (CEST)");
    EXPECT_EQ(txt(panel.drawnTimeLabel(A2, h24)), "Sat, Oct 24, 2026, 12:15");
    // An account that has no drawn time gets an empty label.
    EXPECT_TRUE(panel.drawnTimeLabel(Done, h24).isEmpty());
}

// A second tap on or after the start completes the span, and the same day counts as the end, which
// is how a one-day range is picked. An earlier day, or a tap on a complete span, becomes a new
// start with no end.
TEST(RandomScheduleDaySpan, TwoTapsMakeASpan)
{
    const QDate d9(2026, 3, 9);
    const QDate d12(2026, 3, 12);
    const QDate d5(2026, 3, 5);
    struct Case {
        DaySpan before;
        QDate tap;
        DaySpan after;
    };
    for (const Case& c : {
             Case { {}, d9, { d9, std::nullopt } }, // a first day
             Case { { d9, std::nullopt }, d12, { d9, d12 } }, // then the last
             Case { { d9, std::nullopt }, d9, { d9, d9 } }, // the same day twice: one day
             Case { { d9, std::nullopt }, d5, { d5, std::nullopt } }, // before the start: a new start
             Case { { d9, d12 }, d5, { d5, std::nullopt } }, // a complete span starts over
         })
        EXPECT_EQ(tapDaySpan(c.before, c.tap), c.after) << txt(c.tap.toString(Qt::ISODate));
}

} // namespace random_schedule_panel_test
} // namespace pelmora
