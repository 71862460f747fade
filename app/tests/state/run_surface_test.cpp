/*
 * Checks the functions that turn a publishing run into what a person sees. The central one,
 * reducePublishSurface(), takes the progress, lifecycle, window, current time and platform, plus
 * optional counts and sets, and returns a PublishSurfaceState. The tests compare whole states
 * where stray fields matter and single fields elsewhere. Further tests cover the snapshot map, the
 * result summary, the words for retries and the surface of a run that was cut short, which is
 * built from the saved post alone. Expected texts are compared exactly, so a change of wording
 * must be made here too.
 */
#include "state/run/publish_surface.h"

#include "publish/publish_options.h"
#include "publish/retry_wait.h"
#include "run_fakes.h"
#include "state_fakes.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::runProgress;
using testing::runTarget;

// The fixed moment given as the current time, so that the grace period and the retry times give
// the same result on every run.
const DateTime surfaceNow = DateTime::utc(2026, 3, 1, 12);
// The second member is the end of the grace after a suspension; without a value there is no grace.
const PublishWindowState shownWindow { true, std::nullopt };
const PublishWindowState hiddenWindow { false, std::nullopt };

// Two targets: the first posted, the second uploading.
PostProgress halfwayProgress()
{
    // The overall 700 is the mean of the targets' permilles, (1000 + 400) / 2. Many expectations
    // below derive from it: 1 of 2 posted, Bluesky as the current network and 700000 system units.
    return runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("Mastodon"), TargetOutcome::published, std::nullopt, 1000),
            runTarget(QStringLiteral("a2"), QStringLiteral("Bluesky"), std::nullopt, ProgressStage::uploading, 400) },
        700);
}

// One row of the phase table. Progress is the same halfway run in each row that has any, so a
// differing phase comes from the lifecycle, window or platform.
struct PhaseCase {
    const char* name;
    // When false, the reducer is given no progress at all, as before the first report of a run.
    bool hasProgress;
    PublishRunLifecycle lifecycle;
    bool visible;
    PublishSurfacePlatform platform;
    PublishSurfacePhase phase;
    QString headline;
};

// Fixes which input wins. Closed shows even without progress, while a running lifecycle without
// progress is still preparing. Holding means paused only while the window is hidden: once it is
// visible again the same run shows as posting.
TEST(PublishSurfaceReduce, PhasesFollowLifecycleWindowAndPlatform)
{
    const auto ios = PublishSurfacePlatform::ios;
    const auto desktop = PublishSurfacePlatform::desktop;
    // In the last row one of two targets has posted, so the finished run is partly done and its
    // headline is the result, not the current network.
    const QList<PhaseCase> cases {
        { "no progress", false, PublishRunLifecycle::running, true, ios, PublishSurfacePhase::preparing,
            QStringLiteral("Getting your post ready") },
        { "preparing with progress", true, PublishRunLifecycle::preparing, true, ios, PublishSurfacePhase::preparing,
            QStringLiteral("Getting your post ready") },
        { "closed without progress", false, PublishRunLifecycle::closed, true, ios, PublishSurfacePhase::closed,
            QStringLiteral("PELMORA was closed before this finished") },
        { "closed", true, PublishRunLifecycle::closed, true, ios, PublishSurfacePhase::closed,
            QStringLiteral("PELMORA was closed before this finished") },
        { "running", true, PublishRunLifecycle::running, true, ios, PublishSurfacePhase::posting,
            QStringLiteral("Posting to Bluesky") },
        { "running hidden", true, PublishRunLifecycle::running, false, desktop, PublishSurfacePhase::posting,
            QStringLiteral("Posting to Bluesky") },
        { "holding hidden", true, PublishRunLifecycle::holding, false, ios, PublishSurfacePhase::paused,
            QStringLiteral("Paused") },
        { "holding visible again", true, PublishRunLifecycle::holding, true, ios, PublishSurfacePhase::posting,
            QStringLiteral("Posting to Bluesky") },
        { "stopped", true, PublishRunLifecycle::stopped, true, ios, PublishSurfacePhase::stopped,
            QStringLiteral("Stopped") },
        { "finished partly", true, PublishRunLifecycle::finished, true, desktop, PublishSurfacePhase::partlyDone,
            QStringLiteral("Posted to 1 of 2") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto progress = c.hasProgress ? std::optional<PostProgress>(halfwayProgress()) : std::nullopt;
        const auto state = reducePublishSurface(
            progress, c.lifecycle, PublishWindowState { c.visible, std::nullopt }, surfaceNow, c.platform);
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.headline, c.headline);
        EXPECT_EQ(state.backgrounded, !c.visible);
    }
}

// Compares the whole state, so a count, label or post id that leaks into the preparing phase fails
// the test.
TEST(PublishSurfaceReduce, PreparingCarriesOnlyItsOwnFields)
{
    PublishSurfaceState expected;
    expected.phase = PublishSurfacePhase::preparing;
    expected.headline = QStringLiteral("Getting your post ready");
    expected.inAppNotice = QStringLiteral("Getting your post ready…");
    // Set because the window passed below is the hidden one; the flag follows the window in this
    // phase too.
    expected.backgrounded = true;
    EXPECT_EQ(reducePublishSurface(
                  std::nullopt, PublishRunLifecycle::preparing, hiddenWindow, surfaceNow, PublishSurfacePlatform::ios),
        expected);

    // Without progress there is no count to give, so the notice is only the headline's sentence
    // with a full stop.
    const auto closed = reducePublishSurface(
        std::nullopt, PublishRunLifecycle::closed, shownWindow, surfaceNow, PublishSurfacePlatform::ios);
    EXPECT_EQ(closed.inAppNotice, QStringLiteral("PELMORA was closed before this finished."));
}

