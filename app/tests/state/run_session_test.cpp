/*
 * Tests the life of one publish run as PublishRunSession keeps it, from preparing through running,
 * holding or stopped to finished. The fixture supplies a recording host and dead man, virtual time
 * and a log; a test begins the session, feeds it progress, window changes and host signals, and
 * reads its state and what went out. How time moves matters: run() goes second by second like a
 * live process, while one long advance() plays a process that was frozen. The recorders and lists
 * belong to the fixture and outlive a session, so in a test that makes several their counts add
 * up.
 */
#include "state/run/publish_run_session.h"

#include "run_fakes.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using std::chrono::seconds;
using testing::runProgress;
using testing::runTarget;
using testing::settle;
using testing::StartedTask;

// One target is posted and one under way, so the run is not finished. The argument sets the
// permille of the second target and of the whole post, which lets a test change the figures
// without changing an outcome.
PostProgress sessionWorking(int permille = 100)
{
    return runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("Mastodon"), TargetOutcome::published, std::nullopt, 1000),
            runTarget(
                QStringLiteral("a2"), QStringLiteral("Bluesky"), std::nullopt, ProgressStage::uploading, permille) },
        permille);
}

// Both targets are posted, 2 of 2, which finish() sums up as "Posted to 2 networks".
PostProgress sessionDone()
{
    return runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("Mastodon"), TargetOutcome::published, std::nullopt, 1000),
            runTarget(QStringLiteral("a2"), QStringLiteral("Bluesky"), TargetOutcome::published, std::nullopt, 1000) },
        1000);
}

class PublishRunSessionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The session is stopped before the remaining timers are flushed, since its callbacks
        // write into members of the fixture.
        if (session)
            session->dispose();
        time.flush();
        settle();
    }

    // Makes a session without beginning it, so no heartbeat runs and the host is not asked. It
    // replaces the fixture's session; tests that make several dispose the previous one first.
    std::shared_ptr<PublishRunSession> makeSession(PublishSurfacePlatform platform, bool visible = true)
    {
        PublishRunSessionEnvironment environment;
        environment.clock = time.clock();
        environment.delay = time.delay();
        environment.log = Logger(
            QStringLiteral("publish-run"), [this](const LogRecord& record) { logLines.append(record.message); });
        session = std::make_shared<PublishRunSession>(
            deadMan, host, [this] { ++cancels; }, [this](const PublishSurfaceState& state) { states.append(state); },
            platform, QStringLiteral("p1"), visible, environment);
        return session;
    }
    // Settles after the begin, so the host's answer is in on return. The run stays in preparing
    // until a first progress arrives.
    std::shared_ptr<PublishRunSession> begun(PublishSurfacePlatform platform, bool visible = true)
    {
        makeSession(platform, visible);
        session->begin(
            { { QStringLiteral("a1"), QStringLiteral("Mastodon"), 1048576 } }, QStringLiteral("Posting to 2 networks"));
        settle();
        return session;
    }
    /// Moves the clock on as a process that runs: a second at a time, every timer on time.
    void run(seconds length)
    {
        // Settling after each second lets the work of a beat finish before the next timer falls
        // due.
        for (seconds passed { 0 }; passed < length; passed += seconds(1)) {
            time.advance(seconds(1));
            settle();
        }
    }
    // Settles so that the ending can run through, host and dead man included, before the state is
    // taken.
    PublishSurfaceState finish(std::optional<PostProgress> progress = std::nullopt,
        std::optional<QString> error = std::nullopt, QSet<QString> unknown = {})
    {
        StartedTask<PublishSurfaceState> finishing(
            session->finish(std::move(progress), std::move(error), std::move(unknown)));
        settle();
        return finishing.take();
    }

    testing::VirtualTime time;
    std::shared_ptr<testing::RecordingPublishHost> host = std::make_shared<testing::RecordingPublishHost>();
    std::shared_ptr<testing::RecordingDeadMan> deadMan = std::make_shared<testing::RecordingDeadMan>();
    std::shared_ptr<PublishRunSession> session;
    QList<PublishSurfaceState> states;
    QStringList logLines;
    int cancels = 0;
};

