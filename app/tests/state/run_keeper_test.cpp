/*
 * Tests how PublishRunKeeper shares one publish host between several holders of a post and between
 * several posts. A test builds the keeper over a recording host, takes and gives up holds, feeds
 * it progress, host signals or a new lifecycle state, and then reads what reached the host or the
 * fixture's callback lists. Time is virtual, so the 60 s before a resend and the 30 s limit on
 * waiting for sync pass at once; settle() lets coroutines run before a result is read.
 * KeptPublishHost is tested alongside, as the session's way to take a hold through the keeper.
 */
#include "state/run/publish_run_keeper.h"

#include "platform/debug_console.h"
#include "run_fakes.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::runProgress;
using testing::runTarget;
using testing::settle;
using testing::StartedTask;

// A free function with the gate as a parameter: the coroutine frame then owns a reference to it,
// while the callback that starts the wait returns at once and drops its local one.
QCoro::Task<void> keeperTestWaitFor(std::shared_ptr<Completion> gate)
{
    auto waiting = gate->wait();
    co_await std::move(waiting);
}

class PublishRunKeeperTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The keeper goes first, so that whatever still runs below finds it disposed. The gate and
        // the timers follow while the fixture exists, because the callbacks refer to its members.
        if (keeper)
            keeper->dispose();
        // A sync that lost its race still runs to its end.
        if (syncGate)
            syncGate->complete();
        time.flush();
        settle();
    }

    // Leaves the keeper in the fixture too, where hold(), release() and TearDown() look for it.
    // The sync gate and the lifecycle are read when the keeper asks, so a test may change both
    // after this call.
    std::shared_ptr<PublishRunKeeper> makeKeeper(
        PublishSurfacePlatform platform = PublishSurfacePlatform::desktop, bool cancelOnTimeout = false)
    {
        PublishRunKeeper::Options options;
        options.host = host;
        options.onCancel = [this](const QString& postId) { cancels.append(postId); };
        options.openPost = [this](const QString& postId) { opened.append(postId); };
        options.notify = [this](const QString& title, const QString& body, const QString& postId) {
            notices.append(postId + QStringLiteral(": ") + title + QStringLiteral(". ") + body);
        };
        options.beforeRelease = [this] {
            ++syncs;
            auto gate = syncGate;
            // Without a gate from the test the sync counts as finished: a completion that is
            // already complete lets the wait end.
            if (!gate) {
                gate = std::make_shared<Completion>();
                gate->complete();
            }
            return keeperTestWaitFor(gate);
        };
        options.onRefused = [this] { ++refusals; };
        options.platform = platform;
        options.cancelOnTimeout = cancelOnTimeout;
        options.lifecycleState = [this] { return lifecycle; };
        options.clock = time.clock();
        options.delay = time.delay();
        keeper = std::make_shared<PublishRunKeeper>(std::move(options));
        return keeper;
    }

    // Gets the answer by settling once, so no time may be needed for it. Without networks and
    // title it is a plain hold, which does not begin the host again for a post already held.
    bool hold(const QString& postId, QList<PublishHostNetwork> networks = {}, std::optional<QString> title = {})
    {
        StartedTask<bool> holding(keeper->hold(postId, std::move(networks), std::move(title)));
        settle();
        return holding.take();
    }
    // Expects the release to end without time passing. Where a release has to wait for sync, the
    // tests start it as a StartedTask themselves.
    void release(const QString& postId, std::optional<QString> summary = {})
    {
        StartedTask<void> ending(keeper->end(postId, std::move(summary)));
        settle();
        EXPECT_TRUE(ending.done());
    }
    // Pairs an update with its post, as in "p1: Posting to A", so one comparison checks which
    // posts were sent, in what order and with what text.
    QStringList headlines() const
    {
        QStringList list;
        for (const auto& update : host->updates)
            list.append(update.value(QStringLiteral("postId")).toString() + QStringLiteral(": ")
                + update.value(QStringLiteral("headline")).toString());
        return list;
    }

    testing::VirtualTime time;
    std::shared_ptr<testing::RecordingPublishHost> host = std::make_shared<testing::RecordingPublishHost>();
    // Empty means the application's state is not known; the keeper then goes by the host's window
    // signals.
    std::optional<AppLifecycleState> lifecycle = AppLifecycleState::resumed;
    std::shared_ptr<PublishRunKeeper> keeper;
    // Null lets a sync finish at once. A completion set here holds it up until the test or
    // TearDown() completes it.
    std::shared_ptr<Completion> syncGate;
    QStringList cancels;
    QStringList opened;
    QStringList notices;
    int syncs = 0;
    int refusals = 0;
};