// The fullest state: a visible run on iOS with one target posted and one uploading. Fields not set
// here must keep their defaults, among them the dead man notice, which belongs to a hidden window.
TEST(PublishSurfaceReduce, PostingOnIosWhileVisibleFillsEveryField)
{
    PublishSurfaceState expected;
    expected.postId = QStringLiteral("p1");
    expected.phase = PublishSurfacePhase::posting;
    expected.headline = QStringLiteral("Posting to Bluesky");
    // The detail joins the stage label and the count. The count appears because the run has more
    // than one target.
    expected.detail = QStringLiteral("Sending to Bluesky · Posted to 1 of 2");
    expected.inAppNotice = QStringLiteral("If you leave, iOS may pause this.");
    expected.leaveWarning = QStringLiteral("If you leave, iOS may pause this.");
    // The long label gives the position of the target being worked on, one settled plus one, so 2
    // of 2. The short label below gives the number posted, so 1/2 for the same moment.
    expected.activityLabel = QStringLiteral("Posting 2 of 2");
    expected.activityShortLabel = QStringLiteral("1/2");
    expected.pausedLabel = QStringLiteral("Paused by iOS. 1 of 2 posted. Open PELMORA to finish.");
    expected.pausedShortLabel = QStringLiteral("1/2");
    expected.stageLabel = QStringLiteral("Sending to Bluesky");
    expected.currentNetwork = QStringLiteral("Bluesky");
    expected.postPermille = 700;
    expected.posted = 1;
    expected.total = 2;
    expected.networks = { { QStringLiteral("a1"), QStringLiteral("posted"), 1000 },
        { QStringLiteral("a2"), QStringLiteral("working"), 400 } };
    // System units are the overall permille times 1000: 700 becomes 700000. The finer scale leaves
    // room for small steps while waiting on a server.
    expected.systemUnits = 700000;
    expected.systemSubtitle = QStringLiteral("Sending to Bluesky");
    EXPECT_EQ(reducePublishSurface(halfwayProgress(), PublishRunLifecycle::running, shownWindow, surfaceNow,
                  PublishSurfacePlatform::ios),
        expected);
}

// On iOS a held run in a hidden window is paused. One sentence then fills the detail, the activity
// label, the stage label and the system subtitle, while the in-app notice and the leave warning
// stay unset.
TEST(PublishSurfaceReduce, PausedWhileIosHoldsTheHiddenWindow)
{
    const QString paused = QStringLiteral("Paused by iOS. 1 of 2 posted. Open PELMORA to finish.");
    PublishSurfaceState expected;
    expected.postId = QStringLiteral("p1");
    expected.phase = PublishSurfacePhase::paused;
    expected.headline = QStringLiteral("Paused");
    expected.detail = paused;
    expected.activityLabel = paused;
    expected.pausedLabel = paused;
    expected.stageLabel = paused;
    expected.systemSubtitle = paused;
    expected.activityShortLabel = QStringLiteral("1/2");
    expected.pausedShortLabel = QStringLiteral("1/2");
    expected.activityPaused = true;
    expected.currentNetwork = QStringLiteral("Bluesky");
    // Pausing keeps the progress reached, so the bar does not fall back.
    expected.postPermille = 700;
    expected.systemUnits = 700000;
    // One target to go is the total of 2 less the 1 already settled.
    expected.deadMan = PublishSurfaceNotice { QStringLiteral("Posting paused by iOS"),
        QStringLiteral("1 of 2 posted, 1 to go. Open PELMORA to finish.") };
    expected.posted = 1;
    expected.total = 2;
    expected.networks = { { QStringLiteral("a1"), QStringLiteral("posted"), 1000 },
        { QStringLiteral("a2"), QStringLiteral("working"), 400 } };
    expected.backgrounded = true;
    EXPECT_EQ(reducePublishSurface(halfwayProgress(), PublishRunLifecycle::holding, hiddenWindow, surfaceNow,
                  PublishSurfacePlatform::ios),
        expected);
}

// Goes through all eight combinations of two platforms, two lifecycles and both window states. The
// warning, the dead man notice and the words naming iOS must stay confined to iOS.
TEST(PublishSurfaceReduce, OtherPlatformsWarnOfNothingAndSayPaused)
{
    for (const auto platform : { PublishSurfacePlatform::desktop, PublishSurfacePlatform::android }) {
        for (const auto lifecycle : { PublishRunLifecycle::running, PublishRunLifecycle::holding }) {
            for (const bool visible : { true, false }) {
                const auto state = reducePublishSurface(
                    halfwayProgress(), lifecycle, PublishWindowState { visible, std::nullopt }, surfaceNow, platform);
                EXPECT_FALSE(state.deadMan);
                EXPECT_FALSE(state.leaveWarning);
                EXPECT_EQ(state.pausedLabel, QStringLiteral("Paused. 1 of 2 posted. Open PELMORA to finish."));
            }
        }
    }
}

