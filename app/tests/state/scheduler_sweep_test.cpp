#include "state/scheduler/app_scheduler.h"

#include "platform/debug_console.h"
#include "state/results/result_notices.h"
#include "state/results/unseen_results.h"
#include "state/run/publish_run_state.h"
#include "util/completion.h"

#include "held_keychain.h"
#include "scheduler_test_support.h"
#include "state_fakes.h"

#include <QSignalSpy>

#include <algorithm>

namespace pelmora::testing {
namespace {

using std::chrono::seconds;

class Sweep : public SchedulerFixture {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        addAccount(QStringLiteral("a1"), QStringLiteral("alpha"));
        addAccount(QStringLiteral("b1"), QStringLiteral("beta"));
        for (const auto& adapter : std::as_const(adapters)) {
            adapter->onPublish = [this](PostVariant variant, ConnectedAccount account, SecretMap,
                                     AdapterContext&) -> QCoro::Task<PublishResult> {
                published.append(variant.postId + QLatin1Char('/') + account.id);
                if (const auto waitFor = gate) {
                    auto open = waitFor->wait();
                    co_await std::move(open);
                }
                co_return PublishResult::ok(time.now(), QStringLiteral("remote-") + variant.postId);
            };
        }
    }

    void TearDown() override
    {
        scheduler.reset();
        SchedulerFixture::TearDown();
    }

    AppScheduler& makeScheduler()
    {
        AppSchedulerSetup setup;
        setup.services = services;
        setup.active = &active;
        setup.progress = &progress;
        setup.delay = time.delay();
        setup.applicationState = [] { return std::optional<Qt::ApplicationState>(Qt::ApplicationActive); };
        setup.mayPublish = [this](PostPtr post) -> QCoro::Task<bool> {
            ++claims;
            co_return !refused.contains(post->id);
        };
        setup.registerPeriodic = [this](PeriodicTaskRegistration registration) -> QCoro::Task<void> {
            registrations.append(registration);
            co_return;
        };
        setup.completeHandoffs = [this](Post post, CancellationSignalPtr, bool automatic) -> QCoro::Task<Post> {
            handoffRuns.append(automatic);
            if (failHandoffs && (failingPost.isEmpty() || post.id == failingPost))
                throw std::runtime_error("The hand-off broke");
            co_return post;
        };
        scheduler = std::make_unique<AppScheduler>(std::move(setup));
        return *scheduler;
    }

    PostPtr duePost(const QString& id, seconds ago = seconds(60))
    {
        return save(scheduledPost(id, { target(QStringLiteral("a1")) }, time.now() - ago));
    }

    QList<PostPtr> sweep() { return waitForTask(scheduler->runDue()); }

