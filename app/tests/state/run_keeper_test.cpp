#include "state/run/publish_run_keeper.h"

#include "platform/debug_console.h"
#include "run_fakes.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace pelmora {
namespace {

using testing::runProgress;
using testing::runTarget;
using testing::settle;
using testing::StartedTask;

QCoro::Task<void> keeperTestWaitFor(std::shared_ptr<Completion> gate)
{
    auto waiting = gate->wait();
    co_await std::move(waiting);
}

class PublishRunKeeperTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (keeper)
            keeper->dispose();
        // A sync that lost its race still runs to its end.
        if (syncGate)
            syncGate->complete();
        time.flush();
        settle();
    }

    std::shared_ptr<PublishRunKeeper> makeKeeper(
        PublishSurfacePlatform platform = PublishSurfacePlatform::desktop, bool cancelOnTimeout = false)
    {
        PublishRunKeeper::Options options;
        options.host = host;
        options.onCancel = [this](const QString& postId) { cancels.append(postId); };
        options.openPost = [this](const QString& postId) { opened.append(postId); };
        options.notify = [this](const QString& title, const QString& body, const QString& postId) {
            notices.append(postId + u": "_s + title + u". "_s + body);
        };
        options.beforeRelease = [this] {
            ++syncs;
            auto gate = syncGate;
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

    bool hold(const QString& postId, QList<PublishHostNetwork> networks = {}, std::optional<QString> title = {})
    {
        StartedTask<bool> holding(keeper->hold(postId, std::move(networks), std::move(title)));
        settle();
        return holding.take();
    }
    void release(const QString& postId, std::optional<QString> summary = {})
    {
        StartedTask<void> ending(keeper->end(postId, std::move(summary)));
        settle();
        EXPECT_TRUE(ending.done());
    }
    QStringList headlines() const
    {
        QStringList list;
        for (const auto& update : host->updates)
            list.append(update.value(u"postId"_s).toString() + u": "_s + update.value(u"headline"_s).toString());
        return list;
    }

    testing::VirtualTime time;
    std::shared_ptr<testing::RecordingPublishHost> host = std::make_shared<testing::RecordingPublishHost>();
    std::optional<AppLifecycleState> lifecycle = AppLifecycleState::resumed;
    std::shared_ptr<PublishRunKeeper> keeper;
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
    keeper->begin(u"p1"_s); // the post actions
    settle();
    EXPECT_TRUE(hold(u"p1"_s)); // the publish call
    const QList<PublishHostNetwork> networks { { u"a1"_s, u"Mastodon"_s, 2048 } };
    StartedTask<bool> sessionBegin(session.begin(networks, u"p1"_s, u"Posting to 1 network"_s));
    settle();
    EXPECT_TRUE(sessionBegin.take());
    EXPECT_EQ(keeper->holdsOf(u"p1"_s), 3);

    ASSERT_EQ(host->begins.size(), 2);
    EXPECT_TRUE(host->begins[0].networks.isEmpty());
    EXPECT_EQ(host->begins[0].title, u"Getting your post ready"_s);
    EXPECT_EQ(host->begins[1].networks, networks);
    EXPECT_EQ(host->begins[1].title, u"Posting to 1 network"_s);

    StartedTask<void> sessionEnd(session.end(u"p1"_s, u"Posted to 1 network"_s));
    settle();
    release(u"p1"_s, u"Posting stopped"_s);
    EXPECT_TRUE(host->ends.isEmpty());
    release(u"p1"_s);
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, u"Posted to 1 network"_s);
    EXPECT_TRUE(keeper->heldPosts().isEmpty());
    // The session's second end, and releasing a post no longer held, do nothing.
    StartedTask<void> again(session.end(u"p1"_s, u"Again"_s));
    release(u"p1"_s);
    EXPECT_EQ(host->ends.size(), 1);
    EXPECT_EQ(syncs, 0);
}

