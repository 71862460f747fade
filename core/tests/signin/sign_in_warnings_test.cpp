/*
 * Checks the rules that decide which sign-in warnings are scheduled, shown or cancelled, and how
 * their ledger is stored. A pass takes the previous ledger, the time, the number of other pending
 * notifications and the current statuses, and returns the next ledger with the actions to take.
 * The tests feed that ledger back in, so later passes depend on what earlier ones planned or
 * fired. The last tests cover the JSON form, damaged input and the file-backed store, where a
 * failing file system must not be mistaken for an empty ledger.
 */
#include "signin/sign_in_warnings.h"

#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

// The refusal comes last, so a refused status has to spell out both flags before it.
SignInStatusPtr endingAt(const char* id, std::optional<DateTime> end, bool renews = false, bool hard = false,
    std::optional<DateTime> refused = std::nullopt)
{
    SignInStatus s;
    s.accountId = QString::fromLatin1(id);
    s.expiresAt = end;
    s.renewsItself = renews;
    s.isHardDeadline = hard;
    s.lastAuthFailure = refused;
    return std::make_shared<const SignInStatus>(s);
}

// Keeps the order of the notices, so comparisons also check the order of the steps.
QStringList keysOf(const QList<SignInWarningNotice>& notices)
{
    QStringList out;
    for (const auto& n : notices)
        out.push_back(n.key);
    return out;
}

// Runs passes as the service does and keeps what the device would hold.
struct Walk {
    SignInWarningLedger ledger;
    // Notices waiting on the device, by key, with their delivery moment. Scheduling a key again
    // replaces its moment.
    std::map<QString, DateTime> pending;
    QStringList shown;
    // Pending notifications that are not ours; they use up part of the shared budget.
    int othersPending = 0;

    // Cancels are applied before schedules, so a key found in both would end up pending with its
    // new moment. The returned ledger replaces the old one, as the next pass has to start from it.
    SignInWarningStep pass(DateTime now, const QList<SignInStatusPtr>& statuses)
    {
        SignInWarningStep step = advanceSignInWarnings(ledger, now, othersPending, true, statuses);
        for (const QString& key : step.cancel)
            pending.erase(key);
        for (const auto& n : step.schedule) {
            // A moment that has already come belongs in show, never in schedule.
            EXPECT_GT(n.at, now) << n.key.toStdString();
            pending[n.key] = n.at;
        }
        for (const auto& n : step.show)
            shown.push_back(n.key);
        ledger = step.ledger;
        return step;
    }
};

// Step 0 is the end itself, to the minute. Other steps go back that many calendar days and take
// 10:00 local time, whatever the hour of the end. So 1 April gives 08:00 UTC and 26 March gives
// 09:00 UTC, with the clock change of 29 March between them.
TEST(SignInWarningMoment, TenOClockLocalOnTheDayOrTheEndItself)
{
    ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const DateTime end = DateTime::local(2026, 4, 2, 10, 30);
    EXPECT_EQ(signInWarningMoment(end, 0), end);
    EXPECT_EQ(signInWarningMoment(end, 1).toTimestamp(), QStringLiteral("2026-04-01T08:00:00.000Z")); // summer time
    EXPECT_EQ(signInWarningMoment(end, 7).toTimestamp(), QStringLiteral("2026-03-26T09:00:00.000Z")); // winter time
    EXPECT_EQ(signInWarningMoment(end, 60).toTimestamp(), QStringLiteral("2026-02-01T09:00:00.000Z"));
    // The key holds the end's date but not its time, so an end that moves within one day keeps its
    // keys.
    EXPECT_EQ(signInWarningKey(QStringLiteral("a1"), DateTime::local(2026, 3, 5, 23, 30), 7),
        QStringLiteral("signin:a1:2026-03-05:7"));
    EXPECT_EQ(signInRefusedKey(QStringLiteral("a1")), QStringLiteral("signin:a1:refused"));
}

