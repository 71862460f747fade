/*
 * Checks sign-in warnings from their wording up to the service that delivers them. The text and
 * banner tests call plain functions with a fixed time and compare exact strings, keys and order.
 * The service tests put accounts and statuses into in-memory stores, run passes directly or
 * through status changes, and read what reached a recording sink and the log. Times are Berlin
 * local times, so the expectations follow from the dates written in the test. Passes started by a
 * status change run from the event loop, so events are drained before a count is read.
 */
#include "signin/sign_in_warning_service.h"

#include "manual_clock.h"
#include "wait_for.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;
constexpr auto day = std::chrono::hours(24);

// Month names such as "Mar" and calendar-day counts depend on the default locale and the local
// zone, so both are pinned. It has to exist before a test's first DateTime::local, or that time
// would be taken in the machine's own zone.
struct EnglishBerlin {
    EnglishBerlin() { QLocale::setDefault(QLocale::c()); }
    ScopedLocalZone zone { QTimeZone("Europe/Berlin") };
};

// The flags are positional: renews, hard, about, early. An empty end means no end date is known,
// which is how the refused statuses below are built.
SignInStatusPtr status(const char* id, std::optional<DateTime> end, bool renews = false, bool hard = false,
    bool about = false, bool early = false, std::optional<DateTime> refused = std::nullopt)
{
    SignInStatus s;
    s.accountId = QString::fromLatin1(id);
    s.expiresAt = end;
    s.renewsItself = renews;
    s.isHardDeadline = hard;
    s.about = about;
    s.earlyRevocationPossible = early;
    s.lastAuthFailure = refused;
    return std::make_shared<const SignInStatus>(s);
}