// A finished run is done only when each target was published or handed off; anything less, an
// empty run included, is partly done.
TEST(PublishSurfaceReduce, FinishedRuns)
{
    // The 0 is the number of other runs, which would otherwise change the headline. The last
    // argument names the accounts whose result is not confirmed.
    const auto finish = [](const PostProgress& progress, const QSet<QString>& unknown = {}) {
        return reducePublishSurface(
            progress, PublishRunLifecycle::finished, shownWindow, surfaceNow, PublishSurfacePlatform::ios, 0, unknown);
    };
    // With no targets there is nothing to miss, yet the run must not count as done.
    const auto empty = finish(runProgress(QStringLiteral("p1"), {}));
    EXPECT_EQ(empty.phase, PublishSurfacePhase::partlyDone);
    EXPECT_EQ(empty.resultSummary, QStringLiteral("Nothing was posted"));

    const auto unconfirmed
        = finish(runProgress(QStringLiteral("p1"),
                     { runTarget(QStringLiteral("a1"), QStringLiteral("A"), TargetOutcome::published),
                         runTarget(QStringLiteral("a2"), QStringLiteral("B"), TargetOutcome::published),
                         runTarget(QStringLiteral("a3"), QStringLiteral("C"), TargetOutcome::failed) }),
            { QStringLiteral("a3") });
    // a3 reports failed but is in the unconfirmed set, so it leaves the failure count and gets its
    // own word. The run is still only partly done, as 2 of 3 are known to be posted.
    EXPECT_EQ(unconfirmed.phase, PublishSurfacePhase::partlyDone);
    EXPECT_EQ(unconfirmed.failed, 0);
    EXPECT_FALSE(unconfirmed.activityFailedLabel);
    EXPECT_EQ(unconfirmed.networks[2].state, QStringLiteral("unconfirmed"));
    EXPECT_EQ(unconfirmed.resultSummary, QStringLiteral("Posted to 2 of 3, 1 not confirmed"));
    EXPECT_EQ(unconfirmed.headline, unconfirmed.resultSummary);
    EXPECT_EQ(unconfirmed.activityShortLabel, QStringLiteral("2/3"));

    const auto failedOne = finish(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("A"), TargetOutcome::published),
            runTarget(QStringLiteral("a2"), QStringLiteral("B"), TargetOutcome::failed) }));
    EXPECT_EQ(failedOne.failed, 1);
    EXPECT_EQ(failedOne.activityFailedLabel, QStringLiteral("1 failed"));

    const auto all = finish(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("A"), TargetOutcome::published),
            runTarget(QStringLiteral("a2"), QStringLiteral("B"), TargetOutcome::handedOff) }));
    // A target handed off counts as posted, in the phase and in the number of the summary alike.
    EXPECT_EQ(all.phase, PublishSurfacePhase::done);
    EXPECT_EQ(all.resultSummary, QStringLiteral("Posted to 2 networks"));
    const auto one = finish(runProgress(
        QStringLiteral("p1"), { runTarget(QStringLiteral("a1"), QStringLiteral("A"), TargetOutcome::published) }));
    EXPECT_EQ(one.resultSummary, QStringLiteral("Posted to 1 network"));
}

// The number to go is the total less the settled targets, where a failure is settled only if it is
// confirmed.
TEST(PublishSurfaceReduce, TheIosNoticeCountsOnlySettledConfirmedTargetsToGo)
{
    const auto hiddenIos = [](const PostProgress& progress, const QSet<QString>& unknown) {
        return reducePublishSurface(
            progress, PublishRunLifecycle::running, hiddenWindow, surfaceNow, PublishSurfacePlatform::ios, 0, unknown);
    };
    const auto progress = runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("A"), TargetOutcome::published),
            runTarget(QStringLiteral("a2"), QStringLiteral("B"), TargetOutcome::failed),
            runTarget(QStringLiteral("a3"), QStringLiteral("C"), std::nullopt, ProgressStage::posting) });
    // With a2 unconfirmed only a1 is settled, so 3 - 1 = 2 to go. Without that mark a2's failure
    // is final and 3 - 2 = 1 remains.
    EXPECT_EQ(hiddenIos(progress, { QStringLiteral("a2") }).deadMan->body,
        QStringLiteral("1 of 3 posted, 2 to go. Open PELMORA to finish."));
    EXPECT_EQ(hiddenIos(progress, {}).deadMan->body, QStringLiteral("1 of 3 posted, 1 to go. Open PELMORA to finish."));

    // More settled targets than the run counts (targets not worked this run) never go below nothing.
    auto short_ = progress;
    // Two targets are settled against a total of 1, which would give 1 - 2 = -1; the text must
    // stop at 0.
    short_.total = 1;
    EXPECT_EQ(hiddenIos(short_, {}).deadMan->body, QStringLiteral("1 of 1 posted, 0 to go. Open PELMORA to finish."));
}