TEST(AdvanceSignInWarnings, TheExampleOfOneEnd)
{
    ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const auto status = endingAt("a1", DateTime::local(2026, 3, 20, 10, 30));
    Walk walk;
    auto step = walk.pass(DateTime::local(2026, 3, 1, 9), { status });
    EXPECT_TRUE(step.show.isEmpty());
    EXPECT_EQ(keysOf(step.schedule),
        (QStringList { QStringLiteral("signin:a1:2026-03-20:14"), QStringLiteral("signin:a1:2026-03-20:7"),
            QStringLiteral("signin:a1:2026-03-20:3"), QStringLiteral("signin:a1:2026-03-20:1"),
            QStringLiteral("signin:a1:2026-03-20:0") }));
    EXPECT_EQ(step.schedule[0].at, DateTime::local(2026, 3, 6, 10));
    EXPECT_EQ(step.schedule[4].at, DateTime::local(2026, 3, 20, 10, 30));
    // The first sighting is 19 days ahead, before the 14-day moment, so no step counts as passed
    // yet.
    EXPECT_TRUE(walk.ledger.entries.value(QStringLiteral("a1"))->fired.empty());

    // The 14-day moment, 6 March at 10:00, has passed. It was planned, so it counts as delivered:
    // it moves from planned to fired without being shown again.
    step = walk.pass(DateTime::local(2026, 3, 6, 12), { status });
    EXPECT_TRUE(step.show.isEmpty());
    EXPECT_TRUE(step.schedule.isEmpty());
    const auto entry = *walk.ledger.entries.value(QStringLiteral("a1"));
    EXPECT_EQ(entry.fired, std::set<int> { 14 });
    EXPECT_EQ(entry.planned.size(), 4u);

    // A reconnect moved the end to 15 May.
    step = walk.pass(DateTime::local(2026, 3, 10, 12), { endingAt("a1", DateTime::local(2026, 5, 15, 10, 30)) });
    // The 14-day notice is missing here because it was delivered already and there is nothing left
    // to cancel.
    EXPECT_EQ(step.cancel,
        (QStringList { QStringLiteral("signin:a1:2026-03-20:7"), QStringLiteral("signin:a1:2026-03-20:3"),
            QStringLiteral("signin:a1:2026-03-20:1"), QStringLiteral("signin:a1:2026-03-20:0") }));
    EXPECT_EQ(step.schedule.size(), 5);
    // An end that moves this far starts a new entry, first known at the time of this pass.
    EXPECT_EQ(walk.ledger.entries.value(QStringLiteral("a1"))->firstKnownAt, DateTime::local(2026, 3, 10, 12));
}