TEST_F(PublishRunKeeperTest, AReleaseWithoutSummaryEndsWithWhatTheProgressSays)
{
    makeKeeper();
    hold(u"p1"_s);
    keeper->progress(u"p1"_s, runProgress(u"p1"_s,
        { runTarget(u"a1"_s, u"A"_s, TargetOutcome::published), runTarget(u"a2"_s, u"B"_s, TargetOutcome::failed) }));
    release(u"p1"_s);
    hold(u"p2"_s);
    release(u"p2"_s);
    ASSERT_EQ(host->ends.size(), 2);
    EXPECT_EQ(host->ends[0].summary, u"Posted to 1 of 2, 1 failed"_s);
    EXPECT_EQ(host->ends[1].summary, u"Posting stopped"_s);
}

TEST_F(PublishRunKeeperTest, TwoHeldPostsShareTheHeadlineUntilOneIsReleased)
{
    makeKeeper();
    hold(u"p1"_s);
    hold(u"p2"_s);
    host->updates.clear();
    keeper->progress(u"p1"_s, runProgress(u"p1"_s, { runTarget(u"a1"_s, u"A"_s, std::nullopt, ProgressStage::posting) }));
    EXPECT_EQ(headlines(), (QStringList { u"p1: Posting 2 posts"_s }));

    // The session's own snapshot keeps everything but the headline.
    QVariantMap snapshot { { u"postId"_s, u"p2"_s }, { u"headline"_s, u"Sending to B"_s }, { u"posted"_s, 0 } };
    keeper->sessionUpdate(u"p2"_s, snapshot);
    ASSERT_EQ(host->updates.size(), 2);
    EXPECT_EQ(host->updates[1].value(u"headline"_s), QVariant(u"Posting 2 posts"_s));
    EXPECT_EQ(host->updates[1].value(u"posted"_s), QVariant(0));

    host->updates.clear();
    release(u"p2"_s);
    EXPECT_EQ(headlines(), (QStringList { u"p1: Posting to A"_s }));
    EXPECT_EQ(host->ends.size(), 1);
}

TEST_F(PublishRunKeeperTest, AnUnchangedSnapshotGoesAgainOnlyAMinuteLater)
{
    makeKeeper();
    hold(u"p1"_s);
    EXPECT_EQ(host->updates.size(), 1); // the first hold sends at once
    const auto working
        = runProgress(u"p1"_s, { runTarget(u"a1"_s, u"A"_s, std::nullopt, ProgressStage::uploading, 100) }, 100);
    keeper->progress(u"p1"_s, working);
    EXPECT_EQ(host->updates.size(), 2);
    keeper->progress(u"p1"_s, working);
    keeper->alive(u"p1"_s);
    EXPECT_EQ(host->updates.size(), 2);
    time.advance(std::chrono::seconds(59));
    keeper->alive(u"p1"_s);
    EXPECT_EQ(host->updates.size(), 2);
    time.advance(std::chrono::seconds(1));
    keeper->alive(u"p1"_s);
    EXPECT_EQ(host->updates.size(), 3);
    // A change goes at once; so does everything when a new post is held (force).
    auto further = working;
    further.permille = 200;
    keeper->progress(u"p1"_s, further);
    EXPECT_EQ(host->updates.size(), 4);
    hold(u"p2"_s);
    EXPECT_EQ(host->updates.size(), 6);
    // Not held: nothing.
    keeper->alive(u"p3"_s);
    keeper->progress(u"p3"_s, working);
    EXPECT_EQ(host->updates.size(), 6);
}

TEST_F(PublishRunKeeperTest, TheLastReleaseWhileHiddenWaitsForCloudSyncAtMostHalfAMinute)
{
    makeKeeper();
    DebugConsoleCapture console;
    syncGate = std::make_shared<Completion>();
    hold(u"p1"_s);
    lifecycle = AppLifecycleState::hidden;
    StartedTask<void> ending(keeper->end(u"p1"_s, u"Done"_s));
    settle();
    EXPECT_EQ(syncs, 1);
    time.advance(std::chrono::seconds(29));
    settle();
    EXPECT_FALSE(ending.done());
    EXPECT_TRUE(host->ends.isEmpty());
    time.advance(std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(ending.done());
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, u"Done"_s);
    EXPECT_TRUE(console.printed(u"Before releasing the run: TimeoutException"_s));
}