// Covers when the detail is left out, and what the labels say once no target is being worked on.
TEST(PublishSurfaceReduce, DetailAndPositionOfTheRunningLine)
{
    const auto running = [](const PostProgress& progress) {
        return reducePublishSurface(
            progress, PublishRunLifecycle::running, shownWindow, surfaceNow, PublishSurfacePlatform::desktop);
    };
    // One target: no count in the detail; a stage label equal to the headline is left out.
    const auto single = running(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("A"), std::nullopt, ProgressStage::posting) }));
    EXPECT_EQ(single.headline, QStringLiteral("Posting to A"));
    EXPECT_FALSE(single.detail);
    const auto reading = running(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("A"), std::nullopt, ProgressStage::reading) }));
    // The reading label says something the headline does not, so it is kept, still without a count
    // for a single target.
    EXPECT_EQ(reading.detail, QStringLiteral("Reading the file for A"));

    // Every target has an outcome but the run is not over yet: the position stays within the total.
    const auto settled = running(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("A"), TargetOutcome::published),
            runTarget(QStringLiteral("a2"), QStringLiteral("B"), TargetOutcome::failed) }));
    // The position would be two settled plus one, so 3 of 2, if it were not limited to the total.
    EXPECT_EQ(settled.activityLabel, QStringLiteral("Posting 2 of 2"));
    EXPECT_EQ(settled.headline, QStringLiteral("Posting"));
    EXPECT_EQ(settled.detail, QStringLiteral("Posted to 1 of 2"));
    // No target is current, so there is no stage to name and the subtitle shows the position
    // instead.
    EXPECT_EQ(settled.systemSubtitle, QStringLiteral("Posting 2 of 2"));
    EXPECT_EQ(settled.activityFailedLabel, QStringLiteral("1 failed"));
}

// While the server processes the upload the phase is waiting. The texts come from the target's own
// label when it has one, and the network's value is shown only when the server reports a
// percentage.
TEST(PublishSurfaceReduce, WaitingOnTheServer)
{
    auto waiting = runTarget(
        QStringLiteral("a1"), QStringLiteral("YouTube"), std::nullopt, ProgressStage::serverProcessing, 500);
    // Chosen above 999 to reach the limit on how far polls can advance the system units.
    waiting.waitPolls = 1500;
    const auto progress = runProgress(QStringLiteral("p1"), { waiting }, 450);
    const auto state = reducePublishSurface(
        progress, PublishRunLifecycle::running, shownWindow, surfaceNow, PublishSurfacePlatform::ios);
    EXPECT_EQ(state.phase, PublishSurfacePhase::waiting);
    EXPECT_EQ(state.headline, QStringLiteral("Waiting for YouTube"));
    EXPECT_FALSE(state.detail);
    // 450 × 1000 plus the polls, limited to 999, gives 450999. The 1500 polls taken whole would
    // give 451500 and run past the start of the next permille at 451000.
    EXPECT_EQ(state.systemUnits, 450999);
    EXPECT_EQ(state.inAppNotice, QStringLiteral("YouTube is processing."));
    EXPECT_EQ(state.activityLabel, QStringLiteral("YouTube is processing"));
    EXPECT_EQ(state.systemSubtitle, QStringLiteral("Waiting for YouTube"));
    EXPECT_EQ(state.leaveWarning, QStringLiteral("If you leave, iOS may pause this."));
    // No server percentage: the network shows no value.
    EXPECT_EQ(state.networks[0].state, QStringLiteral("waiting"));
    EXPECT_FALSE(state.networks[0].permille);

    auto labelled = waiting;
    labelled.label = QStringLiteral("Processing 40%");
    labelled.serverPercent = 40;
    const auto withLabel = reducePublishSurface(runProgress(QStringLiteral("p1"), { labelled }, 450),
        PublishRunLifecycle::running, shownWindow, surfaceNow, PublishSurfacePlatform::ios);
    EXPECT_EQ(withLabel.inAppNotice, QStringLiteral("Processing 40%"));
    // The server's percentage only decides that a value is shown. The value is the target's own
    // permille, 500, not 400 worked out from the 40 percent.
    EXPECT_EQ(withLabel.networks[0].permille, 500);

    // In the grace after a suspension the run is described as continuing, without the warning.
    const auto inGrace = reducePublishSurface(runProgress(QStringLiteral("p1"), { labelled }, 450),
        PublishRunLifecycle::running, PublishWindowState { true, surfaceNow.add(std::chrono::seconds(5)) }, surfaceNow,
        PublishSurfacePlatform::ios);
    EXPECT_EQ(inGrace.inAppNotice, QStringLiteral("iOS paused PELMORA. Continuing."));
    EXPECT_FALSE(inGrace.leaveWarning);
    // Here the grace ends exactly at the current time and already counts as over: the end moment
    // itself is outside it.
    const auto graceOver = reducePublishSurface(runProgress(QStringLiteral("p1"), { labelled }, 450),
        PublishRunLifecycle::running, PublishWindowState { true, surfaceNow }, surfaceNow, PublishSurfacePlatform::ios);
    EXPECT_EQ(graceOver.inAppNotice, QStringLiteral("Processing 40%"));
}