    ActivePublishingNotifier active;
    PublishProgressNotifier progress;
    std::unique_ptr<AppScheduler> scheduler;
    QStringList published;
    std::shared_ptr<Completion> gate;
    QSet<QString> refused;
    int claims = 0;
    QList<PeriodicTaskRegistration> registrations;
    QList<bool> handoffRuns;
    bool failHandoffs = false;
    /// The one post whose hand-offs break; empty: all of them.
    QString failingPost;
};

TEST_F(Sweep, ASecondStartMakesNoSecondSetOfTimers)
{
    auto& s = makeScheduler();
    EXPECT_FALSE(s.started());
    s.start();
    ASSERT_TRUE(waitUntil([&] { return !s.running() && registrations.size() == 1; }));
    EXPECT_TRUE(s.started());
    const auto waits = time.pendingWaits();
    s.start();
    testing::settle();
    EXPECT_FALSE(s.running());
    EXPECT_EQ(time.pendingWaits(), waits);
    ASSERT_EQ(registrations.size(), 1);
    EXPECT_EQ(registrations.first().taskName, QStringLiteral("org.pelmora.publish_due"));
    EXPECT_EQ(registrations.first().frequency, seconds(900));
    EXPECT_TRUE(registrations.first().needsNetwork);
    EXPECT_TRUE(registrations.first().keepExisting);
    s.stop();
    EXPECT_FALSE(s.started());
    s.stop();
}

TEST_F(Sweep, TheDuePostsGoOutOnTheTimerAndFutureOnesWait)
{
    duePost(QStringLiteral("p1"));
    save(scheduledPost(QStringLiteral("later"), { target(QStringLiteral("b1")) }, time.now() + seconds(45)));
    auto& s = makeScheduler();
    s.start();
    ASSERT_TRUE(waitUntil([&] { return !s.running() && published.size() == 1; }));
    EXPECT_EQ(published, QStringList { QStringLiteral("p1/a1") });
    EXPECT_EQ(saved(QStringLiteral("p1"))->status, PostStatus::published);
    EXPECT_EQ(handoffRuns, QList<bool> { true });

    time.advance(seconds(30));
    testing::settle();
    ASSERT_TRUE(waitUntil([&] { return !s.running(); }));
    EXPECT_EQ(published.size(), 1);
    time.advance(seconds(30));
    ASSERT_TRUE(waitUntil([&] { return published.size() == 2 && !s.running(); }));
    EXPECT_EQ(published, (QStringList { QStringLiteral("p1/a1"), QStringLiteral("later/b1") }));
    EXPECT_TRUE(active.state().isEmpty());
    EXPECT_TRUE(progress.state().isEmpty());
}

// Nobody pressed anything for these runs: with the window in front they are still told, and kept for the
// "While you were away" summary, which the shell shows when it hears of them.
TEST_F(Sweep, WhatGoesOutOnItsOwnIsToldAndKeptEvenWithTheWindowInFront)
{
    duePost(QStringLiteral("due"));
    // A retry after a failure two back-offs ago.
    PostTarget retry = target(QStringLiteral("b1"));
    retry.result = PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("Timed out.")));
    retry.attempts = 1;
    retry.lastAttemptAt = time.now() - seconds(240);
    save(scheduledPost(QStringLiteral("retry"), { retry }, time.now() - seconds(240)));
    auto& s = makeScheduler();
    QSignalSpy remembered(&s, &AppScheduler::resultsRemembered);
    sweep();
    QStringList sent = published;
    sent.sort();
    EXPECT_EQ(sent, (QStringList { QStringLiteral("due/a1"), QStringLiteral("retry/b1") }));
    EXPECT_EQ(notifications->shown.size(), 2);
    EXPECT_EQ(remembered.count(), 2);
    const UnseenResultsFile unseen = waitForTask(UnseenResults(storage).read());
    QStringList ids;
    for (const UnseenResult& entry : unseen.entries)
        ids.append(entry.postId);
    ids.sort();
    EXPECT_EQ(ids, (QStringList { QStringLiteral("due"), QStringLiteral("retry") }));
}

TEST(SweepDelivery, OnlyASweepThePersonAskedForIsAnnouncedLikeATappedRun)
{
    const std::optional<Qt::ApplicationState> states[]
        = { std::nullopt, Qt::ApplicationActive, Qt::ApplicationInactive, Qt::ApplicationHidden };
    for (const auto& state : states) {
        EXPECT_EQ(sweepRunDelivery(state, false), RunEndDelivery::notifyAndRemember);
        EXPECT_EQ(sweepRunDelivery(state, true), tappedRunDelivery(state, false));
    }
}

TEST_F(Sweep, ATickDuringALongSweepPublishesNothingNewAndTheNextOnePicksItUp)
{
    duePost(QStringLiteral("p1"));
    gate = std::make_shared<Completion>();
    auto& s = makeScheduler();
    s.start();
    ASSERT_TRUE(waitUntil([&] { return published.size() == 1; }));
    ASSERT_EQ(published, QStringList { QStringLiteral("p1/a1") });
    EXPECT_TRUE(s.running());
    EXPECT_TRUE(active.isPublishing(QStringLiteral("p1")));

    duePost(QStringLiteral("p2"), seconds(1));
    time.advance(seconds(30));
    testing::settle();
    // A sweep asked for while one runs yields nothing at once.
    EXPECT_TRUE(sweep().isEmpty());
    EXPECT_EQ(published.size(), 1);

    gate->complete();
    gate.reset();
    ASSERT_TRUE(waitUntil([&] { return !s.running(); }));
    // The running sweep read its due list before p2 was due.
    EXPECT_EQ(published.size(), 1);
    EXPECT_FALSE(active.isPublishing(QStringLiteral("p1")));

    time.advance(seconds(30));
    ASSERT_TRUE(waitUntil([&] { return published.size() == 2 && !s.running(); }));
    EXPECT_EQ(published, (QStringList { QStringLiteral("p1/a1"), QStringLiteral("p2/a1") }));
}

