#include "state/refresh_tick.h"
#include "state/run/publish_run_state.h"
#include "state_fakes.h"
#include "virtual_time.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::makePost;
using testing::makeTarget;

const QString postA = QStringLiteral("post-a");
const QString postB = QStringLiteral("post-b");

PublishRunPlan planOf(const QString& accountId)
{
    PublishRunPlan plan;
    plan.targets.append(PlannedTarget { accountId, QStringLiteral("Network"), ProgressShape::plain() });
    return plan;
}

TEST(ActivePublishingNotifier, EndsOnlyItsOwnRun)
{
    ActivePublishingNotifier active;
    QSignalSpy changed(&active, &ActivePublishingNotifier::stateChanged);
    auto first = std::make_shared<CancellationSignal>();
    auto second = std::make_shared<CancellationSignal>();
    active.begin(postA, first);
    active.begin(postA, second); // a second run of the same post
    EXPECT_EQ(active.state().value(postA), second);

    active.end(postA, first);
    EXPECT_TRUE(active.isPublishing(postA));

    const int before = changed.count();
    active.cancel(postA);
    EXPECT_TRUE(second->isCancelled());
    EXPECT_FALSE(first->isCancelled());
    EXPECT_EQ(changed.count(), before + 1); // watchers see the cancelling run

    active.cancel(postB); // no entry: nothing
    EXPECT_EQ(changed.count(), before + 1);
    active.end(postA, second);
    EXPECT_TRUE(active.state().isEmpty());
}

TEST(PublishProgressNotifier, ATrackerNoLongerCurrentLeavesTheNewerOneAlone)
{
    testing::VirtualTime time;
    PublishProgressNotifier progress(time.clock(), time.delay());
    QSignalSpy ofPost(&progress, &PublishProgressNotifier::progressChanged);
    QList<PostProgress> firstSeen;
    QList<PostProgress> secondSeen;

    auto first = progress.begin(postA, [&](const PostProgress& p) { firstSeen.append(p); });
    first->plan(planOf(QStringLiteral("acct-1")));
    ASSERT_EQ(firstSeen.size(), 1);
    ASSERT_TRUE(progress.progressOf(postA));
    EXPECT_EQ(progress.progressOf(postA)->total, 1);

    // A second run of the post begins before the first ends: the old progress leaves the state.
    auto second = progress.begin(postA, [&](const PostProgress& p) { secondSeen.append(p); });
    EXPECT_FALSE(progress.progressOf(postA));
    first->outcome(QStringLiteral("acct-1"), TargetOutcome::published);
    EXPECT_EQ(firstSeen.size(), 2); // its own callback still hears it
    EXPECT_FALSE(progress.progressOf(postA)); // but the state does not
    second->plan(planOf(QStringLiteral("acct-2")));
    ASSERT_TRUE(progress.progressOf(postA));
    EXPECT_EQ(progress.progressOf(postA)->targets.first().accountId, QStringLiteral("acct-2"));

    progress.end(postA, first);
    ASSERT_TRUE(progress.progressOf(postA));
    EXPECT_EQ(secondSeen.size(), 1);

    EXPECT_GE(ofPost.count(), 1);
    for (const auto& args : ofPost)
        EXPECT_EQ(args.at(0).toString(), postA);

    progress.end(postA, second);
    EXPECT_FALSE(progress.progressOf(postA));
    // Once ended, the tracker's snapshots reach only its callback.
    second->outcome(QStringLiteral("acct-2"), TargetOutcome::failed);
    EXPECT_EQ(secondSeen.size(), 2);
    EXPECT_TRUE(progress.state().isEmpty());
    time.flush();
}

TEST(PublishRunNotifier, StartReusesThePreparedSignal)
{
    PublishRunNotifier run;
    const PublishRun prepared = run.prepare();
    EXPECT_FALSE(prepared.postId);
    EXPECT_FALSE(run.done());
    // Cancel pressed before the post id is known.
    run.cancel();
    EXPECT_TRUE(run.cancelling());
    const auto signal = run.start(postA, { QStringLiteral("x"), QStringLiteral("y") });
    EXPECT_EQ(signal, prepared.signal);
    EXPECT_TRUE(signal->isCancelled());
    EXPECT_TRUE(run.cancelling());
    ASSERT_EQ(run.state()->progress.size(), 2);
    EXPECT_EQ(run.state()->progress.find(QStringLiteral("y"))->status, TargetStatus::pending);

    // A finished run is shown: the next start makes a new signal.
    run.finish(makePost(postA, PostStatus::cancelled));
    ASSERT_TRUE(run.done());
    const auto fresh = run.start(postB, { QStringLiteral("x") });
    EXPECT_NE(fresh, prepared.signal);
    EXPECT_FALSE(fresh->isCancelled());
    // A start without prepare makes a new signal too.
    PublishRunNotifier other;
    EXPECT_TRUE(other.start(postA, {}));
}