// Two tables: the word for each network, from its outcome and stage, and the label for each stage.
// In both, handing off has words of its own because it waits for the person, not the server.
TEST(PublishSurfaceReduce, NetworkWordsAndStageLabels)
{
    struct Case {
        std::optional<TargetOutcome> outcome;
        std::optional<ProgressStage> stage;
        QString word;
    };
    // A target with an outcome is described by it whatever its stage, as the last row shows:
    // failed while uploading is failed. With neither outcome nor stage it is pending.
    const QList<Case> words {
        { TargetOutcome::published, std::nullopt, QStringLiteral("posted") },
        { TargetOutcome::handedOff, std::nullopt, QStringLiteral("posted") },
        { TargetOutcome::awaitingUser, std::nullopt, QStringLiteral("waitingForYou") },
        { TargetOutcome::failed, std::nullopt, QStringLiteral("failed") },
        { TargetOutcome::cancelled, std::nullopt, QStringLiteral("cancelled") },
        { TargetOutcome::skipped, std::nullopt, QStringLiteral("skipped") },
        { TargetOutcome::notThisRun, std::nullopt, QStringLiteral("skipped") },
        { std::nullopt, std::nullopt, QStringLiteral("pending") },
        { std::nullopt, ProgressStage::serverProcessing, QStringLiteral("waiting") },
        { std::nullopt, ProgressStage::handingOff, QStringLiteral("waitingForYou") },
        { std::nullopt, ProgressStage::uploading, QStringLiteral("working") },
        { TargetOutcome::failed, ProgressStage::uploading, QStringLiteral("failed") },
    };
    for (const auto& c : words) {
        const auto state
            = reducePublishSurface(runProgress(QStringLiteral("p1"),
                                       { runTarget(QStringLiteral("a1"), QStringLiteral("A"), c.outcome, c.stage) }),
                PublishRunLifecycle::running, shownWindow, surfaceNow, PublishSurfacePlatform::desktop);
        EXPECT_EQ(state.networks[0].state, c.word);
    }

    // The handing-off label leaves the network out, while the others name it.
    const QList<std::pair<ProgressStage, QString>> labels {
        { ProgressStage::renewingSignIn, QStringLiteral("Checking the X sign-in") },
        { ProgressStage::reading, QStringLiteral("Reading the file for X") },
        { ProgressStage::uploading, QStringLiteral("Sending to X") },
        { ProgressStage::serverProcessing, QStringLiteral("Waiting for X") },
        { ProgressStage::posting, QStringLiteral("Posting to X") },
        { ProgressStage::handingOff, QStringLiteral("Waiting for you") },
    };
    for (const auto& [stage, label] : labels) {
        const auto state
            = reducePublishSurface(runProgress(QStringLiteral("p1"),
                                       { runTarget(QStringLiteral("a1"), QStringLiteral("X"), std::nullopt, stage) }),
                PublishRunLifecycle::running, shownWindow, surfaceNow, PublishSurfacePlatform::desktop);
        EXPECT_EQ(state.stageLabel, label);
    }
    const auto handingOff = reducePublishSurface(
        runProgress(QStringLiteral("p1"),
            { runTarget(QStringLiteral("a1"), QStringLiteral("X"), std::nullopt, ProgressStage::handingOff) }),
        PublishRunLifecycle::running, shownWindow, surfaceNow, PublishSurfacePlatform::desktop);
    EXPECT_EQ(handingOff.headline, QStringLiteral("Waiting for you"));
}

// The last argument counts the other runs, so 2 others and this one make 3 posts. It replaces the
// headline even where the run alone would say paused, stopped or finished.
TEST(PublishSurfaceReduce, OtherRunsChangeOnlyTheHeadline)
{
    for (const auto lifecycle : { PublishRunLifecycle::preparing, PublishRunLifecycle::running,
             PublishRunLifecycle::holding, PublishRunLifecycle::stopped, PublishRunLifecycle::finished }) {
        const auto alone
            = reducePublishSurface(halfwayProgress(), lifecycle, hiddenWindow, surfaceNow, PublishSurfacePlatform::ios);
        const auto shared = reducePublishSurface(
            halfwayProgress(), lifecycle, hiddenWindow, surfaceNow, PublishSurfacePlatform::ios, 2);
        EXPECT_EQ(shared.headline, QStringLiteral("Posting 3 posts"));
        // With the headline put back, the two states must be equal as a whole, so a field added
        // later cannot depend on the other runs unnoticed.
        auto same = shared;
        same.headline = alone.headline;
        EXPECT_EQ(same, alone);
    }
}

// With the window visible the in-app notice is enough, so no system notice is asked for; with it
// hidden showNow carries the text. The progress stays at 700, as a stop does not undo what was
// sent.
TEST(PublishSurfaceReduce, AStoppedRunShowsItsNoticeOnlyWhileHidden)
{
    const auto shown = reducePublishSurface(
        halfwayProgress(), PublishRunLifecycle::stopped, shownWindow, surfaceNow, PublishSurfacePlatform::ios);
    EXPECT_FALSE(shown.showNow);
    EXPECT_EQ(shown.detail, QStringLiteral("1 of 2 posted."));
    EXPECT_EQ(shown.inAppNotice, QStringLiteral("Stopped. 1 of 2 posted."));
    EXPECT_EQ(shown.postPermille, 700);
    const auto hidden = reducePublishSurface(
        halfwayProgress(), PublishRunLifecycle::stopped, hiddenWindow, surfaceNow, PublishSurfacePlatform::ios);
    // Asserted first because the next line reads through the optional.
    ASSERT_TRUE(hidden.showNow);
    EXPECT_EQ(hidden.showNow->text(), QStringLiteral("Stopped. Open PELMORA to continue."));
}