TEST(SignInWarningText, EveryCase)
{
    EnglishBerlin env;
    const DateTime now = DateTime::local(2026, 3, 2, 9);
    const DateTime end = DateTime::local(2026, 3, 5, 18);
    // The key stays empty because only the wording is compared here.
    const auto notice = [&](SignInStatusPtr s, int ladderDay, DateTime at) {
        return SignInWarningNotice { s, at, ladderDay, QString() };
    };
    struct Case {
        SignInWarningNotice notice;
        std::optional<QString> handle;
        DateTime now;
        const char* title;
        const char* body;
    };
    // The ladder day does not set the number in the title: the third case is a 1-day notice, yet
    // it says 3 days, from 2 to 5 March. The count starts at the notice's moment when that lies
    // ahead of now. Once now has reached the end, the title says it ended, even for a notice dated
    // 2 March. An empty handle reads like a missing one: no brackets.
    const Case cases[] = {
        { notice(status("a", std::nullopt, false, false, false, false, now), -1, now), QStringLiteral("@me"), now,
            "Mastodon refused the sign-in", "Mastodon (@me): reconnect it. Posts to it fail until you do." },
        { notice(status("a", end), 3, now), QStringLiteral("@me"), now, "Mastodon sign-in ends in 3 days",
            "Mastodon (@me): it ends on 5 Mar 2026. Reconnect it before then." },
        { notice(status("a", end, true, false, false, true), 1, now), std::nullopt, now,
            "Mastodon sign-in ends in 3 days unless you post",
            "Mastodon: a post renews it. With no post it ends on 5 Mar 2026 at the latest." },
        { notice(status("a", end, false, true), 3, now), QString(), now, "Mastodon keys stop working in 3 days",
            "Mastodon: they stop on 5 Mar 2026. Reconnect by browser sign-in before then." },
        // A day-7 notice planned for tomorrow 10:00 counts from tomorrow.
        { notice(status("a", DateTime::local(2026, 3, 6, 10)), 7, DateTime::local(2026, 3, 3, 10)), std::nullopt, now,
            "Mastodon sign-in ends in 3 days", "Mastodon: it ends on 6 Mar 2026. Reconnect it before then." },
        { notice(status("a", end), 1, DateTime::local(2026, 3, 5, 9)), std::nullopt, DateTime::local(2026, 3, 5, 9),
            "Mastodon sign-in ends today", "Mastodon: it ends on 5 Mar 2026. Reconnect it before then." },
        { notice(status("a", end), 1, DateTime::local(2026, 3, 4, 10)), std::nullopt, DateTime::local(2026, 3, 4, 10),
            "Mastodon sign-in ends tomorrow", "Mastodon: it ends on 5 Mar 2026. Reconnect it before then." },
        { notice(status("a", end), 1, now), std::nullopt, end, "Mastodon sign-in ended",
            "Mastodon: reconnect it so posts keep going out." },
        { notice(status("a", end, false, false, true), 0, end), std::nullopt, end,
            "Mastodon sign-in has probably ended", "Mastodon: if a post is refused, reconnect it." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const SignInWarningText text = signInWarningText(c.notice, c.handle, QStringLiteral("Mastodon"), c.now);
        EXPECT_EQ(text.title, QString::fromUtf8(c.title));
        EXPECT_EQ(text.body, QString::fromUtf8(c.body));
    }
}

TEST(SignInWarningText, XKeysThirtyDaysAhead)
{
    EnglishBerlin env;
    const DateTime end = DateTime::utc(2027, 1, 31);
    const DateTime now = DateTime::local(2027, 1, 1, 10);
    // The hard deadline selects the "keys stop working" wording, and the early flag adds "at the
    // latest". The end is midnight UTC, 01:00 on 31 January in Berlin, so 1 January is 30 calendar
    // days ahead.
    const auto s = status("x1", end, false, true, false, true);
    const auto text = signInWarningText({ s, now, 30, QString() }, QStringLiteral("@me"), QStringLiteral("X"), now);
    EXPECT_EQ(text.title, QStringLiteral("X keys stop working in 30 days"));
    EXPECT_EQ(text.body,
        QStringLiteral("X (@me): they stop on 31 Jan 2027 at the latest. Reconnect by browser sign-in before then."));
    // Only 24.5 hours pass between these two times, as summer time begins on 29 March, but two
    // midnights are crossed. Dividing elapsed hours by 24 would give 1.
    EXPECT_EQ(signInCalendarDays(DateTime::local(2026, 3, 28, 23), DateTime::local(2026, 3, 30, 0, 30)), 2);
}

TEST(SignInBannerItems, StepsKeysOrderAndClosing)
{
    EnglishBerlin env;
    const DateTime now = DateTime::local(2026, 3, 1, 9);
    const auto far = status("far", DateTime::local(2026, 3, 16, 12));
    const auto fortnight = status("two", DateTime::local(2026, 3, 15, 12));
    const auto week = status("week", DateTime::local(2026, 3, 7, 12));
    const auto gone = status("gone", DateTime::local(2026, 2, 27, 12));
    const auto refused = status("refused", std::nullopt, false, false, false, false, now - 1h);
    // Days left are 15, 14 and 6 for the first three. 15 is beyond the widest step and gives no
    // item; 6 falls under step 7. The result does not keep the input order: the ended one leads,
    // then the refused one, then the nearer end.
    const auto items = signInBannerItems({ far, fortnight, week, gone, refused }, now);
    QStringList keys;
    for (const auto& i : items)
        keys.push_back(i.status->accountId + u'=' + i.key);
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("gone=2026-02-27|0"), QStringLiteral("refused=none|refused"),
            QStringLiteral("week=2026-03-07|7"), QStringLiteral("two=2026-03-15|14") }));
    EXPECT_EQ(items[2].daysLeft, 6);
    EXPECT_TRUE(items[0].ended);
    OrderedMap<QString> closed;
    // A closed banner is remembered as the account's item key, end date plus step, so only that
    // exact step stays hidden.
    closed.insert(QStringLiteral("week"), QStringLiteral("2026-03-07|7"));
    EXPECT_EQ(openSignInBannerItems(items, closed).size(), 3);
    // The next step reopens it.
    const auto later = signInBannerItems({ week }, DateTime::local(2026, 3, 4, 10));
    // From 4 to 7 March is 3 days, so the key now ends in 3 and no longer matches the closed one
    // ending in 7.
    EXPECT_EQ(later[0].key, QStringLiteral("2026-03-07|3"));
    EXPECT_EQ(openSignInBannerItems(later, closed).size(), 1);
}

// Records calls as text lines in the order they arrive, so a test can compare both what was done
// and for which key.
class FakeSink final : public SignInWarningSink {
public:
    QStringList log;
    int othersAsked = 0;
    bool failShows = false;
    // Doubles as a pass counter: a pass of a service that schedules ahead asks this once.
    QCoro::Task<int> othersPending() override
    {
        ++othersAsked;
        co_return 0;
    }
    QCoro::Task<void> schedule(const SignInWarningNotice& n) override
    {
        log.push_back(QStringLiteral("schedule ") + n.key);
        co_return;
    }
    QCoro::Task<void> show(const SignInWarningNotice& n) override
    {
        // Throws before the line is logged, so a failed show leaves no trace in the log.
        if (failShows)
            throw std::runtime_error("notifications are off");
        log.push_back(QStringLiteral("show ") + n.key);
        co_return;
    }
    QCoro::Task<void> cancel(const QString& key) override
    {
        log.push_back(QStringLiteral("cancel ") + key);
        co_return;
    }
};

struct ServiceTest : ::testing::Test {
    // Declared before the clock because members are initialised in order, and the clock's start is
    // a Berlin local time.
    EnglishBerlin env;
    testing::ManualClock clock { DateTime::local(2026, 3, 10, 15) };
    std::shared_ptr<SignInWarningStore> warnings = SignInWarningStore::inMemory();
    std::shared_ptr<SignInStatusStore> statuses = SignInStatusStore::inMemory();
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
    std::vector<LogRecord> logs;