TEST(AdvanceSignInWarnings, DayByDayAcrossTheClockChangeWithABudgetAndARefusal)
{
    ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const DateTime end = DateTime::local(2026, 4, 2, 10, 30); // summer time begins 29 March
    Walk walk;
    // The total allowed is 60. On 10 March the 14, 7 and 3-day steps take the three places; the
    // 1-day step gets one after 19 March and the end-day step after 26 March.
    walk.othersPending = 57; // room for three of ours
    QStringList scheduledKeys;
    QDate date(2026, 3, 10);
    std::optional<DateTime> refusedAt;
    for (; date <= QDate(2026, 5, 5); date = date.addDays(1)) {
        // One pass before and one after the 10:00 moment of a day.
        for (int hour : { 9, 15 }) {
            const DateTime now = DateTime::local(date.year(), date.month(), date.day(), hour);
            if (date == QDate(2026, 3, 20) && hour == 9)
                refusedAt = now;
            if (date == QDate(2026, 3, 22))
                refusedAt.reset();
            if (date == QDate(2026, 3, 24) && hour == 15)
                refusedAt = now;
            if (date == QDate(2026, 3, 26) && hour == 15)
                refusedAt.reset();
            // The account stops being tracked after 3 April.
            QList<SignInStatusPtr> statuses;
            if (date <= QDate(2026, 4, 3))
                statuses.push_back(endingAt("a1", end, false, false, refusedAt));
            // Whatever was pending and is due now has been delivered by the device.
            for (auto it = walk.pending.begin(); it != walk.pending.end();) {
                // Delivered notices leave before the pass runs. Otherwise they would still be
                // counted on 19 March at 15:00, when the 1-day step joins, and the limit of three
                // would be exceeded.
                it = it->second <= now ? walk.pending.erase(it) : std::next(it);
            }
            const auto step = walk.pass(now, statuses);
            for (const auto& n : step.schedule)
                scheduledKeys.push_back(n.key);
            EXPECT_LE(walk.pending.size(), 3u) << now.toIso8601().toStdString();
            if (date == QDate(2026, 3, 10) && hour == 9) {
                EXPECT_EQ(keysOf(step.schedule).size(), 3);
            }
        }
    }
    // Every step was delivered by a scheduled notification: nothing of the ladder had to be shown; the
    // refusal was shown once per occurrence.
    EXPECT_EQ(walk.shown, (QStringList { QStringLiteral("signin:a1:refused"), QStringLiteral("signin:a1:refused") }));
    EXPECT_EQ(scheduledKeys,
        (QStringList { QStringLiteral("signin:a1:2026-04-02:14"), QStringLiteral("signin:a1:2026-04-02:7"),
            QStringLiteral("signin:a1:2026-04-02:3"), QStringLiteral("signin:a1:2026-04-02:1"),
            QStringLiteral("signin:a1:2026-04-02:0") }));
    // The entry outlived the tracking until 30 days after the end, then went.
    EXPECT_TRUE(walk.ledger.entries.isEmpty());
    Walk kept;
    kept.pass(DateTime::local(2026, 3, 30, 9), { endingAt("a1", end) });
    // 30 days after the end is 2 May at 10:30, so this pass still keeps the entry and the one at
    // 11:00 drops it. The steps planned on 30 March count as fired although the account is no
    // longer tracked.
    auto step = kept.pass(DateTime::local(2026, 5, 2, 10), {});
    EXPECT_EQ(kept.ledger.entries.value(QStringLiteral("a1"))->fired, (std::set<int> { 14, 7, 3, 1, 0 }));
    step = kept.pass(DateTime::local(2026, 5, 2, 11), {});
    EXPECT_TRUE(kept.ledger.entries.isEmpty());
}

TEST(AdvanceSignInWarnings, DaysBeforeTheFirstSightingAreNeverWarnedInHavana)
{
    // Havana's clocks jump from 00:00 to 01:00 on 8 March 2026: that day starts at 01:00.
    ScopedLocalZone zone(QTimeZone("America/Havana"));
    // A sign-in that renews itself has a shorter ladder: 7, 1 and 0, with no 14 or 3.
    const auto status = endingAt("a1", DateTime::local(2026, 3, 9, 10, 30), true);
    Walk walk;
    auto step = walk.pass(DateTime::local(2026, 3, 8, 1, 30), { status });
    // The 7-day moment fell on 2 March, before the first sighting, so it is marked as fired
    // without a notice. The 1-day moment is later on the day of the sighting and is still
    // scheduled.
    EXPECT_EQ(walk.ledger.entries.value(QStringLiteral("a1"))->fired, std::set<int> { 7 });
    EXPECT_EQ(keysOf(step.schedule),
        (QStringList { QStringLiteral("signin:a1:2026-03-09:1"), QStringLiteral("signin:a1:2026-03-09:0") }));
    // 10:00 in Havana is 14:00 UTC once the clocks have jumped; before the jump it would be 15:00.
    EXPECT_EQ(step.schedule[0].at.toTimestamp(), QStringLiteral("2026-03-08T14:00:00.000Z"));
    step = walk.pass(DateTime::local(2026, 3, 8, 15), { status });
    EXPECT_TRUE(step.show.isEmpty());
}

