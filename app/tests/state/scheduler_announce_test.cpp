/*
 * Checks what announcing a publish result shows and what it keeps for later. The tests for this
 * build a post whose targets are already published, name the accounts that changed and run the
 * announcement to its end. They then compare the groups of notices the notification service
 * received with the entries read back from storage. The delivery argument decides which of the two
 * happens: neither, showing alone, or showing and keeping. The last test needs no announcement and
 * checks only how a held time is put into words.
 */
#include "state/scheduler/announce.h"

#include "state/results/unseen_results.h"

#include "scheduler_test_support.h"

namespace pelmora::testing {
namespace {

using std::chrono::seconds;

class Announce : public SchedulerFixture {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        // Two accounts share alpha and one is alone on beta, so a test can choose whether a
        // network's name is enough. Only a1 and b1 get a handle; a2 has to be told apart by its
        // name.
        addAccount(QStringLiteral("a1"), QStringLiteral("alpha"), PlatformTier::openApi, QStringLiteral("@one"));
        addAccount(QStringLiteral("a2"), QStringLiteral("alpha"));
        addAccount(QStringLiteral("b1"), QStringLiteral("beta"), PlatformTier::openApi, QStringLiteral("@beta"));
    }

    static PostTarget done(const QString& accountId)
    {
        // A published target carries a successful result too, with a remote id made from the
        // account, such as "r-a1".
        PostTarget t = target(accountId, TargetStatus::published);
        t.result = PublishResult::ok(DateTime::utc(2026, 3, 1, 12), QStringLiteral("r-") + accountId);
        return t;
    }

    PostPtr postOf(QList<PostTarget> targets)
    {
        return scheduledPost(
            QStringLiteral("p1"), std::move(targets), time.now(), QStringLiteral("Hello"), PostStatus::published);
    }

    void announce(PostPtr post, QSet<QString> changed, RunEndDelivery delivery = RunEndDelivery::notifyAndRemember)
    {
        // Waits for the whole announcement, so a test can look at the notices and the storage
        // straight afterwards.
        waitForTask(announcePublishResult(services, std::move(post), std::move(changed), delivery));
    }

    // Reads through a new object over the fixture's storage, so the tests see what was really
    // written.
    UnseenResultsFile unseen() { return waitForTask(UnseenResults(storage).read()); }
};

TEST_F(Announce, NoneShowsAndKeepsNothing)
{
    announce(postOf({ done(QStringLiteral("a1")) }), { QStringLiteral("a1") }, RunEndDelivery::none);
    EXPECT_TRUE(notifications->shown.isEmpty());
    EXPECT_TRUE(unseen().entries.isEmpty());
}

TEST_F(Announce, OneNoticeIsKeptWithoutLinesAndAGroupWithTheSummarysLines)
{
    announce(postOf({ done(QStringLiteral("b1")) }), { QStringLiteral("b1") });
    // ASSERT rather than EXPECT, because first() on an empty list is not allowed and the test has
    // to stop here.
    ASSERT_EQ(notifications->shown.size(), 1);
    ASSERT_EQ(notifications->shown.first().size(), 1);
    auto kept = unseen().entries;
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().postId, QStringLiteral("p1"));
    EXPECT_EQ(kept.first().title, notifications->shown.first().first().title);
    EXPECT_TRUE(kept.first().lines.isEmpty());

    // The same post is announced again with one more account. The entry count stays at one, so the
    // new entry takes the place of the earlier one for p1.
    announce(postOf({ done(QStringLiteral("a1")), done(QStringLiteral("b1")) }),
        { QStringLiteral("a1"), QStringLiteral("b1") });
    const auto group = notifications->shown.last();
    // Two account notices plus the summary, which comes last and is the one whose title and lines
    // are kept.
    ASSERT_EQ(group.size(), 3);
    kept = unseen().entries;
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().title, group.last().title);
    EXPECT_EQ(kept.first().lines, group.last().lines);
    EXPECT_FALSE(kept.first().lines.isEmpty());
}

TEST_F(Announce, NotifyShowsWithoutKeeping)
{
    announce(postOf({ done(QStringLiteral("b1")) }), { QStringLiteral("b1") }, RunEndDelivery::notify);
    EXPECT_EQ(notifications->shown.size(), 1);
    EXPECT_TRUE(unseen().entries.isEmpty());
}

TEST_F(Announce, AccountsShareANetworkAreToldApartByHandleOrName)
{
    announce(postOf({ done(QStringLiteral("a1")), done(QStringLiteral("a2")), done(QStringLiteral("b1")) }),
        { QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1") });
    ASSERT_EQ(notifications->shown.size(), 1);
    // Keyed by notice id, "result:" then post then account, so the checks don't depend on the
    // order in the group.
    QHash<QString, QString> bodies;
    for (const auto& notice : notifications->shown.first())
        bodies.insert(notice.id, notice.body);
    EXPECT_EQ(bodies.value(QStringLiteral("result:p1:a1")), QStringLiteral("@one"));
    EXPECT_EQ(bodies.value(QStringLiteral("result:p1:a2")), QStringLiteral("Name of a2"));
    // Alone on its network: the network's name says enough.
    EXPECT_EQ(bodies.value(QStringLiteral("result:p1:b1")), QString());
}

TEST_F(Announce, HeldTimesReadAsTheClockSettingSays)
{
    // Must come before the first local time is built, or the cases would depend on the zone of the
    // machine running the test.
    const ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const DateTime now = DateTime::local(2026, 3, 4, 10, 0); // a Wednesday
    struct Case {
        DateTime at;
        ClockFormat format;
        QString words;
    };
    // Seen from Wednesday 4 March: the same day gives the time alone, the next day "tomorrow",
    // three days ahead the weekday, and 16 days ahead weekday and date. Another year adds the year
    // and drops the weekday.
    const QList<Case> cases = {
        { DateTime::local(2026, 3, 4, 18, 5), ClockFormat::twentyFourHour, QStringLiteral("18:05") },
        { DateTime::local(2026, 3, 4, 18, 5), ClockFormat::twelveHour, QStringLiteral("6:05 PM") },
        { DateTime::local(2026, 3, 5, 9, 30), ClockFormat::twentyFourHour, QStringLiteral("tomorrow, 09:30") },
        { DateTime::local(2026, 3, 7, 9, 30), ClockFormat::twentyFourHour, QStringLiteral("Saturday, 09:30") },
        { DateTime::local(2026, 3, 20, 9, 30), ClockFormat::twelveHour, QStringLiteral("Fri 20 Mar, 9:30 AM") },
        { DateTime::local(2027, 1, 2, 9, 30), ClockFormat::twentyFourHour, QStringLiteral("2 Jan 2027, 09:30") },
        { DateTime::local(2026, 3, 3, 9, 30), ClockFormat::twentyFourHour, QStringLiteral("Yesterday, 09:30") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(heldTimeWords(c.at, now, c.format), c.words) << c.words.toStdString();
}

} // namespace
} // namespace pelmora::testing