    // The logger captures this fixture, so a service must not outlive it; the tests keep theirs in
    // a local variable.
    std::unique_ptr<SignInWarningService> service(bool ahead = true)
    {
        return std::make_unique<SignInWarningService>(warnings, statuses, accounts, sink, ahead, clock.clock(),
            Logger(QStringLiteral("sign-in"), [this](const LogRecord& r) { logs.push_back(r); }));
    }
    // The account goes in first: the status change is what sets off a pass in a started service,
    // and that pass must already find the account.
    void addAccount(const char* id, SignInStatusPtr s)
    {
        ConnectedAccount a;
        a.id = QString::fromLatin1(id);
        a.platformId = QStringLiteral("mastodon");
        waitForTask(accounts->upsert(a));
        waitForTask(statuses->change(a.id, [s](const SignInStatusPtr&) { return s; }));
    }
};

TEST_F(ServiceTest, ADeliveryThatFailedIsNotRecordedAsDelivered)
{
    // First seen at 15:00 with the 7-day moment at 10:00 today: the 7-day notice is due now.
    addAccount("a1", status("a1", DateTime::local(2026, 3, 17, 9)));
    auto svc = service();
    sink->failShows = true;
    waitForTask(svc->run());
    ASSERT_FALSE(logs.empty());
    // run() does not pass the exception on. It logs the type of the exception, not its message.
    EXPECT_EQ(logs.back().message, QStringLiteral("Could not work out the sign-in warnings (runtime_error)"));
    sink->failShows = false;
    sink->log.clear();
    waitForTask(svc->run());
    // Looks for one line rather than the whole log, since steps still ahead may be scheduled in
    // the same pass.
    EXPECT_TRUE(sink->log.contains(QStringLiteral("show signin:a1:2026-03-17:7")));
    EXPECT_EQ(logs.back().message, QStringLiteral("warned 7 days ahead of the end of a1"));
    // Delivered now: the next pass does not repeat it.
    sink->log.clear();
    waitForTask(svc->run());
    EXPECT_TRUE(sink->log.isEmpty());
}

TEST_F(ServiceTest, StartRunsOnEveryStatusChangeOnceAndStopEndsIt)
{
    auto svc = service();
    svc->start();
    // A second start must not subscribe again; the pass count further down would show a doubled
    // pass.
    svc->start();
    testing::drainEvents();
    addAccount("a1", status("a1", std::nullopt, false, false, false, false, clock.now()));
    testing::drainEvents();
    waitForTask(svc->run());
    EXPECT_EQ(sink->log.count(QStringLiteral("show signin:a1:refused")), 1);
    EXPECT_EQ(logs.back().message, QStringLiteral("warned that a1 was refused"));
    // Two passes per change would still show once (the ledger remembers); count the passes instead.
    const int asked = sink->othersAsked;
    waitForTask(
        statuses->change(QStringLiteral("a1"), [](const SignInStatusPtr&) { return status("a1", std::nullopt); }));
    testing::drainEvents();
    waitForTask(svc->run());
    EXPECT_EQ(sink->othersAsked, asked + 2); // one for the change, one for run()
    svc->stop();
    // Renewing is now true, so the status really differs from the last one and the missing pass
    // can only come from stop().
    waitForTask(statuses->change(
        QStringLiteral("a1"), [](const SignInStatusPtr&) { return status("a1", std::nullopt, true); }));
    testing::drainEvents();
    EXPECT_EQ(sink->othersAsked, asked + 2);
}

TEST_F(ServiceTest, WithoutSchedulingAheadTheSinkIsNeverAskedAndNothingScheduled)
{
    // The 14-day moment is 6 April, weeks after the clock's 10 March. No step is due to be shown,
    // so an empty log proves that nothing was scheduled either.
    addAccount("a1", status("a1", DateTime::local(2026, 4, 20, 9)));
    auto svc = service(false);
    waitForTask(svc->run());
    EXPECT_EQ(sink->othersAsked, 0);
    EXPECT_TRUE(sink->log.isEmpty());
}

TEST_F(ServiceTest, DisabledAccountsAndUntrackedStatusesAreLeftOut)
{
    addAccount("a1", status("a1", std::nullopt, false, false, false, false, clock.now()));
    // The refusal is one that would be shown for an enabled account, so the empty log comes from
    // the switched-off account alone.
    ConnectedAccount off = *waitForTask(accounts->get(QStringLiteral("a1")));
    off.enabled = false;
    waitForTask(accounts->upsert(off));
    auto svc = service();
    waitForTask(svc->run());
    EXPECT_TRUE(sink->log.isEmpty());
}

} // namespace
} // namespace pelmora