TEST_F(PublishRunSessionTest, BeginStartsTheHeartbeatAndAsksTheHost)
{
    makeSession(PublishSurfacePlatform::desktop);
    EXPECT_EQ(session->state().phase, PublishSurfacePhase::preparing);
    EXPECT_TRUE(states.isEmpty()); // the first state is not handed out
    session->begin(
        { { QStringLiteral("a1"), QStringLiteral("Mastodon"), 1048576 } }, QStringLiteral("Posting to 1 network"));
    settle();
    ASSERT_EQ(host->begins.size(), 1);
    EXPECT_EQ(host->begins[0].postId, QStringLiteral("p1"));
    EXPECT_EQ(host->begins[0].title, QStringLiteral("Posting to 1 network"));
    EXPECT_TRUE(session->keeperTookIt());
    EXPECT_TRUE(session->heartbeatRunning());
    // One beat falls within the first 15 s and gives one state and one snapshot. Two more come in
    // the next 30 s, which makes 3 states.
    run(seconds(15));
    EXPECT_EQ(states.size(), 1);
    ASSERT_EQ(host->updates.size(), 1);
    EXPECT_EQ(host->updates[0].value(QStringLiteral("postId")), QVariant(QStringLiteral("p1")));
    // Pins the number of fields in a snapshot, so adding or dropping one has to be matched here.
    EXPECT_EQ(host->updates[0].size(), 20);
    run(seconds(30));
    EXPECT_EQ(states.size(), 3);
    EXPECT_EQ(session->freezes(), 0);
}

TEST_F(PublishRunSessionTest, ABeatAfterAGapCountsOneFreezeAndIosGivesAGraceWhenSeenAgain)
{
    begun(PublishSurfacePlatform::ios, false);
    // A beat on time, from which the gap that follows is measured.
    run(seconds(15));
    // The process was frozen: the next beat comes 50 s after the last one.
    time.advance(seconds(50));
    settle();
    EXPECT_EQ(session->freezes(), 1);
    EXPECT_TRUE(session->suspended());
    session->windowChanged(true);
    // The late beat has already counted this gap, 50 s against a limit of 45 s. Coming back into
    // view must not count it a second time, but it does end the suspension.
    EXPECT_EQ(session->freezes(), 1);
    EXPECT_FALSE(session->suspended());
    ASSERT_TRUE(session->graceUntil());
    EXPECT_EQ(*session->graceUntil(), time.now().add(seconds(5)));
    const auto before = states.size();
    run(seconds(5)); // the grace timer's beat ends the grace
    EXPECT_FALSE(session->graceUntil());
    // Exactly one more state than before, from the beat that is set for the end of the grace.
    EXPECT_EQ(states.size(), before + 1);
}

TEST_F(PublishRunSessionTest, SeenAgainLongAfterTheLastBeatCountsOneFreeze)
{
    for (const auto platform : { PublishSurfacePlatform::ios, PublishSurfacePlatform::desktop }) {
        SCOPED_TRACE(enumName(platform).toStdString());
        makeSession(platform, false); // no heartbeat: nothing beats in between
        // One second over the limit of 45 s. With no heartbeat to notice the gap, the return into
        // view has to count it.
        time.advance(seconds(46));
        session->windowChanged(true);
        EXPECT_EQ(session->freezes(), 1);
        // The freeze counts on both platforms, but the grace is given on iOS alone.
        EXPECT_EQ(session->graceUntil().has_value(), platform == PublishSurfacePlatform::ios);
        session->windowChanged(false);
        time.advance(seconds(45));
        session->windowChanged(true);
        EXPECT_EQ(session->freezes(), 1); // not over 45 s
        // Leaves no timer of this round behind for the next, which goes on with the same clock and
        // host.
        session->dispose();
        time.flush();
        settle();
    }
}