TEST_F(PublishRunKeeperTest, ThreeHoldsBeginTwiceAndEndOnceWithTheFirstSummary)
{
    makeKeeper();
    KeptPublishHost session(keeper);
    keeper->begin(QStringLiteral("p1")); // the post actions
    settle();
    EXPECT_TRUE(hold(QStringLiteral("p1"))); // the publish call
    // Networks and a title are news to the host, so the third hold begins it a second time; the
    // plain second hold did not.
    const QList<PublishHostNetwork> networks { { QStringLiteral("a1"), QStringLiteral("Mastodon"), 2048 } };
    StartedTask<bool> sessionBegin(
        session.begin(networks, QStringLiteral("p1"), QStringLiteral("Posting to 1 network")));
    settle();
    EXPECT_TRUE(sessionBegin.take());
    EXPECT_EQ(keeper->holdsOf(QStringLiteral("p1")), 3);

    // Three holds, two begins: the first went out with a default title and no networks, the second
    // with what the session knew.
    ASSERT_EQ(host->begins.size(), 2);
    EXPECT_TRUE(host->begins[0].networks.isEmpty());
    EXPECT_EQ(host->begins[0].title, QStringLiteral("Getting your post ready"));
    EXPECT_EQ(host->begins[1].networks, networks);
    EXPECT_EQ(host->begins[1].title, QStringLiteral("Posting to 1 network"));

    // This summary is kept while two holds remain. The next release brings a different one and the
    // last brings none, yet the host hears the first.
    StartedTask<void> sessionEnd(session.end(QStringLiteral("p1"), QStringLiteral("Posted to 1 network")));
    settle();
    release(QStringLiteral("p1"), QStringLiteral("Posting stopped"));
    EXPECT_TRUE(host->ends.isEmpty());
    release(QStringLiteral("p1"));
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Posted to 1 network"));
    EXPECT_TRUE(keeper->heldPosts().isEmpty());
    // The session's second end, and releasing a post no longer held, do nothing.
    StartedTask<void> again(session.end(QStringLiteral("p1"), QStringLiteral("Again")));
    release(QStringLiteral("p1"));
    EXPECT_EQ(host->ends.size(), 1);
    // The application was in front throughout, so no release asked for a sync.
    EXPECT_EQ(syncs, 0);
}

TEST_F(PublishRunKeeperTest, AReleaseWithoutSummaryEndsWithWhatTheProgressSays)
{
    makeKeeper();
    hold(QStringLiteral("p1"));
    // One of two targets posted and one failed, which gives the summary "Posted to 1 of 2, 1
    // failed" when the release brings none.
    keeper->progress(QStringLiteral("p1"),
        runProgress(QStringLiteral("p1"),
            { runTarget(QStringLiteral("a1"), QStringLiteral("A"), TargetOutcome::published),
                runTarget(QStringLiteral("a2"), QStringLiteral("B"), TargetOutcome::failed) }));
    release(QStringLiteral("p1"));
    // No progress comes for p2, which leaves the plain fallback text as its summary.
    hold(QStringLiteral("p2"));
    release(QStringLiteral("p2"));
    ASSERT_EQ(host->ends.size(), 2);
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Posted to 1 of 2, 1 failed"));
    EXPECT_EQ(host->ends[1].summary, QStringLiteral("Posting stopped"));
}