// The map always has the same keys, with null for what is absent, so a reader can tell a field
// without a value from one it does not know.
TEST(PublishSurfaceSnapshot, HasExactlyItsKeysWithNulls)
{
    const QStringList expectedKeys { QStringLiteral("postId"), QStringLiteral("phase"), QStringLiteral("headline"),
        QStringLiteral("detail"), QStringLiteral("postPermille"), QStringLiteral("posted"), QStringLiteral("failed"),
        QStringLiteral("total"), QStringLiteral("currentNetwork"), QStringLiteral("stageLabel"),
        QStringLiteral("networks"), QStringLiteral("activityLabel"), QStringLiteral("activityShortLabel"),
        QStringLiteral("pausedLabel"), QStringLiteral("pausedShortLabel"), QStringLiteral("activityFailedLabel"),
        QStringLiteral("activityPaused"), QStringLiteral("systemUnits"), QStringLiteral("systemSubtitle"),
        QStringLiteral("backgrounded") };
    // The order counts here, since the lists are compared element by element.
    EXPECT_EQ(publishSnapshotKeys(), expectedKeys);

    const auto preparing = reducePublishSurface(
        std::nullopt, PublishRunLifecycle::preparing, shownWindow, surfaceNow, PublishSurfacePlatform::ios);
    const QVariantMap snapshot = preparing.toSnapshot();
    // QVariantMap keeps its keys sorted, so its key list is compared with a sorted copy and not
    // with the declared order.
    auto sortedKeys = expectedKeys;
    sortedKeys.sort();
    EXPECT_EQ(snapshot.keys(), sortedKeys);
    for (const char* key :
        { "postId", "detail", "postPermille", "currentNetwork", "stageLabel", "activityLabel", "activityShortLabel",
            "pausedLabel", "pausedShortLabel", "activityFailedLabel", "systemUnits", "systemSubtitle" }) {
        SCOPED_TRACE(key);
        // value() returns a null variant for a missing key as well, so the null check below would
        // pass without the key; this line rules that out.
        EXPECT_TRUE(snapshot.contains(QString::fromLatin1(key)));
        EXPECT_TRUE(snapshot.value(QString::fromLatin1(key)).isNull());
    }
    EXPECT_EQ(snapshot.value(QStringLiteral("phase")), QVariant(QStringLiteral("preparing")));
    EXPECT_EQ(snapshot.value(QStringLiteral("headline")), QVariant(QStringLiteral("Getting your post ready")));
    // Counts and flags are plain values even before there is progress: 0 and false, not null.
    EXPECT_EQ(snapshot.value(QStringLiteral("posted")), QVariant(0));
    EXPECT_EQ(snapshot.value(QStringLiteral("activityPaused")), QVariant(false));
    EXPECT_EQ(snapshot.value(QStringLiteral("backgrounded")), QVariant(false));
    // No networks is an empty list, so a reader can loop over it without a check.
    EXPECT_EQ(snapshot.value(QStringLiteral("networks")).toList().size(), 0);

    auto waiting = runTarget(
        QStringLiteral("a1"), QStringLiteral("YouTube"), std::nullopt, ProgressStage::serverProcessing, 200);
    const auto running = reducePublishSurface(runProgress(QStringLiteral("p1"), { waiting }, 200),
        PublishRunLifecycle::running, shownWindow, surfaceNow, PublishSurfacePlatform::desktop)
                             .toSnapshot();
    EXPECT_EQ(running.keys(), sortedKeys);
    EXPECT_EQ(running.value(QStringLiteral("postId")), QVariant(QStringLiteral("p1")));
    // 200 × 1000, with nothing added as no polls were set; read as a 64-bit number.
    EXPECT_EQ(running.value(QStringLiteral("systemUnits")).toLongLong(), 200000);
    const QVariantMap network = running.value(QStringLiteral("networks")).toList().value(0).toMap();
    EXPECT_EQ(
        network.keys(), (QStringList { QStringLiteral("id"), QStringLiteral("permille"), QStringLiteral("state") }));
    EXPECT_EQ(network.value(QStringLiteral("id")), QVariant(QStringLiteral("a1")));
    EXPECT_EQ(network.value(QStringLiteral("state")), QVariant(QStringLiteral("waiting")));
    // The server gave no percentage, so the value is null, but the key is still in the network's
    // map.
    EXPECT_TRUE(network.value(QStringLiteral("permille")).isNull());
}

// The parts have a fixed order: posted, failed, not confirmed, cancelled, waiting for you. The
// five-target row lists its outcomes in another order to show that the order of the targets does
// not matter.
TEST(PublishRunSummary, PartsInTheirOrder)
{
    using O = TargetOutcome;
    struct Case {
        QList<std::optional<O>> outcomes;
        QSet<QString> unknown;
        QString summary;
    };
    // In the five-target row a4 is the fourth outcome, a failure marked unconfirmed, so the two
    // failures split into 1 failed and 1 not confirmed. Skipped targets and those without an
    // outcome add to the total but get no words.
    const QList<Case> cases {
        { {}, {}, QStringLiteral("Nothing was posted") },
        { { O::published }, {}, QStringLiteral("Posted to 1 network") },
        { { O::published, O::handedOff, O::published }, {}, QStringLiteral("Posted to 3 networks") },
        { { O::published, std::nullopt }, {}, QStringLiteral("Posted to 1 of 2") },
        { { O::awaitingUser, O::cancelled, O::failed, O::failed, O::published }, { QStringLiteral("a4") },
            QStringLiteral("Posted to 1 of 5, 1 failed, 1 not confirmed, 1 cancelled, 1 waiting for you") },
        { { O::skipped, O::published }, {}, QStringLiteral("Posted to 1 of 2") },
    };
    for (const auto& c : cases) {
        QList<TargetProgress> targets;
        // Ids count from a1, so outcome index i belongs to account i + 1; the unknown sets rely on
        // this.
        for (int i = 0; i < c.outcomes.size(); ++i)
            targets.append(runTarget(QStringLiteral("a") + QString::number(i + 1), QStringLiteral("N"), c.outcomes[i]));
        EXPECT_EQ(publishRunSummary(runProgress(QStringLiteral("p1"), targets), c.unknown), c.summary);
    }
}