TEST_F(PublishRunSessionTest, WindowClosingHoldsOnlyAHiddenIosRunThatIsNotStopped)
{
    // The name shows in a failure message, and after is the lifecycle expected once the window has
    // closed.
    struct Case {
        const char* name;
        PublishSurfacePlatform platform;
        bool visible;
        bool stoppedFirst;
        PublishRunLifecycle after;
    };
    const QList<Case> cases {
        { "ios hidden", PublishSurfacePlatform::ios, false, false, PublishRunLifecycle::holding },
        { "ios visible", PublishSurfacePlatform::ios, true, false, PublishRunLifecycle::running },
        { "ios stopped", PublishSurfacePlatform::ios, false, true, PublishRunLifecycle::stopped },
        { "desktop hidden", PublishSurfacePlatform::desktop, false, false, PublishRunLifecycle::running },
        { "android hidden", PublishSurfacePlatform::android, false, false, PublishRunLifecycle::running },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        begun(c.platform, c.visible);
        // The progress takes the run from preparing to running, the state in which the closing is
        // tried.
        session->progress(sessionWorking());
        // A stop that comes first has to survive the closing: the run must not turn from stopped
        // to holding.
        if (c.stoppedFirst)
            host->send(PublishHostTimedOut {});
        host->send(PublishHostWindowClosing {});
        EXPECT_EQ(session->lifecycle(), c.after);
        // Counts the closings that led to a hold, not the signals received, so it is 1 for the
        // first row and 0 for the other four.
        EXPECT_EQ(session->closings(), c.after == PublishRunLifecycle::holding ? 1 : 0);
        // The pause signal is up while holding and while stopped, which is why the comparison is
        // with running.
        EXPECT_EQ(session->pauseSignal()->isPaused(), c.after != PublishRunLifecycle::running);
        session->dispose();
        time.flush();
        settle();
    }
}

TEST_F(PublishRunSessionTest, OnlyIosStopsOnATimeOut)
{
    begun(PublishSurfacePlatform::desktop, false);
    session->progress(sessionWorking());
    // On the desktop this signal leaves the lifecycle, the count of stops and the pause signal as
    // they were.
    host->send(PublishHostTimedOut {});
    EXPECT_EQ(session->lifecycle(), PublishRunLifecycle::running);
    EXPECT_EQ(session->stops(), 0);
    EXPECT_FALSE(session->pauseSignal()->isPaused());
}

TEST_F(PublishRunSessionTest, ATimeOutWhileHoldingStopsUntilThePersonContinues)
{
    begun(PublishSurfacePlatform::ios, false);
    session->progress(sessionWorking());
    host->send(PublishHostWindowClosing {});
    EXPECT_EQ(session->state().phase, PublishSurfacePhase::paused);
    // The stop takes over from the hold. Coming back into view does not lift it; that takes
    // continueRun().
    host->send(PublishHostTimedOut {});
    EXPECT_EQ(session->lifecycle(), PublishRunLifecycle::stopped);
    EXPECT_EQ(session->stops(), 1);
    session->windowChanged(true);
    EXPECT_EQ(session->lifecycle(), PublishRunLifecycle::stopped);
    EXPECT_TRUE(session->pauseSignal()->isPaused());
    EXPECT_EQ(session->state().phase, PublishSurfacePhase::stopped);

    const auto begins = host->begins.size();
    session->continueRun();
    settle();
    EXPECT_EQ(session->lifecycle(), PublishRunLifecycle::running);
    EXPECT_FALSE(session->pauseSignal()->isPaused());
    // Continuing begins the host once more, with the title remembered from the first begin.
    ASSERT_EQ(host->begins.size(), begins + 1);
    EXPECT_EQ(host->begins.last().title, QStringLiteral("Posting to 2 networks"));
    EXPECT_EQ(session->state().phase, PublishSurfacePhase::posting);
}

TEST_F(PublishRunSessionTest, ContinueRunActsOnlyOnAStoppedRun)
{
    begun(PublishSurfacePlatform::ios, true);
    const auto begins = host->begins.size();
    // The run is not stopped, so nothing changes and the host is not begun again.
    session->continueRun();
    EXPECT_EQ(session->lifecycle(), PublishRunLifecycle::preparing);
    EXPECT_EQ(host->begins.size(), begins);
    host->send(PublishHostTimedOut {});
    // This time there is a stop to lift, and the host is begun again. The run goes back to
    // preparing instead of running, as no progress has arrived.
    session->continueRun();
    settle();
    EXPECT_EQ(session->lifecycle(), PublishRunLifecycle::preparing); // no progress yet
    EXPECT_EQ(host->begins.size(), begins + 1);
}

TEST_F(PublishRunSessionTest, AProgressWithEveryOutcomeFinishesTheRunWhateverItsLifecycle)
{
    // The first round finishes from holding, the second from stopped.
    for (const bool stop : { false, true }) {
        begun(PublishSurfacePlatform::ios, false);
        session->progress(sessionWorking());
        host->send(PublishHostWindowClosing {});
        if (stop)
            host->send(PublishHostTimedOut {});
        // An empty list has no target without an outcome, so the run counts as finished. Nothing
        // was posted either, and the phase comes out as partlyDone.
        session->progress(runProgress(QStringLiteral("p1"), {}));
        EXPECT_EQ(session->lifecycle(), PublishRunLifecycle::finished);
        EXPECT_EQ(session->state().phase, PublishSurfacePhase::partlyDone);
        session->dispose();
        time.flush();
        settle();
    }
}