TEST(PublishRunNotifier, ChangesOnlyTheRunItIsAbout)
{
    PublishRunNotifier run;
    QSignalSpy changed(&run, &PublishRunNotifier::stateChanged);
    run.progress(QStringLiteral("x"), QStringLiteral("Uploading")); // no run: nothing
    EXPECT_FALSE(run.hasRun());
    EXPECT_EQ(changed.count(), 0);

    run.start(postA, { QStringLiteral("x"), QStringLiteral("y") });
    run.progress(QStringLiteral("x"), QStringLiteral("Uploading"));
    EXPECT_EQ(*run.state()->progress.find(QStringLiteral("x")),
        (PublishRunRow { TargetStatus::publishing, QStringLiteral("Uploading") }));
    EXPECT_EQ(
        *run.state()->progress.find(QStringLiteral("y")), (PublishRunRow { TargetStatus::pending, std::nullopt }));
    const int before = changed.count();

    run.finish(makePost(postB, PostStatus::published));
    run.fail(postB, QStringLiteral("Other post"));
    EXPECT_EQ(changed.count(), before);
    EXPECT_FALSE(run.done());

    auto failedResult
        = PublishResult::failure(PublishError::of(PublishErrorKind::auth, QStringLiteral("Sign in again.")));
    const auto final = makePost(postA, PostStatus::partial,
        { makeTarget(QStringLiteral("x"), TargetStatus::published),
            makeTarget(QStringLiteral("y"), TargetStatus::failed, failedResult) });
    run.finish(final);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.state()->result, final);
    EXPECT_EQ(
        *run.state()->progress.find(QStringLiteral("x")), (PublishRunRow { TargetStatus::published, std::nullopt }));
    EXPECT_EQ(*run.state()->progress.find(QStringLiteral("y")),
        (PublishRunRow { TargetStatus::failed, QStringLiteral("Sign in again.") }));
    const QVariantList rows = run.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("message")).toString(), QStringLiteral("Sign in again."));
    EXPECT_FALSE(rows[0].toMap().contains(QStringLiteral("message")));

    // A done run takes no failure and no cancel.
    const int done = changed.count();
    run.fail(postA, QStringLiteral("Too late"));
    run.cancel();
    EXPECT_EQ(changed.count(), done);
    EXPECT_FALSE(run.state()->signal->isCancelled());
    EXPECT_FALSE(run.cancelling());
    EXPECT_TRUE(run.errorText().isEmpty());

    run.clear();
    EXPECT_FALSE(run.hasRun());
}

TEST(PublishRunNotifier, APreparedRunFailsForAnyPost)
{
    PublishRunNotifier run;
    run.prepare();
    run.fail(postA, QStringLiteral("The post could not be saved."));
    EXPECT_TRUE(run.done());
    EXPECT_EQ(run.errorText(), QStringLiteral("The post could not be saved."));
    EXPECT_TRUE(run.postIdText().isEmpty());
}

TEST(CancelPublishRun, CancelsTheForegroundRunOnlyForItsPost)
{
    ActivePublishingNotifier active;
    PublishRunNotifier run;
    const auto foreground = run.start(postA, { QStringLiteral("x") });
    auto background = std::make_shared<CancellationSignal>();
    active.begin(postA, foreground);
    active.begin(postB, background);

    cancelPublishRun(active, run, postB);
    EXPECT_TRUE(background->isCancelled());
    EXPECT_FALSE(foreground->isCancelled());
    EXPECT_FALSE(run.cancelling());

    QSignalSpy cancelling(&run, &PublishRunNotifier::cancellingChanged);
    QSignalSpy rows(&run, &PublishRunNotifier::rowsChanged);
    cancelPublishRun(active, run, postA);
    EXPECT_TRUE(foreground->isCancelled());
    EXPECT_TRUE(run.cancelling());
    // Each property tells of its own changes: the rows stayed.
    EXPECT_EQ(cancelling.count(), 1);
    EXPECT_EQ(rows.count(), 0);
}

TEST(Counters, SheetOpenNeverGoesBelowZeroAndTheTickCounts)
{
    PublishSheetOpenNotifier sheet;
    sheet.closed();
    EXPECT_EQ(sheet.value(), 0);
    EXPECT_EQ(sheet.opened(), 1);
    EXPECT_EQ(sheet.opened(), 2);
    sheet.closed();
    sheet.closed();
    sheet.closed();
    EXPECT_EQ(sheet.value(), 0);

    RefreshTick tick;
    QSignalSpy bumped(&tick, &RefreshTick::valueChanged);
    EXPECT_EQ(tick.value(), 0);
    tick.bump();
    tick.bump();
    EXPECT_EQ(tick.value(), 2);
    EXPECT_EQ(bumped.count(), 2);
}

} // namespace
} // namespace pelmora
