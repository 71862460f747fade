/*
 * Drives publish runs from claim to final write against a store that logs its calls, and checks
 * how often the post is read and written, what the observer hears and what stays in the journal.
 * The counting store and the fake "alpha" network append to one shared list, so the position of
 * the network's mark splits a run into the part before its first answer and the part after it. A
 * test saves its posts, clears the list and then runs, because entries left from its own setup
 * would be counted as traffic. Media preparation is wrapped to count its passes, or replaced by
 * one that throws to test how a failed run is cleaned up.
 */
#include "state/run/publish_runner.h"

#include "publish/publish_engine.h"
#include "state/run/publish_run_state.h"
#include "state/scheduler/app_scheduler.h"
#include "state/scheduler/background_publish.h"

#include "counting_posts.h"
#include "scheduler_test_support.h"

namespace pelmora::testing {
namespace {

using std::chrono::seconds;

// The boundary entry in the shared log. It is compared as a whole string, so it must not equal an
// entry the store writes, such as "due" or "upsert " followed by an id.
const QString firstByte = QStringLiteral("first byte");

/// A container whose posts store counts every call, one network that notes its first byte in the same
/// log, and a post "p1" due a minute ago.
class Runner : public SchedulerFixture {
protected:
    void adjustOptions(AppServices::Options& options) override
    {
        // The lambda holds its own copy of the shared pointer instead of the fixture's address, so
        // the list lives as long as a store that still writes to it.
        const auto log = storeLog;
        options.wrapPosts = [log](std::shared_ptr<PostRepository> inner) -> std::shared_ptr<PostRepository> {
            return std::make_shared<CountingPosts>(std::move(inner), log);
        };
    }

    void SetUp() override
    {
        SchedulerFixture::SetUp();
        addAccount(QStringLiteral("a1"), QStringLiteral("alpha"));
        adapters.value(QStringLiteral("alpha"))->onPublish
            = [this](PostVariant variant, ConnectedAccount, SecretMap, AdapterContext&) -> QCoro::Task<PublishResult> {
            // Marked once per cleared log. A further publish on this network adds no second entry,
            // so the boundary stays at the first answer.
            if (!storeLog->contains(firstByte))
                storeLog->append(firstByte);
            co_return PublishResult::ok(time.now(), QStringLiteral("remote-") + variant.postId);
        };
        save(scheduledPost(QStringLiteral("p1"), { target(QStringLiteral("a1")) }, time.now() - seconds(60)));
        // Drops what the save above logged, so a test that runs "p1" directly starts counting from
        // nothing.
        storeLog->clear();
    }

    /// A runner whose preparation counts its passes.
    PublishRunner countingRunner()
    {
        // Copied so that the preparation shares the counter without holding the fixture; the test
        // reads the same integer through the member.
        const auto count = passes;
        MediaPreparation prepare
            = [count](RenditionInputs inputs, Post post, AppSettings settings, MediaChoices choices,
                  ShrinkProgress onProgress, CancellationSignalPtr cancellation,
                  std::optional<QSet<QString>> only) -> QCoro::Task<Post> {
            // Counted before the real preparation is awaited, so a pass that fails there still
            // counts.
            ++*count;
            co_return co_await prepareMedia(std::move(inputs), std::move(post), std::move(settings), std::move(choices),
                std::move(onProgress), std::move(cancellation), std::move(only));
        };
        return PublishRunner(services, prepare);
    }

    // Counts what happened to one post ahead of the network's mark. The write that stores the
    // outcome comes after that mark and is not included: a sweep that publishes "p1" shows 1 write
    // here although the outcome is saved as well.
    PostTraffic traffic(const QString& postId = QStringLiteral("p1")) const
    {
        return trafficBefore(*storeLog, postId, firstByte);
    }