TEST_F(PublishRunKeeperTest, TwoHeldPostsShareTheHeadlineUntilOneIsReleased)
{
    makeKeeper();
    hold(QStringLiteral("p1"));
    hold(QStringLiteral("p2"));
    // Drops the updates that the two holds sent, so the list starts with the progress below.
    host->updates.clear();
    keeper->progress(QStringLiteral("p1"),
        runProgress(QStringLiteral("p1"),
            { runTarget(QStringLiteral("a1"), QStringLiteral("A"), std::nullopt, ProgressStage::posting) }));
    // On its own p1 would read "Posting to A", but with two posts held the headline counts posts.
    // Just the post that made progress is sent.
    EXPECT_EQ(headlines(), (QStringList { QStringLiteral("p1: Posting 2 posts") }));

    // The session's own snapshot keeps everything but the headline.
    QVariantMap snapshot { { QStringLiteral("postId"), QStringLiteral("p2") },
        { QStringLiteral("headline"), QStringLiteral("Sending to B") }, { QStringLiteral("posted"), 0 } };
    keeper->sessionUpdate(QStringLiteral("p2"), snapshot);
    ASSERT_EQ(host->updates.size(), 2);
    EXPECT_EQ(host->updates[1].value(QStringLiteral("headline")), QVariant(QStringLiteral("Posting 2 posts")));
    EXPECT_EQ(host->updates[1].value(QStringLiteral("posted")), QVariant(0));

    host->updates.clear();
    release(QStringLiteral("p2"));
    // Giving up p2 changes the headline of p1 back to its own, so p1 is sent again without new
    // progress.
    EXPECT_EQ(headlines(), (QStringList { QStringLiteral("p1: Posting to A") }));
    EXPECT_EQ(host->ends.size(), 1);
}

TEST_F(PublishRunKeeperTest, AnUnchangedSnapshotGoesAgainOnlyAMinuteLater)
{
    makeKeeper();
    hold(QStringLiteral("p1"));
    EXPECT_EQ(host->updates.size(), 1); // the first hold sends at once
    const auto working = runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("A"), std::nullopt, ProgressStage::uploading, 100) }, 100);
    keeper->progress(QStringLiteral("p1"), working);
    EXPECT_EQ(host->updates.size(), 2);
    // The same snapshot with no time gone by: neither the repeated progress nor the sign of life
    // reaches the host.
    keeper->progress(QStringLiteral("p1"), working);
    keeper->alive(QStringLiteral("p1"));
    EXPECT_EQ(host->updates.size(), 2);
    time.advance(std::chrono::seconds(59));
    keeper->alive(QStringLiteral("p1"));
    EXPECT_EQ(host->updates.size(), 2);
    // 59 s and 1 s make 60 s since the last send, and reaching the minute is enough to send the
    // same snapshot again.
    time.advance(std::chrono::seconds(1));
    keeper->alive(QStringLiteral("p1"));
    EXPECT_EQ(host->updates.size(), 3);
    // A change goes at once; so does everything when a new post is held (force).
    auto further = working;
    further.permille = 200;
    keeper->progress(QStringLiteral("p1"), further);
    EXPECT_EQ(host->updates.size(), 4);
    hold(QStringLiteral("p2"));
    // From 4 to 6: the new post is sent, and p1 along with it although its own progress has not
    // changed.
    EXPECT_EQ(host->updates.size(), 6);
    // Not held: nothing.
    keeper->alive(QStringLiteral("p3"));
    keeper->progress(QStringLiteral("p3"), working);
    EXPECT_EQ(host->updates.size(), 6);
}