TEST_F(PublishRunSessionTest, TheDeadManIsPlannedAgainAtEveryBeatAndOnlyThen)
{
    begun(PublishSurfacePlatform::ios, false);
    session->progress(sessionWorking(100));
    ASSERT_EQ(deadMan->count(QStringLiteral("arm")), 1);
    // 45 s is the length of three beats. A beat after 15 s moves the notice on to 60 s after the
    // start, so it falls due only when the beats stay away.
    EXPECT_EQ(deadMan->calls[0].at, time.now().add(seconds(45)));
    EXPECT_EQ(deadMan->calls[0].notice->title, QStringLiteral("Posting paused by iOS"));
    // The same text between beats plans nothing.
    session->progress(sessionWorking(150));
    EXPECT_EQ(deadMan->count(QStringLiteral("arm")), 1);
    run(seconds(15));
    EXPECT_EQ(deadMan->count(QStringLiteral("arm")), 2);
    EXPECT_EQ(deadMan->calls.last().at, time.now().add(seconds(45)));
    run(seconds(15));
    EXPECT_EQ(deadMan->count(QStringLiteral("arm")), 3);
    // A new text plans it again at once.
    session->progress(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("Mastodon"), TargetOutcome::published, std::nullopt, 1000),
            runTarget(QStringLiteral("a2"), QStringLiteral("Bluesky"), TargetOutcome::published, std::nullopt, 1000),
            runTarget(QStringLiteral("a3"), QStringLiteral("Lemmy"), std::nullopt, ProgressStage::posting) }));
    // Two of three posted instead of one of two changes the notice, so the fourth arm comes
    // without waiting for a beat.
    EXPECT_EQ(deadMan->count(QStringLiteral("arm")), 4);
    // Seen again: no notice is due, so it is withdrawn.
    session->windowChanged(true);
    EXPECT_EQ(deadMan->calls.last().kind, QStringLiteral("disarm"));
    // Long enough for another beat: while the run is in view it neither plans a notice nor
    // withdraws one again.
    run(seconds(15));
    EXPECT_EQ(deadMan->count(QStringLiteral("arm")), 4);
    EXPECT_EQ(deadMan->count(QStringLiteral("disarm")), 1);
}

TEST_F(PublishRunSessionTest, AStopWhileHiddenShowsItsNoticeOnceUntilContinued)
{
    begun(PublishSurfacePlatform::ios, false);
    session->progress(sessionWorking());
    host->send(PublishHostTimedOut {});
    // A stop is shown at once, unlike the pause notice, which is planned for later.
    ASSERT_EQ(deadMan->count(QStringLiteral("show")), 1);
    EXPECT_EQ(deadMan->calls.last().notice->text(), QStringLiteral("Stopped. Open PELMORA to continue."));
    // Neither 30 s nor a new progress may show the notice for the same stop again.
    run(seconds(15));
    run(seconds(15));
    session->progress(sessionWorking(300));
    EXPECT_EQ(deadMan->count(QStringLiteral("show")), 1);
    // After continuing, the next time-out is a new stop and has its own notice, which makes 2.
    session->continueRun();
    host->send(PublishHostTimedOut {});
    EXPECT_EQ(deadMan->count(QStringLiteral("show")), 2);
}