TEST_F(PublishRunKeeperTest, AHoldDuringTheReleaseWaitKeepsTheSessionOpen)
{
    makeKeeper();
    syncGate = std::make_shared<Completion>();
    hold(u"p1"_s);
    lifecycle = AppLifecycleState::paused;
    StartedTask<void> ending(keeper->end(u"p1"_s));
    settle();
    EXPECT_FALSE(ending.done());
    const int begins = int(host->begins.size());
    EXPECT_TRUE(hold(u"p1"_s));
    settle();
    // The release is called off at once, without waiting out the 30 s.
    EXPECT_TRUE(ending.done());
    EXPECT_TRUE(host->ends.isEmpty());
    EXPECT_EQ(keeper->holdsOf(u"p1"_s), 1);
    EXPECT_EQ(host->begins.size(), begins);
    // A later release whose sync finishes ends it.
    syncGate->complete();
    release(u"p1"_s);
    EXPECT_EQ(host->ends.size(), 1);
}

TEST_F(PublishRunKeeperTest, AReleaseInFrontOrWithOtherRunsDoesNotWaitForSync)
{
    makeKeeper();
    syncGate = std::make_shared<Completion>();
    hold(u"p1"_s);
    release(u"p1"_s);
    hold(u"p2"_s);
    hold(u"p3"_s);
    lifecycle = AppLifecycleState::hidden;
    release(u"p2"_s);
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(host->ends.size(), 2);
    // A closing host window counts as hidden while the application's state is not known.
    lifecycle = std::nullopt;
    host->send(PublishHostWindowClosing {});
    EXPECT_EQ(keeper->windowState(), PublishWindowPresence::gone);
    StartedTask<void> ending(keeper->end(u"p3"_s));
    settle();
    EXPECT_EQ(syncs, 1);
    syncGate->complete();
    settle();
    EXPECT_TRUE(ending.done());
    EXPECT_EQ(host->ends.size(), 3);
    lifecycle = AppLifecycleState::inactive;
    EXPECT_EQ(keeper->windowState(), PublishWindowPresence::open);
}

TEST_F(PublishRunKeeperTest, ARunPlanBeginsTheHostWithAtLeastOneMebibytePerNetwork)
{
    makeKeeper();
    PublishRunPlan plan;
    plan.targets.append(PlannedTarget { u"a1"_s, u"Mastodon"_s, ProgressShape::plain() });
    ProgressShape video = ProgressShape::plain();
    video.slots.append(ProgressSlot { u"m1"_s, 5000000 });
    plan.targets.append(PlannedTarget { u"a2"_s, u"YouTube"_s, video });
    keeper->planned(u"p1"_s, plan); // not held: nothing
    EXPECT_TRUE(host->begins.isEmpty());
    hold(u"p1"_s, {}, u"Posting to 2 networks"_s);
    keeper->planned(u"p1"_s, plan);
    settle();
    ASSERT_EQ(host->begins.size(), 2);
    const QList<PublishHostNetwork> expected { { u"a1"_s, u"Mastodon"_s, 1048576 }, { u"a2"_s, u"YouTube"_s, 5000000 } };
    EXPECT_EQ(host->begins[1].networks, expected);
    EXPECT_EQ(host->begins[1].title, u"Posting to 2 networks"_s);
}

TEST_F(PublishRunKeeperTest, SignalsOfTheHost)
{
    makeKeeper(PublishSurfacePlatform::ios, false);
    hold(u"p1"_s);
    host->send(PublishHostCancelRequested { u"p2"_s });
    EXPECT_TRUE(cancels.isEmpty());
    host->send(PublishHostCancelRequested { u"p1"_s });
    EXPECT_EQ(cancels, QStringList { u"p1"_s });
    host->send(PublishHostTimedOut {});
    EXPECT_EQ(cancels.size(), 1);
    EXPECT_TRUE(notices.isEmpty());
    host->send(PublishHostOpenPost { u"p7"_s });
    EXPECT_EQ(opened, QStringList { u"p7"_s });
}