TEST_F(PublishRunKeeperTest, TheLastReleaseWhileHiddenWaitsForCloudSyncAtMostHalfAMinute)
{
    makeKeeper();
    DebugConsoleCapture console;
    // Stays closed for the whole test, so just the time limit can end the wait.
    syncGate = std::make_shared<Completion>();
    hold(QStringLiteral("p1"));
    // Changed after the hold, so it is the release and not the begin that meets the hidden state.
    lifecycle = AppLifecycleState::hidden;
    StartedTask<void> ending(keeper->end(QStringLiteral("p1"), QStringLiteral("Done")));
    settle();
    EXPECT_EQ(syncs, 1);
    // 29 s is still inside the limit, and the host must not have been told of an end yet. One
    // second more reaches 30 s.
    time.advance(std::chrono::seconds(29));
    settle();
    EXPECT_FALSE(ending.done());
    EXPECT_TRUE(host->ends.isEmpty());
    time.advance(std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(ending.done());
    // The timeout ends the wait without failing the release: the host still gets the caller's
    // summary, and the console a line about the sync.
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Done"));
    EXPECT_TRUE(console.printed(QStringLiteral("Before releasing the run: TimeoutException")));
}

TEST_F(PublishRunKeeperTest, AHoldDuringTheReleaseWaitKeepsTheSessionOpen)
{
    makeKeeper();
    syncGate = std::make_shared<Completion>();
    hold(QStringLiteral("p1"));
    lifecycle = AppLifecycleState::paused;
    StartedTask<void> ending(keeper->end(QStringLiteral("p1")));
    settle();
    EXPECT_FALSE(ending.done());
    // Noted before the new hold, which has to find the host's session still open and so must not
    // begin another.
    const int begins = int(host->begins.size());
    EXPECT_TRUE(hold(QStringLiteral("p1")));
    settle();
    // The release is called off at once, without waiting out the 30 s.
    EXPECT_TRUE(ending.done());
    EXPECT_TRUE(host->ends.isEmpty());
    EXPECT_EQ(keeper->holdsOf(QStringLiteral("p1")), 1);
    EXPECT_EQ(host->begins.size(), begins);
    // A later release whose sync finishes ends it.
    syncGate->complete();
    release(QStringLiteral("p1"));
    EXPECT_EQ(host->ends.size(), 1);
}

TEST_F(PublishRunKeeperTest, AReleaseInFrontOrWithOtherRunsDoesNotWaitForSync)
{
    makeKeeper();
    syncGate = std::make_shared<Completion>();
    hold(QStringLiteral("p1"));
    // In front, so the closed gate does not hold this release up; release() itself checks that it
    // has ended.
    release(QStringLiteral("p1"));
    hold(QStringLiteral("p2"));
    hold(QStringLiteral("p3"));
    lifecycle = AppLifecycleState::hidden;
    // Hidden now, but p3 is still held. This is not the last release, so it goes without a sync.
    release(QStringLiteral("p2"));
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(host->ends.size(), 2);
    // A closing host window counts as hidden while the application's state is not known.
    lifecycle = std::nullopt;
    host->send(PublishHostWindowClosing {});
    EXPECT_EQ(keeper->windowState(), PublishWindowPresence::gone);
    StartedTask<void> ending(keeper->end(QStringLiteral("p3")));
    settle();
    EXPECT_EQ(syncs, 1);
    syncGate->complete();
    settle();
    EXPECT_TRUE(ending.done());
    EXPECT_EQ(host->ends.size(), 3);
    // A known state wins over the earlier closing signal: inactive counts as open, though no
    // signal said that the window came back.
    lifecycle = AppLifecycleState::inactive;
    EXPECT_EQ(keeper->windowState(), PublishWindowPresence::open);
}

TEST_F(PublishRunKeeperTest, ARunPlanBeginsTheHostWithAtLeastOneMebibytePerNetwork)
{
    makeKeeper();
    PublishRunPlan plan;
    plan.targets.append(PlannedTarget { QStringLiteral("a1"), QStringLiteral("Mastodon"), ProgressShape::plain() });
    ProgressShape video = ProgressShape::plain();
    // 5000000 lies above the floor of 1048576 and is passed on as it is, while the plain shape of
    // the first target comes out at the floor.
    video.slots.append(ProgressSlot { QStringLiteral("m1"), 5000000 });
    plan.targets.append(PlannedTarget { QStringLiteral("a2"), QStringLiteral("YouTube"), video });
    keeper->planned(QStringLiteral("p1"), plan); // not held: nothing
    EXPECT_TRUE(host->begins.isEmpty());
    hold(QStringLiteral("p1"), {}, QStringLiteral("Posting to 2 networks"));
    // Now that p1 is held, the plan begins the host again with its networks. The title is the one
    // given with the hold.
    keeper->planned(QStringLiteral("p1"), plan);
    settle();
    ASSERT_EQ(host->begins.size(), 2);
    const QList<PublishHostNetwork> expected { { QStringLiteral("a1"), QStringLiteral("Mastodon"), 1048576 },
        { QStringLiteral("a2"), QStringLiteral("YouTube"), 5000000 } };
    EXPECT_EQ(host->begins[1].networks, expected);
    EXPECT_EQ(host->begins[1].title, QStringLiteral("Posting to 2 networks"));
}

TEST_F(PublishRunKeeperTest, SignalsOfTheHost)
{
    makeKeeper(PublishSurfacePlatform::ios, false);
    hold(QStringLiteral("p1"));
    // A cancel for a post that is not held is dropped.
    host->send(PublishHostCancelRequested { QStringLiteral("p2") });
    EXPECT_TRUE(cancels.isEmpty());
    host->send(PublishHostCancelRequested { QStringLiteral("p1") });
    EXPECT_EQ(cancels, QStringList { QStringLiteral("p1") });
    // With cancelOnTimeout off, a time-out adds no cancel and no notice; the list keeps its one
    // entry from above.
    host->send(PublishHostTimedOut {});
    EXPECT_EQ(cancels.size(), 1);
    EXPECT_TRUE(notices.isEmpty());
    // Opening needs no hold: p7 was not held and is opened all the same.
    host->send(PublishHostOpenPost { QStringLiteral("p7") });
    EXPECT_EQ(opened, QStringList { QStringLiteral("p7") });
}

TEST_F(PublishRunKeeperTest, AndroidsTimeOutCancelsEveryHeldRunAndSaysSo)
{
    makeKeeper(PublishSurfacePlatform::android, true);
    hold(QStringLiteral("p1"));
    hold(QStringLiteral("p2"));
    host->send(PublishHostTimedOut {});
    // The held posts are cancelled one by one in the order of their holds, and each gets its own
    // notice.
    EXPECT_EQ(cancels, (QStringList { QStringLiteral("p1"), QStringLiteral("p2") }));
    const QString text = QStringLiteral(
        "Posting stopped. Android's limit for background uploads was reached. Open PELMORA and retry.");
    EXPECT_EQ(notices, (QStringList { QStringLiteral("p1: ") + text, QStringLiteral("p2: ") + text }));
}

TEST_F(PublishRunKeeperTest, AHostThatRefusesOrFailsNeverBreaksTheRun)
{
    makeKeeper();
    DebugConsoleCapture console;
    host->answer = false;
    EXPECT_FALSE(hold(QStringLiteral("p1")));
    EXPECT_EQ(refusals, 1);
    // A refusal is no fault: a person's terminal hears nothing of it.
    EXPECT_FALSE(console.printed(QStringLiteral("publish-host begin started=false")));
    // Begins again for the same post, and first begins while hidden, raise nothing.
    EXPECT_FALSE(hold(QStringLiteral("p1"), {}, QStringLiteral("Title")));
    lifecycle = AppLifecycleState::hidden;
    EXPECT_FALSE(hold(QStringLiteral("p2")));
    EXPECT_EQ(refusals, 1);

    // Back in front, because a refusal met while hidden is not reported and the count below would
    // stay at 1.
    lifecycle = AppLifecycleState::resumed;
    host->beginFails = true;
    host->updateFails = true;
    EXPECT_FALSE(hold(QStringLiteral("p3")));
    settle();
    EXPECT_TRUE(console.printed(QStringLiteral("publish-host begin failed: runtime_error")))
        << console.lines().join(u'\n').toStdString();
    EXPECT_TRUE(console.printed(QStringLiteral("publish-host update failed: runtime_error")));
    // A begin that throws is reported just like one answered with no, which takes the count from 1
    // to 2.
    EXPECT_EQ(refusals, 2);
    StartedTask<bool> retaking(keeper->retake(QStringLiteral("nobody"), {}));
    settle();
    EXPECT_FALSE(retaking.take());
}

TEST_F(PublishRunKeeperTest, TheKeptHostPassesOnOnlyTheSessionsSignals)
{
    makeKeeper();
    KeptPublishHost kept(keeper);
    QList<PublishHostSignal> received;
    // Cuts the connection when it is destroyed. Declared after the list, it goes first, so no
    // signal can reach a list that is gone.
    QObject context;
    QObject::connect(&kept.signals(), &PublishHostSignals::received, &context,
        [&](const PublishHostSignal& signal) { received.append(signal); });
    host->send(PublishHostCancelRequested { QStringLiteral("p1") });
    host->send(PublishHostOpenPost { QStringLiteral("p1") });
    host->send(PublishHostTimedOut {});
    host->send(PublishHostWindowClosing {});
    // Four signals sent, two passed on. Cancelling and opening stay with the keeper, which has its
    // own callbacks for them.
    ASSERT_EQ(received.size(), 2);
    EXPECT_TRUE(std::holds_alternative<PublishHostTimedOut>(received[0]));
    EXPECT_TRUE(std::holds_alternative<PublishHostWindowClosing>(received[1]));

    // Snapshots only for posts this host began.
    StartedTask<void> stray(kept.update(QVariantMap { { QStringLiteral("postId"), QStringLiteral("p1") } }));
    EXPECT_TRUE(host->updates.isEmpty());
    StartedTask<bool> began(kept.begin({}, QStringLiteral("p1"), QStringLiteral("T")));
    settle();
    // The hold taken by begin has sent a snapshot already; clearing it leaves the session's own
    // update to be counted.
    host->updates.clear();
    StartedTask<void> update(kept.update(QVariantMap {
        { QStringLiteral("postId"), QStringLiteral("p1") }, { QStringLiteral("headline"), QStringLiteral("H") } }));
    // One post is held, so the session's headline "H" goes through unchanged; with two held it
    // would be replaced.
    ASSERT_EQ(host->updates.size(), 1);
    EXPECT_EQ(host->updates[0].value(QStringLiteral("headline")), QVariant(QStringLiteral("H")));
    kept.dispose();
    // The keeper has not been disposed here. It is the kept host that no longer passes signals on.
    host->send(PublishHostTimedOut {});
    EXPECT_EQ(received.size(), 2);
}

TEST_F(PublishRunKeeperTest, DisposingStopsListeningAndDisposesTheHost)
{
    makeKeeper();
    hold(QStringLiteral("p1"));
    keeper->dispose();
    EXPECT_EQ(host->disposals, 1);
    host->send(PublishHostCancelRequested { QStringLiteral("p1") });
    EXPECT_TRUE(cancels.isEmpty());
    // A second disposal is allowed and does not reach the host again. TearDown() relies on this,
    // as it disposes the keeper once more.
    keeper->dispose();
    EXPECT_EQ(host->disposals, 1);
}

} // namespace
} // namespace pelmora