TEST(AdvanceSignInWarnings, MissedStepsShowTheMostUrgentOnly)
{
    ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const DateTime now = DateTime::local(2026, 6, 10, 15);
    // First seen at 15:00 with the 7-day moment at 10:00 today: shown at once.
    auto step = advanceSignInWarnings({}, now, 0, true, { endingAt("a1", DateTime::local(2026, 6, 17, 9)) });
    // The day of the first sighting still counts, even when its 10:00 has passed. Only steps from
    // earlier days are dropped silently, here the 14-day one of 3 June.
    EXPECT_EQ(keysOf(step.show), QStringList { QStringLiteral("signin:a1:2026-06-17:7") });
    // 5 days ahead at 09:00: 14 and 7 count as fired; the 3-day step is due two days later at 10:00.
    step = advanceSignInWarnings(
        {}, DateTime::local(2026, 6, 10, 9), 0, true, { endingAt("a1", DateTime::local(2026, 6, 15, 12)) });
    EXPECT_EQ(step.ledger.entries.value(QStringLiteral("a1"))->fired, (std::set<int> { 14, 7 }));
    EXPECT_EQ(step.schedule.front().at, DateTime::local(2026, 6, 12, 10));
    // Two due steps, neither planned: only the 1-day one shows, both fire.
    SignInWarningLedger ledger;
    // The fields are end, first known, fired and planned. The account has been known since 1 June,
    // so the moments of 4 June, 8 June and 10 June at 10:00 were missed, not ahead of the first
    // sighting.
    ledger.entries.insert(
        QStringLiteral("a1"), { DateTime::local(2026, 6, 11, 12), DateTime::local(2026, 6, 1), { 14 }, {} });
    step = advanceSignInWarnings(ledger, now, 0, false, { endingAt("a1", DateTime::local(2026, 6, 11, 12)) });
    EXPECT_EQ(keysOf(step.show), QStringList { QStringLiteral("signin:a1:2026-06-11:1") });
    EXPECT_EQ(step.ledger.entries.value(QStringLiteral("a1"))->fired, (std::set<int> { 14, 7, 3, 1 }));
    // The end-day step is still ahead, but scheduling ahead is off in this call.
    EXPECT_TRUE(step.schedule.isEmpty());
    // The 1-day step planned (delivered) and the 7-day one missed: nothing shows.
    ledger.entries.insert(QStringLiteral("a1"),
        { DateTime::local(2026, 6, 11, 12), DateTime::local(2026, 6, 1), { 14, 3 },
            { { 1, DateTime::local(2026, 6, 10, 10) } } });
    // The 1-day moment passed at 10:00 and was planned, so it counts as delivered. Showing the
    // 7-day notice after it would be a step back to a less urgent message.
    step = advanceSignInWarnings(ledger, now, 0, false, { endingAt("a1", DateTime::local(2026, 6, 11, 12)) });
    EXPECT_TRUE(step.show.isEmpty());
}

TEST(AdvanceSignInWarnings, EndsThatMove)
{
    ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const DateTime now = DateTime::local(2026, 6, 1, 9);
    Walk walk;
    walk.pass(now, { endingAt("a1", DateTime::local(2026, 6, 20, 23, 0)) });
    // Less than a day later, onto the next date: keys change, the entry stays.
    auto step = walk.pass(now + 1h, { endingAt("a1", DateTime::local(2026, 6, 21, 1, 0)) });
    EXPECT_EQ(walk.ledger.entries.value(QStringLiteral("a1"))->firstKnownAt, now);
    EXPECT_EQ(step.cancel.size(), 5);
    EXPECT_EQ(step.schedule.size(), 5);
    // The same date, a little later: only the end-day notice follows the end.
    step = walk.pass(now + 2h, { endingAt("a1", DateTime::local(2026, 6, 21, 2, 0)) });
    EXPECT_TRUE(step.cancel.isEmpty());
    EXPECT_EQ(keysOf(step.schedule), QStringList { QStringLiteral("signin:a1:2026-06-21:0") });
    // A day or more: everything of the old end is cancelled, a fresh entry starts.
    step = walk.pass(now + 3h, { endingAt("a1", DateTime::local(2026, 6, 22, 2, 0)) });
    EXPECT_EQ(step.cancel.size(), 5);
    EXPECT_EQ(walk.ledger.entries.value(QStringLiteral("a1"))->firstKnownAt, now + 3h);
}