// The engine reports a target that went back to wait for a retry as failed; the saved post knows it is tried
// again, so the summary, the live activity and the notification say so and count it as no failure.
TEST(PublishRunSummary, TargetsLeftForARetryAreToBeTriedAgainNotFailed)
{
    using O = TargetOutcome;
    // Names a2 as the target to be tried again and gives the words for when.
    const PublishRunRetries atTwo { { QStringLiteral("a2") }, QStringLiteral("at 14:05") };
    struct Case {
        QList<std::optional<O>> outcomes;
        PublishRunRetries retries;
        QString summary;
        // Failures left after the retries are taken out. At 0 the failed label must be absent, not
        // read as zero failed.
        int failed;
    };
    // With a2 and a3 failed and only a2 due again, one of each is reported. When nothing has
    // posted and all targets wait, the summary opens with not posted yet, as the run may still
    // succeed. Without words for the time the phrase simply ends earlier.
    const QList<Case> cases {
        { { O::published, O::failed }, atTwo, QStringLiteral("Posted to 1 of 2, 1 to be tried again at 14:05"), 0 },
        { { O::published, O::failed }, { { QStringLiteral("a2") }, {} },
            QStringLiteral("Posted to 1 of 2, 1 to be tried again"), 0 },
        { { O::published, O::failed, O::failed }, atTwo,
            QStringLiteral("Posted to 1 of 3, 1 failed, 1 to be tried again at 14:05"), 1 },
        { { O::failed, O::failed }, { { QStringLiteral("a1"), QStringLiteral("a2") }, QStringLiteral("any moment") },
            QStringLiteral("Not posted yet, 2 to be tried again any moment"), 0 },
        { { O::published, O::failed }, {}, QStringLiteral("Posted to 1 of 2, 1 failed"), 1 },
    };
    for (const auto& c : cases) {
        QList<TargetProgress> targets;
        for (int i = 0; i < c.outcomes.size(); ++i)
            targets.append(runTarget(QStringLiteral("a") + QString::number(i + 1), QStringLiteral("N"), c.outcomes[i]));
        const PostProgress progress = runProgress(QStringLiteral("p1"), targets);
        EXPECT_EQ(publishRunSummary(progress, {}, c.retries), c.summary);
        // The same retries go to the reducer, so the result summary and the activity label must
        // match the summary function word for word.
        const auto state = reducePublishSurface(progress, PublishRunLifecycle::finished, hiddenWindow, surfaceNow,
            PublishSurfacePlatform::desktop, 0, {}, c.retries);
        EXPECT_EQ(state.resultSummary, c.summary);
        EXPECT_EQ(state.activityLabel, c.summary);
        EXPECT_EQ(state.failed, c.failed) << c.summary.toStdString();
        EXPECT_EQ(state.activityFailedLabel.has_value(), c.failed > 0) << c.summary.toStdString();
    }
}

// Which targets of the saved post wait for a retry, and the words of the first retry's time.
TEST(PublishRunSummary, TheRetriesOfTheSavedPost)
{
    // A retry shows in the saved post as a pending target that carries a failure and at least one
    // attempt. The last attempt is set to the fixed time, so the due time is that moment plus the
    // backoff.
    PostTarget waiting = testing::makeTarget(QStringLiteral("b"), TargetStatus::pending,
        PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("The relay went away"))));
    waiting.attempts = 1;
    waiting.lastAttemptAt = surfaceNow;
    // Only b should be picked: a is published, c is pending but was not tried yet, and d has
    // failed for good.
    const auto post = testing::makePost(QStringLiteral("p1"), PostStatus::scheduled,
        { testing::makeTarget(QStringLiteral("a"), TargetStatus::published), waiting,
            testing::makeTarget(QStringLiteral("c"), TargetStatus::pending),
            testing::makeTarget(QStringLiteral("d"), TargetStatus::failed) });
    const std::optional<DateTime> at = retryDueAt(waiting, PublishOptions {}.retryBackoff);
    ASSERT_TRUE(at);
    std::optional<DateTime> asked;
    const auto words = [&asked](const QString& text) {
        return [&asked, text](const DateTime& moment) {
            asked = moment;
            return text;
        };
    };
    const PublishRunRetries today = publishRunRetriesOf(*post, surfaceNow, words(QStringLiteral("14:05")));
    EXPECT_EQ(today.accounts, QSet<QString> { QStringLiteral("b") });
    // A bare time gets the word at in front; the text further down that already names a day is
    // used as it is.
    EXPECT_EQ(today.when, QStringLiteral("at 14:05"));
    // The formatter must have been asked about the due time, not the current time.
    EXPECT_EQ(asked, at);
    EXPECT_EQ(publishRunRetriesOf(*post, surfaceNow, words(QStringLiteral("tomorrow, 9:30 AM"))).when,
        QStringLiteral("tomorrow, 9:30 AM"));
    // Once the current time reaches the due time the hour is no longer given, as the retry can
    // start at once.
    EXPECT_EQ(publishRunRetriesOf(*post, *at, words(QStringLiteral("14:05"))).when, QStringLiteral("any moment"));
    const auto none = testing::makePost(QStringLiteral("p2"), PostStatus::published,
        { testing::makeTarget(QStringLiteral("a"), TargetStatus::published) });
    // With no target waiting the result equals the default, so no words for a time are left
    // behind.
    EXPECT_EQ(publishRunRetriesOf(*none, surfaceNow, words(QStringLiteral("14:05"))), PublishRunRetries {});
}