    // Both shared values are created with the fixture object, before SetUp runs, so adjustOptions
    // can copy the log into the store wrapper.
    std::shared_ptr<QStringList> storeLog = std::make_shared<QStringList>();
    std::shared_ptr<int> passes = std::make_shared<int>(0);
};

/// An observer that notes each step it hears, in order.
class NotingObserver final : public PublishRunObserver {
public:
    // Keeps a reference, not a copy: the list must outlive the observer and the run that reports
    // to it.
    explicit NotingObserver(QStringList& steps)
        : m_steps(steps)
    { }

    QCoro::Task<void> claimed(QString) override
    {
        m_steps.append(QStringLiteral("claimed"));
        co_return;
    }

    QCoro::Task<void> started(PostPtr, QStringList runIds) override
    {
        m_steps.append(QStringLiteral("started ") + runIds.join(QLatin1Char(',')));
        co_return;
    }

    QCoro::Task<void> saved(PostPtr post) override
    {
        // Tells a post that carries the publishing status from one saved with some other status,
        // so a run that forgets the mark shows up as a different step in the expected list.
        m_steps.append(post->status == PostStatus::publishing ? QStringLiteral("saved publishing")
                                                              : QStringLiteral("saved unmarked"));
        co_return;
    }

    void planned(const PublishRunPlan& plan) override
    {
        m_steps.append(QStringLiteral("planned ") + QString::number(plan.targets.size()));
    }

    void outcome(const QString& accountId, TargetOutcome) override
    {
        m_steps.append(QStringLiteral("outcome ") + accountId);
    }

    QCoro::Task<void> reminders(std::shared_ptr<AppServices>, PostPtr) override
    {
        m_steps.append(QStringLiteral("reminders"));
        co_return;
    }

    QCoro::Task<void> announce(std::shared_ptr<AppServices>, PublishRunEnd end) override
    {
        m_steps.append(QStringLiteral("announce ") + end.runIds.join(QLatin1Char(',')));
        co_return;
    }

    QCoro::Task<void> finished(PublishRunEnd end) override
    {
        // A run that throws reaches this step too, with failure set, so the last entry tells both
        // kinds of ending apart.
        m_steps.append(end.failure ? QStringLiteral("finished with an error") : QStringLiteral("finished"));
        co_return;
    }

private:
    QStringList& m_steps;
};

PublishRunObserverPtr noting(QStringList& steps)
{
    return std::make_shared<NotingObserver>(steps);
}

/// An observer that hears only whether the run discarded its post.
class DiscardHearer final : public PublishRunObserver {
public:
    QCoro::Task<void> announce(std::shared_ptr<AppServices>, PublishRunEnd end) override
    {
        heardDiscarded = end.discarded;
        co_return;
    }