TEST(AdvanceSignInWarnings, TheNotificationBudget)
{
    ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const DateTime now = DateTime::local(2026, 1, 1, 9);
    QList<SignInStatusPtr> statuses;
    // The temporary Latin-1 bytes live until the end of the push_back statement, long enough for
    // endingAt to copy them into the status.
    for (int i = 0; i < 6; ++i)
        statuses.push_back(endingAt(
            QStringLiteral("a%1").arg(i).toLatin1().constData(), DateTime::local(2026, 3, 1 + i, 12), false, true));
    EXPECT_EQ(advanceSignInWarnings({}, now, 0, true, statuses).schedule.size(), 20); // capped at 20
    // 55 of the 60 places are taken by others, which leaves 5, below our own cap of 20.
    EXPECT_EQ(advanceSignInWarnings({}, now, 55, true, statuses).schedule.size(), 5);
    const auto planned = advanceSignInWarnings({}, now, 0, true, statuses);
    // Others now fill the whole budget, so the 20 notices planned earlier are withdrawn.
    const auto full = advanceSignInWarnings(planned.ledger, now, 60, true, statuses);
    EXPECT_TRUE(full.schedule.isEmpty());
    EXPECT_EQ(full.cancel.size(), 20);
    // A withdrawn step must also leave planned. If it stayed, it would count as delivered once its
    // moment passed and the warning would be lost.
    for (const QString& id : full.ledger.entries.keys())
        EXPECT_TRUE(full.ledger.entries.value(id)->planned.empty());
    // Without scheduling ahead, nothing is scheduled and nothing planned.
    EXPECT_TRUE(advanceSignInWarnings({}, now, 0, false, statuses).schedule.isEmpty());
}

TEST(AdvanceSignInWarnings, ClosedBannersOfUnwatchedAccountsAreDropped)
{
    SignInWarningLedger ledger;
    ledger.bannerClosed.insert(QStringLiteral("a1"), QStringLiteral("none|refused"));
    ledger.bannerClosed.insert(QStringLiteral("gone"), QStringLiteral("x"));
    // The status of a1 has neither an end nor a refusal, so its closed banner is kept because the
    // account is still watched, not because a banner is due.
    const auto step
        = advanceSignInWarnings(ledger, DateTime::utc(2026, 1, 1), 0, true, { endingAt("a1", std::nullopt) });
    EXPECT_EQ(step.ledger.bannerClosed.keys(), QStringList { QStringLiteral("a1") });
}