TEST_F(Sweep, APostThatSyncGivesToAnotherDeviceIsSkipped)
{
    duePost(QStringLiteral("p1"), seconds(120));
    duePost(QStringLiteral("p2"), seconds(60));
    refused.insert(QStringLiteral("p1"));
    makeScheduler();
    const auto results = sweep();
    EXPECT_EQ(claims, 2);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first()->id, QStringLiteral("p2"));
    EXPECT_EQ(results.first()->status, PostStatus::published);
    EXPECT_EQ(published, QStringList { QStringLiteral("p2/a1") });
    EXPECT_EQ(saved(QStringLiteral("p1"))->status, PostStatus::scheduled);
}

TEST_F(Sweep, ARunThatThrowsIsSettledAndTheOthersStillGoOut)
{
    duePost(QStringLiteral("p1"), seconds(120));
    duePost(QStringLiteral("p2"), seconds(60));
    failHandoffs = true;
    failingPost = QStringLiteral("p1");
    makeScheduler();
    DebugConsoleCapture console;
    const auto results = sweep();
    EXPECT_TRUE(console.printed(QStringLiteral("Scheduler run of p1 failed: The hand-off broke")));
    EXPECT_FALSE(scheduler->running());
    EXPECT_EQ(published, (QStringList { QStringLiteral("p1/a1"), QStringLiteral("p2/a1") }));
    EXPECT_NE(saved(QStringLiteral("p1"))->status, PostStatus::publishing);
    EXPECT_EQ(saved(QStringLiteral("p2"))->status, PostStatus::published);
    EXPECT_EQ(idsOf(results), QStringList { QStringLiteral("p2") });
    EXPECT_TRUE(active.state().isEmpty());
    EXPECT_TRUE(progress.state().isEmpty());
}

TEST_F(Sweep, APostWithALaterTargetStaysScheduledAndIsRemindedAtItsNextTime)
{
    addAccount(QStringLiteral("g1"), QStringLiteral("gamma"));
    const DateTime later = time.now() + seconds(3600);
    save(scheduledPost(QStringLiteral("p1"),
        { target(QStringLiteral("a1"), TargetStatus::pending, time.now() - seconds(60)),
            target(QStringLiteral("b1"), TargetStatus::pending, time.now() - seconds(30)),
            target(QStringLiteral("g1"), TargetStatus::pending, later) },
        time.now() - seconds(60)));
    makeScheduler();
    const auto results = sweep();
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(published, (QStringList { QStringLiteral("p1/a1"), QStringLiteral("p1/b1") }));
    const auto after = saved(QStringLiteral("p1"));
    EXPECT_EQ(after->status, PostStatus::scheduled);
    ASSERT_TRUE(after->scheduledAt.has_value());
    EXPECT_TRUE(after->scheduledAt->isAtSameMomentAs(later));
    ASSERT_FALSE(notifications->scheduled.isEmpty());
    EXPECT_EQ(notifications->scheduled.last().key, QStringLiteral("due:p1"));
    EXPECT_TRUE(notifications->scheduled.last().at.isAtSameMomentAs(later));
}

// While the application runs, a target left waiting for its retry goes out on the sweep after its
// back-off, and that is announced like any run's result; the sweeps in between say nothing.
TEST_F(Sweep, AnAutomaticRetryIsAnnouncedWhenItGoesOut)
{
    PostTarget out = target(QStringLiteral("a1"), TargetStatus::published);
    out.attempts = 1;
    out.result = PublishResult::ok(time.now(), QStringLiteral("remote-one"));
    PostTarget retry = target(QStringLiteral("b1"));
    retry.attempts = 1;
    retry.lastAttemptAt = time.now();
    retry.result = PublishResult::failure(
        PublishError::of(PublishErrorKind::network, QStringLiteral("Could not reach any Nostr relay."), true));
    save(scheduledPost(QStringLiteral("p1"), { out, retry }, time.now()));
    makeScheduler();

    time.advance(seconds(100));
    sweep();
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(notifications->shown.isEmpty());

    time.advance(seconds(30));
    sweep();
    EXPECT_EQ(published, QStringList { QStringLiteral("p1/b1") });
    ASSERT_EQ(notifications->shown.size(), 1);
    ASSERT_EQ(notifications->shown[0].size(), 1);
    EXPECT_EQ(notifications->shown[0][0].title, QStringLiteral("Posted to Beta"));
}