// Small functions at their edges: 0 takes the plural, and the headline changes only when there is
// at least one other run.
TEST(PublishRunSummary, TitlesHeadlinesAndLifecycles)
{
    EXPECT_EQ(publishSurfaceTitle(1), QStringLiteral("Posting to 1 network"));
    EXPECT_EQ(publishSurfaceTitle(0), QStringLiteral("Posting to 0 networks"));
    EXPECT_EQ(publishSurfaceTitle(4), QStringLiteral("Posting to 4 networks"));
    EXPECT_EQ(publishRunsHeadline(QStringLiteral("Paused"), 0), QStringLiteral("Paused"));
    EXPECT_EQ(publishRunsHeadline(QStringLiteral("Paused"), 1), QStringLiteral("Posting 2 posts"));
    EXPECT_EQ(publishLifecycleOf(std::nullopt), PublishRunLifecycle::preparing);
    // A run without targets has none left to settle, so it counts as finished at once; the halfway
    // run still has one open.
    EXPECT_EQ(publishLifecycleOf(runProgress(QStringLiteral("p1"), {})), PublishRunLifecycle::finished);
    EXPECT_EQ(publishLifecycleOf(halfwayProgress()), PublishRunLifecycle::running);
    EXPECT_EQ(currentPublishSurfacePlatform(), PublishSurfacePlatform::desktop);
}

// Builds the surface with no progress, from the targets' saved states. Being closed or stopped is
// told from other failures by the error.
TEST(ClosedRunSurface, DescribesTheSavedPostAlone)
{
    PublishResult closedResult;
    // The three failures share one error kind and differ in their text, so the wording decides
    // which accounts are reported at the end. It must match what the closed-run code looks for.
    closedResult.error = PublishError::of(
        PublishErrorKind::platform, QStringLiteral("PELMORA was closed before this was posted. Retry it."));
    PublishResult stoppedResult;
    stoppedResult.error = PublishError::of(
        PublishErrorKind::platform, QStringLiteral("You stopped PELMORA while it was posting. Retry it."));
    PublishResult otherResult;
    otherResult.error = PublishError::of(PublishErrorKind::platform, QStringLiteral("The server said no."));
    const auto post = testing::makePost(QStringLiteral("p9"), PostStatus::publishing,
        { testing::makeTarget(QStringLiteral("a1"), TargetStatus::published),
            testing::makeTarget(QStringLiteral("a2"), TargetStatus::failed, closedResult),
            testing::makeTarget(QStringLiteral("a3"), TargetStatus::failed, stoppedResult),
            testing::makeTarget(QStringLiteral("a4"), TargetStatus::failed, otherResult),
            testing::makeTarget(QStringLiteral("a5"), TargetStatus::awaitingHandoff),
            testing::makeTarget(QStringLiteral("a6"), TargetStatus::pending) });
    const auto state = closedRunSurface(*post, surfaceNow);
    EXPECT_EQ(state.phase, PublishSurfacePhase::closed);
    EXPECT_EQ(state.postId, QStringLiteral("p9"));
    EXPECT_EQ(state.headline, QStringLiteral("PELMORA was closed before this finished"));
    // Unlike the closed state without progress, the saved post gives numbers: one published out of
    // six targets.
    EXPECT_EQ(state.inAppNotice, QStringLiteral("PELMORA was closed before this finished. 1 of 6 posted."));
    // All three failed targets count, whatever the reason for the failure.
    EXPECT_EQ(state.failed, 3);
    QStringList words;
    for (const auto& network : state.networks) {
        words.append(network.state);
        // The saved post is shown without a percentage for any network, including the one that was
        // published.
        EXPECT_FALSE(network.permille);
    }
    EXPECT_EQ(words,
        (QStringList { QStringLiteral("posted"), QStringLiteral("failed"), QStringLiteral("failed"),
            QStringLiteral("failed"), QStringLiteral("waitingForYou"), QStringLiteral("pending") }));
    // Only the two targets that failed because the app was closed or stopped are named. a4 failed
    // by the server's answer, and a6 is still pending without a result.
    EXPECT_EQ(closedRunAccounts(*post), (QStringList { QStringLiteral("a2"), QStringLiteral("a3") }));
}

} // namespace
} // namespace pelmora