TEST(SignInWarningLedger, StoredFormAndTolerantReading)
{
    SignInWarningLedger l;
    l.entries.insert(QStringLiteral("a1"),
        { DateTime::utc(2026, 3, 20, 9, 30), DateTime::utc(2026, 3, 1, 8), { 7, 14 },
            { { 0, DateTime::utc(2026, 3, 20, 9, 30) } } });
    l.entries.insert(QStringLiteral("a2"), { DateTime::utc(2026, 4, 1), DateTime::utc(2026, 3, 1), {}, {} });
    l.refused.insert(QStringLiteral("a1"), DateTime::utc(2026, 3, 2));
    l.bannerClosed.insert(QStringLiteral("a1"), QStringLiteral("2026-03-20|7"));
    const Json json = l.toJson();
    EXPECT_EQ(json["entries"]["a1"]["fired"], Json::array({ 7, 14 }));
    // JSON object keys are strings, so step 0 is stored as "0".
    EXPECT_EQ(json["entries"]["a1"]["planned"], (Json { { "0", "2026-03-20T09:30:00.000Z" } }));
    // Empty sets and maps are left out of the stored form and read back as empty.
    EXPECT_FALSE(json["entries"]["a2"].contains("fired"));
    EXPECT_FALSE(json["entries"]["a2"].contains("planned"));
    EXPECT_EQ(SignInWarningLedger::fromJson(json), l);

    // Damage is contained to the item it is in. A wrong type in planned or a string among the
    // fired steps drops that whole entry, while a1 survives. Refusals that are not dates are
    // dropped, but a number as a banner key is read as its text.
    Json damaged = json;
    damaged["entries"]["a2"]["planned"] = "x";
    damaged["entries"]["a3"] = { { "expiresAt", "2026-04-01T00:00:00Z" }, { "firstKnownAt", "2026-04-01T00:00:00Z" },
        { "fired", { 1, "2" } } };
    damaged["refused"]["a2"] = 5;
    damaged["refused"]["a3"] = "later";
    damaged["bannerClosed"]["a2"] = 7;
    const auto read = SignInWarningLedger::fromJson(damaged);
    EXPECT_EQ(read.entries.keys(), QStringList { QStringLiteral("a1") });
    EXPECT_EQ(read.refused.keys(), QStringList { QStringLiteral("a1") });
    EXPECT_EQ(read.bannerClosed.value(QStringLiteral("a2")), QStringLiteral("7"));
    EXPECT_EQ(SignInWarningLedger::fromJson({ { "entries", nullptr } }), SignInWarningLedger {});
}

TEST(SignInWarningStore, WritesOnlyWhenTheTextChangesAndReadsDamageAsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sign-in-warnings.json"));
    auto fs = std::make_shared<testing::FaultyFileSystem>();
    testing::RecordingDelay delay;
    SignInWarningStore store(
        JsonDocumentAccess::over(std::make_shared<JsonFile>(path, 3, JsonFileOptions { fs, delay.delay() })));
    int events = 0;
    QObject::connect(&store.changes(), &ChangeStream::changed, [&] { ++events; });
    // Returns the same ledger each time, so the second update yields the same text and causes
    // neither a write nor a change event.
    const auto close = [](const SignInWarningLedger& l) {
        OrderedMap<QString> closed;
        closed.insert(QStringLiteral("a1"), QStringLiteral("k"));
        return l.copyWith(closed);
    };
    waitForTask(store.update(close));
    waitForTask(store.update(close));
    testing::drainEvents();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(fs->calls(testing::FaultyFileSystem::Op::write), 1);
    EXPECT_EQ(waitForTask(store.read()).bannerClosed.value(QStringLiteral("a1")), QStringLiteral("k"));

    {
        // The inner scope closes the file, so the cut-off JSON is on disk before the store reads
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"entries\": [");
    }
    EXPECT_EQ(waitForTask(store.read()), SignInWarningLedger {});
    // A file-system failure while loading reaches the caller of update; nothing is written.
    fs->failFrom(testing::FaultyFileSystem::Op::read, fs->calls(testing::FaultyFileSystem::Op::read) + 1);
    EXPECT_THROW(waitForTask(store.update(close)), FileSystemException);
    // read() answers with an empty ledger even while the file system fails, unlike update(), which
    // throws. An update that started from empty would overwrite the stored warnings.
    EXPECT_EQ(waitForTask(store.read()), SignInWarningLedger {});
    // The file system has to work again before clear(), which is expected to succeed.
    fs->heal();
    waitForTask(store.clear());
    EXPECT_EQ(waitForTask(store.read()), SignInWarningLedger {});
}

} // namespace
} // namespace pelmora