TEST_F(PublishRunSessionTest, FinishDisarmsSendsTheLastSnapshotAndEndsWithTheSummary)
{
    begun(PublishSurfacePlatform::desktop);
    session->progress(sessionWorking());
    // Leaves just the final snapshot to be counted below.
    host->updates.clear();
    const auto state = finish(sessionDone());
    EXPECT_EQ(state.phase, PublishSurfacePhase::done);
    EXPECT_EQ(states.last(), state);
    EXPECT_EQ(deadMan->calls.last().kind, QStringLiteral("disarm"));
    ASSERT_EQ(host->updates.size(), 1);
    EXPECT_EQ(host->updates[0].value(QStringLiteral("phase")), QVariant(QStringLiteral("done")));
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Posted to 2 networks"));
    // Ending has to stop the heartbeat too, or beats would go on for a run that is over.
    EXPECT_TRUE(session->ended());
    EXPECT_FALSE(session->heartbeatRunning());
    // One line sums up the run: whether the host took it, the three counters and the phase it
    // ended in.
    EXPECT_EQ(
        logLines, QStringList { QStringLiteral("Run p1: keeper took it, freezes 0, closings 0, stops 0, ended done") });

    // A second finish gives the same state and sends nothing; late events do nothing.
    const auto calls = host->calls.size();
    // The arguments of the second call are ignored. A working snapshot with an error would
    // otherwise give another state than done.
    EXPECT_EQ(finish(sessionWorking(), QStringLiteral("late")), state);
    session->progress(sessionWorking());
    session->beat();
    session->windowChanged(false);
    host->send(PublishHostTimedOut {});
    // Time for two beats, had the heartbeat gone on.
    run(seconds(30));
    EXPECT_EQ(host->calls.size(), calls);
    EXPECT_EQ(states.last(), state);
}

TEST_F(PublishRunSessionTest, ARunThatFailedEndsWithPostingStoppedAndNoFinalSnapshot)
{
    // Set before begun(), because the host gives its answer as soon as the session asks.
    host->answer = false;
    begun(PublishSurfacePlatform::desktop);
    session->progress(sessionWorking());
    host->updates.clear();
    // Just an error is passed, no progress. Its text does not appear in the summary, and the host
    // is told of the end although it had answered no.
    const auto state = finish(std::nullopt, QStringLiteral("The disk is full"));
    EXPECT_EQ(state.phase, PublishSurfacePhase::partlyDone);
    EXPECT_TRUE(host->updates.isEmpty());
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Posting stopped"));
    // value(0) gives an empty string when nothing was logged, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(logLines.value(0),
        QStringLiteral("Run p1: keeper not available, freezes 0, closings 0, stops 0, ended partlyDone"));
}

TEST_F(PublishRunSessionTest, UnconfirmedTargetsAreNamedInTheFinalState)
{
    begun(PublishSurfacePlatform::desktop);
    auto progress = sessionDone();
    // The counts were taken when the snapshot was built, so posted has to be lowered by hand along
    // with this outcome.
    progress.targets[1].outcome = TargetOutcome::failed;
    progress.posted = 1;
    // Naming a2 as unknown makes the summary say "1 not confirmed" where a plain failure would be
    // called failed.
    const auto state = finish(progress, std::nullopt, { QStringLiteral("a2") });
    EXPECT_EQ(state.resultSummary, QStringLiteral("Posted to 1 of 2, 1 not confirmed"));
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Posted to 1 of 2, 1 not confirmed"));
}

TEST_F(PublishRunSessionTest, DisposeEndsTheHoldButLeavesTheNoticePlanned)
{
    begun(PublishSurfacePlatform::ios, false);
    session->progress(sessionWorking());
    // Gives up the host, but the notice armed at the progress stays planned and can still reach
    // the person after the session is gone.
    session->dispose();
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Posting stopped"));
    EXPECT_EQ(deadMan->count(QStringLiteral("disarm")), 0);
    EXPECT_FALSE(session->pauseSignal()->isPaused());
    // Disposing again must not end the host twice; TearDown() also disposes a session that a test
    // has disposed already.
    session->dispose();
    EXPECT_EQ(host->ends.size(), 1);
    // A session that never began holds nothing to end.
    makeSession(PublishSurfacePlatform::ios);
    session->dispose();
    // Still the one end of the first session, as both sessions share the host.
    EXPECT_EQ(host->ends.size(), 1);
}

TEST_F(PublishRunSessionTest, ACancelRequestForItsPostCancelsTheRun)
{
    begun(PublishSurfacePlatform::desktop);
    // The session compares the post of the request with its own, so a cancel for p2 does nothing.
    host->send(PublishHostCancelRequested { QStringLiteral("p2") });
    EXPECT_EQ(cancels, 0);
    host->send(PublishHostCancelRequested { QStringLiteral("p1") });
    EXPECT_EQ(cancels, 1);
    // Opening the post is no cancel, even for its own post, so the count stays at 1.
    host->send(PublishHostOpenPost { QStringLiteral("p1") });
    EXPECT_EQ(cancels, 1);
}

} // namespace
} // namespace pelmora