TEST_F(PublishRunKeeperTest, AndroidsTimeOutCancelsEveryHeldRunAndSaysSo)
{
    makeKeeper(PublishSurfacePlatform::android, true);
    hold(u"p1"_s);
    hold(u"p2"_s);
    host->send(PublishHostTimedOut {});
    EXPECT_EQ(cancels, (QStringList { u"p1"_s, u"p2"_s }));
    const QString text
        = u"Posting stopped. Android's limit for background uploads was reached. Open PELMORA and retry."_s;
    EXPECT_EQ(notices, (QStringList { u"p1: "_s + text, u"p2: "_s + text }));
}

TEST_F(PublishRunKeeperTest, AHostThatRefusesOrFailsNeverBreaksTheRun)
{
    makeKeeper();
    DebugConsoleCapture console;
    host->answer = false;
    EXPECT_FALSE(hold(u"p1"_s));
    EXPECT_EQ(refusals, 1);
    // A refusal is no fault: a person's terminal hears nothing of it.
    EXPECT_FALSE(console.printed(u"publish-host begin started=false"_s));
    // Begins again for the same post, and first begins while hidden, raise nothing.
    EXPECT_FALSE(hold(u"p1"_s, {}, u"Title"_s));
    lifecycle = AppLifecycleState::hidden;
    EXPECT_FALSE(hold(u"p2"_s));
    EXPECT_EQ(refusals, 1);

    lifecycle = AppLifecycleState::resumed;
    host->beginFails = true;
    host->updateFails = true;
    EXPECT_FALSE(hold(u"p3"_s));
    settle();
    EXPECT_TRUE(console.printed(u"publish-host begin failed: runtime_error"_s)) << console.lines().join(u'\n').toStdString();
    EXPECT_TRUE(console.printed(u"publish-host update failed: runtime_error"_s));
    EXPECT_EQ(refusals, 2);
    StartedTask<bool> retaking(keeper->retake(u"nobody"_s, {}));
    settle();
    EXPECT_FALSE(retaking.take());
}

TEST_F(PublishRunKeeperTest, TheKeptHostPassesOnOnlyTheSessionsSignals)
{
    makeKeeper();
    KeptPublishHost kept(keeper);
    QList<PublishHostSignal> received;
    QObject context;
    QObject::connect(&kept.signals(), &PublishHostSignals::received, &context,
        [&](const PublishHostSignal& signal) { received.append(signal); });
    host->send(PublishHostCancelRequested { u"p1"_s });
    host->send(PublishHostOpenPost { u"p1"_s });
    host->send(PublishHostTimedOut {});
    host->send(PublishHostWindowClosing {});
    ASSERT_EQ(received.size(), 2);
    EXPECT_TRUE(std::holds_alternative<PublishHostTimedOut>(received[0]));
    EXPECT_TRUE(std::holds_alternative<PublishHostWindowClosing>(received[1]));

    // Snapshots only for posts this host began.
    StartedTask<void> stray(kept.update(QVariantMap { { u"postId"_s, u"p1"_s } }));
    EXPECT_TRUE(host->updates.isEmpty());
    StartedTask<bool> began(kept.begin({}, u"p1"_s, u"T"_s));
    settle();
    host->updates.clear();
    StartedTask<void> update(kept.update(QVariantMap { { u"postId"_s, u"p1"_s }, { u"headline"_s, u"H"_s } }));
    ASSERT_EQ(host->updates.size(), 1);
    EXPECT_EQ(host->updates[0].value(u"headline"_s), QVariant(u"H"_s));
    kept.dispose();
    host->send(PublishHostTimedOut {});
    EXPECT_EQ(received.size(), 2);
}

TEST_F(PublishRunKeeperTest, DisposingStopsListeningAndDisposesTheHost)
{
    makeKeeper();
    hold(u"p1"_s);
    keeper->dispose();
    EXPECT_EQ(host->disposals, 1);
    host->send(PublishHostCancelRequested { u"p1"_s });
    EXPECT_TRUE(cancels.isEmpty());
    keeper->dispose();
    EXPECT_EQ(host->disposals, 1);
}

} // namespace
} // namespace pelmora