TEST_F(Sweep, TheDemoWorkspaceNeitherRecoversNorAppliesRetention)
{
    services->dispose();
    AppServices::Options options = services->options();
    services = waitForTask(AppServices::create(true, options));
    makeScheduler();
    DebugConsoleCapture console;
    EXPECT_EQ(waitForTask(scheduler->recoverInterruptedPublishing()), 0);
    EXPECT_EQ(waitForTask(scheduler->applyRetention()), 0);
    EXPECT_TRUE(console.lines().isEmpty());
}

/// The sweep over a keychain that never answers for the account "a1", on the test's time.
class SweepWithALockedKeychain : public Sweep {
protected:
    void adjustOptions(AppServices::Options& options) override
    {
        keychain->hold(QStringLiteral("a1"));
        options.keychain = keychain;
        options.publishDelay = time.delay();
    }

    void TearDown() override
    {
        keychain->release();
        Sweep::TearDown();
    }

    std::shared_ptr<HeldKeychain> keychain
        = std::make_shared<HeldKeychain>(std::make_shared<InMemorySecretStore>(), time.delay());
};

// A keychain whose unlock prompt nobody answers holds the sweep only for the keychain's time limit: then
// that target fails as one whose keys could not be read, and the next due post still goes out.
TEST_F(SweepWithALockedKeychain, TheTargetFailsAfterTheLimitAndTheNextDuePostStillGoesOut)
{
    duePost(QStringLiteral("p1"), seconds(120));
    save(scheduledPost(QStringLiteral("p2"), { target(QStringLiteral("b1")) }, time.now() - seconds(60)));
    makeScheduler();
    const DateTime started = time.now();
    std::optional<QList<PostPtr>> results;
    auto sweeping = [](AppScheduler* s, std::optional<QList<PostPtr>>* out) -> QCoro::Task<void> {
        *out = co_await s->runDue();
    }(scheduler.get(), &results);
    const auto limitArmed = [&] { return std::ranges::count(time.waits(), keychainReadLimit) == 1; };
    ASSERT_TRUE(waitUntil([&] { return keychain->asked().contains(QStringLiteral("a1")) && limitArmed(); }));
    EXPECT_TRUE(scheduler->running());
    EXPECT_TRUE(published.isEmpty());

    time.advance(keychainReadLimit);
    ASSERT_TRUE(waitUntil([&] { return results.has_value(); }));
    EXPECT_FALSE(scheduler->running());
    EXPECT_EQ(published, QStringList { QStringLiteral("p2/b1") });
    EXPECT_EQ(idsOf(*results), (QStringList { QStringLiteral("p1"), QStringLiteral("p2") }));

    const PostPtr first = saved(QStringLiteral("p1"));
    EXPECT_EQ(first->status, PostStatus::failed);
    const PostTarget locked = *first->targetFor(QStringLiteral("a1"));
    EXPECT_EQ(locked.status, TargetStatus::failed);
    ASSERT_TRUE(locked.result && locked.result->error);
    EXPECT_EQ(locked.result->error->message,
        QStringLiteral("Could not read this account's keys on this device. Unlock the keychain and try again."));
    const PostPtr second = saved(QStringLiteral("p2"));
    EXPECT_EQ(second->status, PostStatus::published);
    const PostTarget out = *second->targetFor(QStringLiteral("b1"));
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->publishedAt, started.add(keychainReadLimit));
    EXPECT_TRUE(active.state().isEmpty());
}