    // False until announce is heard. The test keeps its own shared pointer to the observer so that
    // it can read this after the run.
    bool heardDiscarded = false;
};

// Each row sends one post through the whole run and compares the log up to the network's first
// answer with the row's numbers. In "claimed by the caller", the claim accounts for the 1 write,
// and the run, having been given no post, makes the 1 read. The final save of the outcome lies
// behind the mark and is outside these budgets.
TEST_F(Runner, EveryWayIntoTheRunReadsThePostAtMostOnceWritesItAtMostTwiceAndPreparesItsMediaOnce)
{
    struct Case {
        const char* name;
        /// Claimed by the caller, the composer's post handed over, or neither.
        bool callerClaims;
        // When set, the post is not saved beforehand; the request carries it instead.
        bool fresh;
        int reads;
        int writes;
    };
    const Case cases[] = {
        // Retry, the reminder's action in the window, the sweep: the claim's own read serves the run.
        { "the runner claims", false, false, 0, 1 },
        // Publish now: claimed first, then the composer's post is written once.
        { "the composer's post", true, true, 0, 2 },
        // A caller that claimed without reading: the run reads the post once.
        { "claimed by the caller", true, false, 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name becomes the post's id, so "the runner claims" gives "the-runner-claims". Log
        // entries put a space between operation and id, so the id itself has none, and a separate
        // id per case keeps one case from meeting the post of another.
        const QString id = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        const PostPtr post = scheduledPost(id, { target(QStringLiteral("a1")) }, time.now() - seconds(60));
        if (!c.fresh)
            save(post);
        // Cleared after the save but before the claim below, so that a claim made by the caller is
        // counted in the row's writes.
        storeLog->clear();
        *passes = 0;
        PublishRunRequest request;
        request.postId = id;
        // The request takes the claim along. Without it the run would ask for a claim of its own
        // and be refused, because this one is still held.
        if (c.callerClaims)
            request.claim = waitForTask(services->publisher()->claim(id)).claim;
        // The post is handed over already marked as publishing and without its schedule; the
        // observer's "saved publishing" step depends on that mark.
        if (c.fresh)
            request.post
                = std::make_shared<const Post>(post->copyWith({ .status = PostStatus::publishing }).withoutSchedule());
        request.fresh = c.fresh;
        // The stored posts fell due a minute ago. The fresh one has had its schedule removed, so
        // it has no due time to go by.
        request.dueOnly = !c.fresh;
        QStringList steps;
        // The request is moved into the run together with its claim, so the checks below use id
        // and c and no longer touch request.
        const std::optional<Post> ran = waitForTask(countingRunner().run(std::move(request), noting(steps)));
        ASSERT_TRUE(ran);
        EXPECT_EQ(ran->status, PostStatus::published);
        EXPECT_EQ(saved(id)->status, PostStatus::published);
        const PostTraffic seen = traffic(id);
        EXPECT_EQ(seen.reads, c.reads) << storeLog->join(u'\n').toStdString();
        EXPECT_EQ(seen.writes, c.writes) << storeLog->join(u'\n').toStdString();
        EXPECT_EQ(*passes, 1);
        // The order matters as much as the steps: the mark is saved before the plan is heard, the
        // outcome comes before the reminders, and the announcement comes before the end. The list
        // is the same for all three rows, so a claim made by the caller is reported like one the
        // runner makes.
        EXPECT_EQ(steps,
            (QStringList { QStringLiteral("claimed"), QStringLiteral("started a1"), QStringLiteral("saved publishing"),
                QStringLiteral("planned 1"), QStringLiteral("outcome a1"), QStringLiteral("reminders"),
                QStringLiteral("announce a1"), QStringLiteral("finished") }));
        // A finished run leaves no journal entry for its post, whichever way it came in.
        EXPECT_FALSE(waitForTask(services->journal()->entries()).contains(id));
    }
}

// A post that retention lets go once complete is discarded by the run's final write itself: no save of
// the outcome followed by a second rewrite that removes it. Any other post keeps its outcome saved.
TEST_F(Runner, TheFinalWriteOfAPostThatRetentionLetsGoIsItsDiscard)
{
    struct Case {
        const char* name;
        PublishedPostRetention retention;
        /// The second target fails, so the post is not complete.
        bool oneFails;
        bool discarded;
        // The operations alone, without the post's id, in the order they were logged after the
        // mark.
        QStringList writesAfterTheNetwork;
    };
    // With both targets posted and discardOnCompletion, the log after the mark reads upsert,
    // delete: the second outcome is never saved by itself. If "b1" fails, or the post is to be
    // kept for seven days, the last write is an upsert instead.
    const Case cases[] = {
        // The first target's outcome is saved while the second one works; then the run's final write.
        { "complete, let go at once", PublishedPostRetention::discardOnCompletion, false, true,
            { QStringLiteral("upsert"), QStringLiteral("delete") } },
        { "not complete", PublishedPostRetention::discardOnCompletion, true, false,
            { QStringLiteral("upsert"), QStringLiteral("upsert") } },
        { "kept for a week", PublishedPostRetention::retainSevenDays, false, false,
            { QStringLiteral("upsert"), QStringLiteral("upsert") } },
    };
    addAccount(QStringLiteral("b1"), QStringLiteral("beta"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the current settings, so that retention is all that differs from one case to
        // the next. It is saved before the run that depends on it.
        AppSettings settings = services->settings();
        settings.publishedPostRetention = c.retention;
        waitForTask(services->saveSettings(settings));
        // This network leaves no mark of its own, so the boundary in the log is the answer of
        // "alpha". The failing flag is copied into the handler, which is replaced for each case.
        adapters.value(QStringLiteral("beta"))->onPublish
            = [this, fails = c.oneFails](
                  PostVariant, ConnectedAccount, SecretMap, AdapterContext&) -> QCoro::Task<PublishResult> {
            if (fails)
                co_return PublishResult::failure(PublishError::of(PublishErrorKind::platform, QStringLiteral("No")));
            co_return PublishResult::ok(time.now(), QStringLiteral("remote-b"));
        };
        const QString id = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        save(scheduledPost(
            id, { target(QStringLiteral("a1")), target(QStringLiteral("b1")) }, time.now() - seconds(60)));
        storeLog->clear();
        PublishRunRequest request;
        request.postId = id;
        request.dueOnly = true;
        const auto observer = std::make_shared<DiscardHearer>();
        const std::optional<Post> ran = waitForTask(countingRunner().run(std::move(request), observer));
        ASSERT_TRUE(ran);
        EXPECT_EQ(observer->heardDiscarded, c.discarded);
        // The store has to agree with what the observer was told: a discarded post can no longer
        // be loaded, and any other still can.
        EXPECT_EQ(!saved(id), c.discarded);
        // What the run wrote of the post once its first network had answered.
        const qsizetype answered = storeLog->lastIndexOf(firstByte);
        QStringList writes;
        // Starts just behind the mark. Without a mark the index would be -1 and the loop would
        // take in the whole log, so the claim's own write would appear in the list and the
        // comparison would fail.
        for (qsizetype i = answered + 1; i < storeLog->size(); ++i) {
            const QString& entry = storeLog->at(i);
            // Matches the whole entry, so reads and writes of other posts are left out. The part
            // before the first space is kept: "upsert not-complete" gives "upsert".
            if (entry == QStringLiteral("upsert ") + id || entry == QStringLiteral("delete ") + id)
                writes.append(entry.section(QLatin1Char(' '), 0, 0));
        }
        EXPECT_EQ(writes, c.writesAfterTheNetwork) << storeLog->join(u'\n').toStdString();
        EXPECT_FALSE(waitForTask(services->journal()->entries()).contains(id));
    }
}

TEST_F(Runner, ARefusedClaimRunsNothingAndTellsTheObserverNothing)
{
    // Stays in scope until the test ends, so the claim is still held when the run asks for the
    // same post.
    const ClaimAnswer held = waitForTask(services->publisher()->claim(QStringLiteral("p1")));
    ASSERT_TRUE(held.claim);
    QStringList steps;
    PublishRunRequest request;
    request.postId = QStringLiteral("p1");
    // A refusal comes back as an empty result, not as an exception.
    EXPECT_FALSE(waitForTask(countingRunner().run(std::move(request), noting(steps))));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(*passes, 0);
    EXPECT_FALSE(storeLog->contains(firstByte));
}

// The same failure in preparation has to end in two ways. The stored "p1" stays in the store and
// must lose its publishing status, while "new" must leave nothing behind in the store or the
// journal. In both cases the exception still reaches the caller.
TEST_F(Runner, AFreshPostWhoseWriteFailsReleasesItsClaimAndAStoredOneIsSettled)
{
    // A stored post whose preparation fails: the claim wrote it, so its run is settled.
    const auto broken = [](RenditionInputs, Post, AppSettings, MediaChoices, ShrinkProgress, CancellationSignalPtr,
                            std::optional<QSet<QString>>) -> QCoro::Task<Post> {
        throw PelmoraException(QStringLiteral("The renderer broke"));
        // Never reached, but a co_return in the body makes the lambda a coroutine, so the
        // exception travels inside the task and surfaces when the task is awaited.
        co_return Post();
    };
    QStringList steps;
    PublishRunRequest stored;
    stored.postId = QStringLiteral("p1");
    EXPECT_THROW(waitForTask(PublishRunner(services, broken).run(std::move(stored), noting(steps))), PelmoraException);
    EXPECT_EQ(steps.last(), QStringLiteral("finished with an error"));
    // Pins only that the post has left the publishing status, not which status it was given.
    EXPECT_NE(saved(QStringLiteral("p1"))->status, PostStatus::publishing);

    // The composer's post never reached the posts: only the journal held it.
    PublishRunRequest fresh;
    fresh.postId = QStringLiteral("new");
    fresh.claim = waitForTask(services->publisher()->claim(fresh.postId)).claim;
    fresh.post = scheduledPost(
        fresh.postId, { target(QStringLiteral("a1")) }, std::nullopt, QStringLiteral("Hi"), PostStatus::publishing);
    fresh.fresh = true;
    // No observer is passed here, so the failing path also has to cope with a run nobody listens
    // to.
    EXPECT_THROW(waitForTask(PublishRunner(services, broken).run(std::move(fresh), {})), PelmoraException);
    EXPECT_FALSE(saved(QStringLiteral("new")));
    // The whole journal must be empty, which covers the entry of the failed stored run as well as
    // this one.
    EXPECT_TRUE(waitForTask(services->journal()->entries()).isEmpty());
}

// Two ways in with different read counts and the same single write before the network. The sweep
// already has the post from its list of due posts and reads it 0 times, while the background
// action reads it 1 time before it claims.
TEST_F(Runner, TheSweepAndTheBackgroundGoThroughTheRunnerWithinTheSameBudget)
{
    // The setup holds the addresses of both notifiers. They are declared before the scheduler so
    // that they are destroyed after it.
    ActivePublishingNotifier active;
    PublishProgressNotifier progress(time.clock(), {});
    AppSchedulerSetup setup;
    setup.services = services;
    setup.active = &active;
    setup.progress = &progress;
    setup.delay = time.delay();
    // Agrees at once, so the question whether the post may go out does not hold back the sweep.
    setup.mayPublish = [](PostPtr) -> QCoro::Task<bool> { co_return true; };
    setup.registerPeriodic = [](PeriodicTaskRegistration) -> QCoro::Task<void> { co_return; };
    AppScheduler scheduler(std::move(setup));
    const QList<PostPtr> swept = waitForTask(scheduler.runDue());
    ASSERT_EQ(swept.size(), 1);
    EXPECT_EQ(swept.first()->status, PostStatus::published);
    // The sweep lists the due posts once; the run itself only claims.
    EXPECT_EQ(storeLog->count(QStringLiteral("due")), 1);
    EXPECT_EQ(traffic().reads, 0) << storeLog->join(u'\n').toStdString();
    EXPECT_EQ(traffic().writes, 1) << storeLog->join(u'\n').toStdString();
    // The mark that a post is being published has to be gone once the sweep returns.
    EXPECT_FALSE(active.isPublishing(QStringLiteral("p1")));

    // The reminder's action in the background reads the post to decide, then claims it.
    save(scheduledPost(QStringLiteral("p2"), { target(QStringLiteral("a1")) }, time.now() - seconds(60)));
    // Also removes the sweep's network mark. If it stayed, the traffic of "p2" would be cut off at
    // the answer given for "p1" and would count nothing.
    storeLog->clear();
    HeadlessPublishing headless;
    headless.mayPublish = [](PostPtr) -> QCoro::Task<bool> { co_return true; };
    EXPECT_TRUE(waitForTask(publishOneHeadless(services, QStringLiteral("p2"), headless)));
    EXPECT_EQ(saved(QStringLiteral("p2"))->status, PostStatus::published);
    EXPECT_EQ(traffic(QStringLiteral("p2")).reads, 1) << storeLog->join(u'\n').toStdString();
    EXPECT_EQ(traffic(QStringLiteral("p2")).writes, 1) << storeLog->join(u'\n').toStdString();
}

} // namespace
} // namespace pelmora::testing