// A keychain that let one target wait its whole limit gets only a moment from the other due posts of the
// sweep: they fail after it with the same sentence. The next sweep reads it as usual.
TEST_F(SweepWithALockedKeychain, OneLimitPerSweepHowManyTargetsNeedTheKeychain)
{
    keychain->hold(QStringLiteral("b1"));
    duePost(QStringLiteral("p1"), seconds(120));
    save(scheduledPost(QStringLiteral("p2"), { target(QStringLiteral("b1")) }, time.now() - seconds(60)));
    makeScheduler();
    std::optional<QList<PostPtr>> results;
    auto sweeping = [](AppScheduler* s, std::optional<QList<PostPtr>>* out) -> QCoro::Task<void> {
        *out = co_await s->runDue();
    }(scheduler.get(), &results);
    const auto limitArmed = [&] { return std::ranges::count(time.waits(), keychainReadLimit) == 1; };
    ASSERT_TRUE(waitUntil([&] { return keychain->asked().contains(QStringLiteral("a1")) && limitArmed(); }));

    const DateTime started = time.now();
    time.advance(keychainReadLimit);
    ASSERT_TRUE(waitUntil([&] {
        return keychain->asked().contains(QStringLiteral("b1"))
            && std::ranges::count(time.waits(), lockedKeychainReadLimit) == 1;
    }));
    time.advance(lockedKeychainReadLimit);
    ASSERT_TRUE(waitUntil([&] { return results.has_value(); }));
    EXPECT_EQ(time.now(), started.add(keychainReadLimit + lockedKeychainReadLimit));
    EXPECT_EQ(idsOf(*results), (QStringList { QStringLiteral("p1"), QStringLiteral("p2") }));
    for (const auto& [postId, accountId] : { std::pair { "p1", "a1" }, std::pair { "p2", "b1" } }) {
        const PostTarget failed = *saved(QString::fromLatin1(postId))->targetFor(QString::fromLatin1(accountId));
        EXPECT_EQ(failed.status, TargetStatus::failed) << postId;
        ASSERT_TRUE(failed.result && failed.result->error) << postId;
        EXPECT_EQ(failed.result->error->message, keysUnreadableText) << postId;
    }
    EXPECT_TRUE(published.isEmpty());

    // The person unlocked the keychain: the next sweep asks it again.
    keychain->unhold(QStringLiteral("a1"));
    keychain->unhold(QStringLiteral("b1"));
    keychain->release();
    save(scheduledPost(QStringLiteral("p3"), { target(QStringLiteral("b1")) }, time.now() - seconds(1)));
    sweep();
    EXPECT_EQ(published, QStringList { QStringLiteral("p3/b1") });
}

// The keychain answering for another account does not unlock the entry it held back: a later post of
// that account gets the moment, not the whole limit again, so one held entry costs one limit a sweep.
TEST_F(SweepWithALockedKeychain, AnotherAccountsAnswerKeepsTheHeldEntryToAMoment)
{
    duePost(QStringLiteral("p1"), seconds(120));
    save(scheduledPost(QStringLiteral("p2"), { target(QStringLiteral("b1")) }, time.now() - seconds(90)));
    duePost(QStringLiteral("p3"), seconds(60));
    makeScheduler();
    std::optional<QList<PostPtr>> results;
    auto sweeping = [](AppScheduler* s, std::optional<QList<PostPtr>>* out) -> QCoro::Task<void> {
        *out = co_await s->runDue();
    }(scheduler.get(), &results);
    const auto armed = [&](std::chrono::milliseconds limit) { return std::ranges::count(time.waits(), limit) == 1; };
    ASSERT_TRUE(
        waitUntil([&] { return keychain->asked().contains(QStringLiteral("a1")) && armed(keychainReadLimit); }));

    const DateTime started = time.now();
    time.advance(keychainReadLimit);
    ASSERT_TRUE(waitUntil([&] { return published.size() == 1 && armed(lockedKeychainReadLimit); }));
    EXPECT_EQ(published, QStringList { QStringLiteral("p2/b1") });
    time.advance(lockedKeychainReadLimit);
    ASSERT_TRUE(waitUntil([&] { return results.has_value(); }));
    EXPECT_EQ(time.now(), started.add(keychainReadLimit + lockedKeychainReadLimit));
    EXPECT_EQ(idsOf(*results), (QStringList { QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3") }));
    for (const char* postId : { "p1", "p3" }) {
        const PostTarget failed = *saved(QString::fromLatin1(postId))->targetFor(QStringLiteral("a1"));
        EXPECT_EQ(failed.status, TargetStatus::failed) << postId;
        ASSERT_TRUE(failed.result && failed.result->error) << postId;
        EXPECT_EQ(failed.result->error->message, keysUnreadableText) << postId;
    }
    EXPECT_EQ(saved(QStringLiteral("p2"))->status, PostStatus::published);
}

} // namespace
} // namespace pelmora::testing
