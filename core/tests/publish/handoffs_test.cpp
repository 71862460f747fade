/*
 * Drives post hand-offs through the engine and the service, with a scripted adapter supplying the
 * plan and a scripted launcher standing in for the person. A test sets the plan and queues
 * launcher answers, runs one call, then checks the returned target or post against what the
 * launcher recorded and what the store holds. The launcher's records, the log messages and the
 * test clock are shared through the fixture and build up within a test, so loops clear or re-seed
 * what they count. Later tests go from single targets to confirming, noting and whole publish
 * runs, and end with the release of files a plan put online.
 */
#include "engine_fixture.h"

#include <QUrl>

namespace pelmora {
namespace {

using testing::makeError;
using testing::waitForTask;

// Fixture with one network, one account and one post aimed at it. The members are copies taken at
// setup: a test that upserts a changed post leaves `post` as it was, so each use of `post` starts
// again from the untouched target.
class HandoffTest : public testing::EngineTest {
public:
    // Members rather than free helpers: the test files are built together.
    static inline const QString steps = QStringLiteral("1. Open **Compose**\n2. Paste the text");
    // Just a reason text passed into the hand-off. No quota rule is set up in this fixture, so the
    // 5/5 is never computed; HandoffRunTest covers a message built from a real rule.
    static inline const QString quotaMessage = QStringLiteral("Mastodon quota reached (5/5 posts per day)");

    // Static and public so that coroutine lambdas can call it without capturing the fixture, and
    // so that HandoffRunTest, which does not derive from this class, can use it too.
    static HandoffPlan planOf(
        const QString& platformId, const QString& instructions = steps, std::optional<QUrl> composeUri = std::nullopt)
    {
        HandoffPlan plan;
        plan.platformId = platformId;
        plan.instructions = instructions;
        plan.composeUri = std::move(composeUri);
        return plan;
    }

protected:
    HandoffTest()
    {
        // The adapter pointer is kept because tests swap its plan or its preparation between
        // calls. The id given here must match the account's platform, since variantOf looks the
        // adapter up by it.
        mastodon = addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
        mastodon->handoffPlan = planOf(QStringLiteral("mastodon"));
        account = addAccount(QStringLiteral("a1"), QStringLiteral("mastodon"));
        post = addPost(QStringLiteral("p1"), { QStringLiteral("a1") });
    }

    // Resolves the variant from the stored account and the registered adapter with default
    // options. The lookups are dereferenced unchecked, so accountId must name a stored account
    // that is also a target of p, and its network must have an adapter.
    PostVariant variantOf(const Post& p, const QString& accountId)
    {
        const ConnectedAccount a = *waitForTask(accounts->get(accountId));
        const auto adapter = registry()->byId(a.platformId);
        return VariantResolver(ResolverOptions {})
            .resolve(p, *p.targetFor(accountId), adapter->descriptorForAccount(a), a);
    }

    /// The target as an attempt leaves it before the hand-off: counted once, publishing.
    PostTarget counted() const
    {
        // Built from the fixture's post, not from the store, and stamped with the clock at the
        // moment of the call. A test that moves the clock has to keep the returned value to
        // compare times later.
        PostTargetChanges changes;
        changes.status = TargetStatus::publishing;
        changes.attempts = 1;
        changes.lastAttemptAt = time.now();
        return post.targets.front().copyWith(changes);
    }

    // Runs one hand-off to its end for the fixture's post, account and adapter, and returns the
    // resulting target. A null `later` means that the run collects nothing, and an empty `reason`
    // adds nothing in front of the steps.
    PostTarget handoff(const PostTarget& target, bool interactive, LaterHandoffs later = {},
        std::optional<QString> reason = std::nullopt, CancellationSignalPtr cancellation = {},
        std::vector<ProgressEvent>* events = nullptr)
    {
        TargetEventCallback onEvent;
        // Without a vector the callback stays an empty std::function, so the engine is run with no
        // listener.
        if (events)
            onEvent = [events](const ProgressEvent& e) { events->push_back(e); };
        return run(engine()->handoff(post, target, variantOf(post, QStringLiteral("a1")), account, mastodon,
            std::move(cancellation), interactive, std::move(onEvent), std::move(later), std::move(reason)));
    }

    std::shared_ptr<testing::ScriptedAdapter> mastodon;
    ConnectedAccount account;
    Post post;
};

// Where the target goes depends on whether a person is present and whether the run collects later
// hand-offs; the reason always comes first in the steps that are shown or kept.
TEST_F(HandoffTest, ShowsNowCollectsOrWaitsAndPutsTheReasonFirst)
{
    struct Case {
        const char* name;
        bool interactive;
        bool laterList;
        bool launchedNow;
        bool collected;
    };
    // A sheet is shown now just when a person is present and there is no list. With a person and a
    // list, the hand-off goes into the list instead. Headless runs neither show nor collect, so in
    // the last case the list exists but stays empty.
    const Case cases[] = {
        { "interactive, no later list", true, false, true, false },
        { "interactive, later list", true, true, false, true },
        { "headless, no later list", false, false, false, false },
        { "headless, later list", false, true, false, false },
    };
    // Reason, blank line, then the plan's steps: "Mastodon quota reached (5/5 posts per day)", an
    // empty line, "1. Open **Compose**" and so on. The same text is expected on the sheet and in
    // the collected plan.
    const QString expectedSteps = quotaMessage + QStringLiteral("\n\n") + steps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The launcher lives across all four cases. Without this the sheet from the first case
        // would still be counted in the second, which expects none.
        launcher->shown.clear();
        const LaterHandoffs later = c.laterList ? std::make_shared<std::vector<LaterHandoff>>() : nullptr;
        const PostTarget before = counted();

        const PostTarget after = handoff(before, c.interactive, later, quotaMessage);

        // The launcher answers deferred by default, so a target shown now waits as well.
        EXPECT_EQ(after.status, TargetStatus::awaitingHandoff);
        // counted() has already counted this attempt and stamped its time, so the hand-off must
        // leave both alone; a 2 here would mean that one attempt was counted twice.
        EXPECT_EQ(after.attempts, 1);
        EXPECT_EQ(after.lastAttemptAt, before.lastAttemptAt);
        EXPECT_EQ(after.result, before.result);
        ASSERT_EQ(launcher->shown.size(), c.launchedNow ? 1u : 0u);
        if (c.launchedNow) {
            EXPECT_EQ(launcher->shown.front().instructions, expectedSteps);
        }
        if (later) {
            ASSERT_EQ(later->size(), c.collected ? 1u : 0u);
            if (c.collected) {
                // The list keeps the target as it was passed in, still publishing with one
                // attempt, while the returned copy already says awaitingHandoff. The instructions,
                // however, already carry the reason, so whoever shows the entry later must not add
                // it again.
                const LaterHandoff& kept = later->front();
                EXPECT_EQ(kept.plan.instructions, expectedSteps);
                EXPECT_EQ(kept.target.attempts, 1);
                EXPECT_EQ(kept.target.status, TargetStatus::publishing);
                EXPECT_EQ(kept.account.id, QStringLiteral("a1"));
            }
        }
    }
}

// Guards against stray blank lines: with no reason the separator must be left out as well, so the
// shown text equals the plan's steps exactly.
TEST_F(HandoffTest, WithoutAReasonTheStepsAreShownAsPlanned)
{
    handoff(counted(), true);
    ASSERT_EQ(launcher->shown.size(), 1u);
    EXPECT_EQ(launcher->shown.front().instructions, steps);
}

TEST_F(HandoffTest, PreparedPlanIsShownAndAFailedPreparationFallsBackToThePlainPlan)
{
    // A plan from onPrepare takes precedence over the adapter's handoffPlan, which is still set
    // from the constructor and becomes the fallback in the second half.
    mastodon->onPrepare = [](AdapterContext&) -> QCoro::Task<std::optional<HandoffPlan>> {
        co_return planOf(QStringLiteral("mastodon"), QStringLiteral("1. Prepared"));
    };
    handoff(counted(), true);
    ASSERT_EQ(launcher->shown.size(), 1u);
    EXPECT_EQ(launcher->shown.back().instructions, QStringLiteral("1. Prepared"));
    EXPECT_TRUE(messages(LogLevel::warn).isEmpty());

    mastodon->onPrepare = [](AdapterContext&) -> QCoro::Task<std::optional<HandoffPlan>> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is then stored in the task and surfaces when it is awaited; without it the
        // throw would leave the call itself, before there was a task.
        throw PelmoraException(QStringLiteral("the media host is down"));
        co_return std::nullopt;
    };
    handoff(counted(), true);
    ASSERT_EQ(launcher->shown.size(), 2u);
    EXPECT_EQ(launcher->shown.back().instructions, steps);
    // Compares the whole list of warnings, so it also proves that the failure was logged once and
    // that the successful preparation before it logged nothing.
    EXPECT_EQ(messages(LogLevel::warn),
        QStringList {
            QStringLiteral("Preparing the Mastodon hand-off failed (the media host is down); using the plain plan") });
}

// A preparation that fails because the run was cancelled is no reason for the plain plan.
TEST_F(HandoffTest, CancelledWhilePreparingShowsNothing)
{
    const auto cancellation = std::make_shared<CancellationSignal>();
    // Covers both ways a cancelled preparation can end: by throwing, or by returning a usable plan
    // although the signal is set. One signal serves all four hand-offs and is not reset, so just
    // the first of them starts uncancelled.
    for (const bool throws : { true, false }) {
        SCOPED_TRACE(throws ? "preparation throws" : "preparation answers");
        mastodon->onPrepare = [cancellation, throws](AdapterContext&) -> QCoro::Task<std::optional<HandoffPlan>> {
            cancellation->cancel();
            if (throws)
                throw OperationCancelledException();
            co_return planOf(QStringLiteral("mastodon"));
        };
        const auto later = std::make_shared<std::vector<LaterHandoff>>();
        handoff(counted(), true, nullptr, std::nullopt, cancellation);
        // Run once without a list and once with one, because a person is present in both: the
        // first would otherwise show a sheet and the second would otherwise collect an entry. The
        // absence of warnings then shows that the plain-plan fallback was not taken.
        handoff(counted(), true, later, std::nullopt, cancellation);
        EXPECT_TRUE(launcher->shown.empty());
        EXPECT_TRUE(later->empty());
        EXPECT_TRUE(messages(LogLevel::warn).isEmpty());
    }
}

TEST_F(HandoffTest, PreparationSeesTheRunsCancellationAndTheNetworksLogger)
{
    const auto cancellation = std::make_shared<CancellationSignal>();
    bool sawCancellation = false;
    QString loggerName;
    // Capturing by reference is sound because handoff() waits for the task to finish before the
    // locals go out of scope. The signal is compared by pointer: the context has to carry the
    // run's own object, so that a cancel during preparation reaches it.
    mastodon->onPrepare = [&](AdapterContext& context) -> QCoro::Task<std::optional<HandoffPlan>> {
        sawCancellation = context.cancellation() == cancellation;
        loggerName = context.log().name();
        co_return planOf(QStringLiteral("mastodon"));
    };
    // Headless on purpose or not, this shows that the plan is prepared even when nobody is there
    // to see it, which is why such a plan may have something to release.
    handoff(counted(), false, nullptr, std::nullopt, cancellation);
    EXPECT_TRUE(sawCancellation);
    EXPECT_EQ(loggerName, QStringLiteral("publish/mastodon"));
}

// What the person did with a sheet shown now.
TEST_F(HandoffTest, LaunchTurnsTheAnswerIntoTheTarget)
{
    // The escapes matter. The stored address must keep %20 and %26 as they are; QUrl::toString()
    // with its default formatting would turn %20 into a space, and the comparison below would
    // fail.
    const QUrl compose(QStringLiteral("https://mastodon.example/share?text=Hello%20world%26more"));
    struct Case {
        const char* name;
        HandoffResult answer;
        std::optional<QUrl> composeUri;
        TargetStatus status;
        std::optional<QString> address;
        std::optional<QString> note;
    };
    // Launching clears any note, including one that comes with the answer ("ignored"). Deferring
    // keeps a note: the new one if given, otherwise the one already on the target. A composer link
    // becomes the result's address only when the sheet was launched; a deferred target keeps its
    // former result.
    const Case cases[] = {
        { "launched with a composer link", { HandoffOutcome::launched, QStringLiteral("ignored") }, compose,
            TargetStatus::handedOff, QStringLiteral("https://mastodon.example/share?text=Hello%20world%26more"),
            std::nullopt },
        { "launched without one", { HandoffOutcome::launched, std::nullopt }, std::nullopt, TargetStatus::handedOff,
            std::nullopt, std::nullopt },
        { "deferred with a note", { HandoffOutcome::deferred, QStringLiteral("after lunch") }, compose,
            TargetStatus::awaitingHandoff, std::nullopt, QStringLiteral("after lunch") },
        { "deferred without a note", { HandoffOutcome::deferred, std::nullopt }, compose, TargetStatus::awaitingHandoff,
            std::nullopt, QStringLiteral("earlier note") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher->answers = { c.answer };
        PostTargetChanges noted;
        // An earlier note is put on the target so that clearing it, replacing it and leaving it
        // alone give three different outcomes.
        noted.handoffNote = QStringLiteral("earlier note");
        const PostTarget before = counted().copyWith(noted);
        std::vector<ProgressEvent> events;
        TargetEventCallback onEvent = [&events](const ProgressEvent& e) { events.push_back(e); };

        const PostTarget after = run(engine()->launchHandoff(planOf(QStringLiteral("mastodon"), steps, c.composeUri),
            post, before, variantOf(post, QStringLiteral("a1")), account, onEvent));

        EXPECT_EQ(after.status, c.status);
        EXPECT_EQ(after.handoffNote, c.note);
        EXPECT_EQ(after.attempts, 1);
        if (c.status == TargetStatus::handedOff) {
            PublishResult expected = PublishResult::handOff({ .remoteUrl = c.address });
            EXPECT_EQ(after.result, expected);
        } else {
            EXPECT_EQ(after.result, before.result);
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front().stage, ProgressStage::handingOff);
        EXPECT_EQ(events.front().label, QStringLiteral("Waiting for you"));
        EXPECT_EQ(events.front().at, time.now());
    }
    // Not cleared between the cases, so four cases must have given four sheets, one for each
    // launch, all for a1.
    EXPECT_EQ(launcher->shownAccounts, QStringList(4, QStringLiteral("a1")));
}

TEST_F(HandoffTest, LaunchWithoutAnEventCallbackStillShowsTheSheet)
{
    // The last argument below is an empty callback. Calling an empty std::function throws
    // std::bad_function_call, so the engine has to test it before reporting progress.
    launcher->answers = { { HandoffOutcome::launched, std::nullopt } };
    const PostTarget after = run(engine()->launchHandoff(
        planOf(QStringLiteral("mastodon")), post, counted(), variantOf(post, QStringLiteral("a1")), account, {}));
    EXPECT_EQ(after.status, TargetStatus::handedOff);
    EXPECT_EQ(launcher->shown.size(), 1u);
}

TEST_F(HandoffTest, PlanForAScreen)
{
    // The prepared plan, else the plain one with the warning.
    mastodon->onPrepare = [](AdapterContext& context) -> QCoro::Task<std::optional<HandoffPlan>> {
        co_return planOf(QStringLiteral("mastodon"), QStringLiteral("1. Prepared by ") + context.log().name());
    };
    // Takes a post and an account id instead of a target, and finds the account and adapter
    // itself. It follows the same path as a real hand-off: the prepared plan first, with a logger
    // named after the network.
    std::optional<HandoffPlan> plan = run(engine()->planHandoff(post, QStringLiteral("a1")));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->instructions, QStringLiteral("1. Prepared by publish/mastodon"));

    mastodon->onPrepare = [](AdapterContext&) -> QCoro::Task<std::optional<HandoffPlan>> {
        throw PelmoraException(QStringLiteral("no media host"));
        co_return std::nullopt;
    };
    plan = run(engine()->planHandoff(post, QStringLiteral("a1")));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->instructions, steps);
    EXPECT_EQ(messages(LogLevel::warn),
        QStringList { QStringLiteral("Preparing the Mastodon hand-off failed (no media host); using the plain plan") });

    // None without a target, an account or an adapter; a network without a route has none either.
    addAccount(QStringLiteral("orphan"), QStringLiteral("nowhere"));
    // Each target breaks at a different step: "gone" has no stored account, and "orphan" has an
    // account whose network has no adapter. The lookup for "a2" below fails earlier still, as the
    // post has no such target.
    Post wide
        = addPost(QStringLiteral("p2"), { QStringLiteral("a1"), QStringLiteral("gone"), QStringLiteral("orphan") });
    EXPECT_FALSE(run(engine()->planHandoff(wide, QStringLiteral("a2"))));
    EXPECT_FALSE(run(engine()->planHandoff(wide, QStringLiteral("gone"))));
    EXPECT_FALSE(run(engine()->planHandoff(wide, QStringLiteral("orphan"))));
    // Both sources must be emptied. With onPrepare still set the throwing preparation would run
    // first, and with handoffPlan still set the plain plan would be returned.
    mastodon->onPrepare = {};
    mastodon->handoffPlan.reset();
    EXPECT_FALSE(run(engine()->planHandoff(wide, QStringLiteral("a1"))));
}

// ---- With the run and the attempt ----
//
// These go through the engine's own failing, cancelling, reading and rolling up of posts, and through a
// target's attempt and the run itself.

class HandoffWithRunTest : public HandoffTest { };

TEST_F(HandoffWithRunTest, NoRouteOrNoSheetFailsTheTarget)
{
    // With neither a preparation nor a plan the launcher is not reached, and the error blames the
    // network: unsupported. In the second half the plan is back but the launcher cannot show it,
    // so the error is about the environment: configuration. Neither is retryable.
    mastodon->handoffPlan.reset();
    PostTarget after = handoff(counted(), true);
    EXPECT_EQ(after.status, TargetStatus::failed);
    ASSERT_TRUE(after.result && after.result->error);
    EXPECT_EQ(after.result->error->kind, PublishErrorKind::unsupported);
    EXPECT_EQ(after.result->error->message, QStringLiteral("Mastodon has no hand-off route"));
    EXPECT_FALSE(after.result->error->retryable);
    EXPECT_TRUE(launcher->shown.empty());

    mastodon->handoffPlan = planOf(QStringLiteral("mastodon"));
    launcher->answers = { { HandoffOutcome::unavailable, std::nullopt } };
    after = handoff(counted(), true);
    EXPECT_EQ(after.status, TargetStatus::failed);
    ASSERT_TRUE(after.result && after.result->error);
    EXPECT_EQ(after.result->error->kind, PublishErrorKind::configuration);
    EXPECT_EQ(after.result->error->message, QStringLiteral("Hand-off is not available in this environment"));
    EXPECT_FALSE(after.result->error->retryable);
}

TEST_F(HandoffWithRunTest, CancelledWhilePreparingCancelsTheTarget)
{
    const auto cancellation = std::make_shared<CancellationSignal>();
    mastodon->onPrepare = [cancellation](AdapterContext&) -> QCoro::Task<std::optional<HandoffPlan>> {
        cancellation->cancel();
        throw OperationCancelledException();
        co_return std::nullopt;
    };
    // Unlike a failed preparation, which falls back to the plain plan, a cancelled one ends the
    // target as cancelled. The attempt that was already counted stays counted.
    const PostTarget after = handoff(counted(), true, nullptr, std::nullopt, cancellation);
    EXPECT_EQ(after.status, TargetStatus::cancelled);
    EXPECT_EQ(after.attempts, 1);
    ASSERT_TRUE(after.result && after.result->error);
    EXPECT_EQ(after.result->error->message, QStringLiteral("Cancelled before it was posted"));
}

TEST_F(HandoffWithRunTest, ConfirmingBothWays)
{
    // A waiting target as a quota fallback leaves it, with a note and the quota error still in its
    // result, so that the test can tell what confirming keeps and what it replaces.
    PostTargetChanges waiting;
    waiting.status = TargetStatus::awaitingHandoff;
    waiting.handoffNote = QStringLiteral("after lunch");
    waiting.result = PublishResult::failure(makeError(PublishErrorKind::quota, quotaMessage, true));
    waiting.attempts = 1;
    waitForTask(posts->upsert(std::make_shared<const Post>(post.withTarget(post.targets.front().copyWith(waiting)))));
    time.advance(std::chrono::minutes(5));

    // Answering "not posted" changes nothing on the target, yet the post is still rolled up and
    // saved: its one target waits, so the post becomes partial, and updatedAt moves to the
    // advanced clock.
    Post saved = run(engine()->confirmHandoff(QStringLiteral("p1"), QStringLiteral("a1"), false));
    PostTarget target = *saved.targetFor(QStringLiteral("a1"));
    EXPECT_EQ(target.status, TargetStatus::awaitingHandoff);
    EXPECT_EQ(target.handoffNote, QStringLiteral("after lunch"));
    EXPECT_EQ(target.result, waiting.result);
    EXPECT_EQ(saved.status, PostStatus::partial);
    EXPECT_EQ(saved.updatedAt, time.now());
    EXPECT_EQ(stored(QStringLiteral("p1")).status, PostStatus::partial);

    time.advance(std::chrono::minutes(5));
    // Answering "posted" drops the note and replaces the quota error with a plain hand-off result
    // without an address. Confirming is not an attempt, so the count stays at 1. With its one
    // target handed off, the post counts as published.
    saved = run(engine()->confirmHandoff(QStringLiteral("p1"), QStringLiteral("a1"), true));
    target = *saved.targetFor(QStringLiteral("a1"));
    EXPECT_EQ(target.status, TargetStatus::handedOff);
    EXPECT_EQ(target.handoffNote, std::nullopt);
    EXPECT_EQ(target.result, PublishResult::handOff());
    EXPECT_EQ(target.attempts, 1);
    EXPECT_EQ(saved.status, PostStatus::published);
    EXPECT_EQ(saved.updatedAt, time.now());
    EXPECT_EQ(stored(QStringLiteral("p1")).targetFor(QStringLiteral("a1"))->status, TargetStatus::handedOff);

    // Another account's hand-off: nothing changes, nothing is saved.
    const PostPtr before = waitForTask(posts->get(QStringLiteral("p1")));
    EXPECT_EQ(
        run(engine()->confirmHandoff(QStringLiteral("p1"), QStringLiteral("a9"), true)).updatedAt, before->updatedAt);
    // Compares the stored pointers, not the contents, so even saving an identical copy would be
    // noticed.
    EXPECT_EQ(waitForTask(posts->get(QStringLiteral("p1"))), before);
}

TEST_F(HandoffWithRunTest, NotingKeepsTheRemarkOnAWaitingTargetOnly)
{
    PostTargetChanges waiting;
    waiting.status = TargetStatus::awaitingHandoff;
    // The post is deliberately left at publishing. A roll-up with one waiting target would give
    // partial, as in the confirming test, so an unchanged status proves that noting does not roll
    // up.
    PostChanges publishing;
    publishing.status = PostStatus::publishing;
    waitForTask(posts->upsert(
        std::make_shared<const Post>(post.withTarget(post.targets.front().copyWith(waiting)).copyWith(publishing))));
    time.advance(std::chrono::minutes(1));

    const Post noted = run(
        engine()->noteHandoff(QStringLiteral("p1"), QStringLiteral("a1"), QStringLiteral("needs a better photo")));
    EXPECT_EQ(noted.targetFor(QStringLiteral("a1"))->handoffNote, QStringLiteral("needs a better photo"));
    EXPECT_EQ(noted.targetFor(QStringLiteral("a1"))->status, TargetStatus::awaitingHandoff);
    EXPECT_EQ(noted.updatedAt, time.now());
    // Not rolled up: the post stands where it stood.
    EXPECT_EQ(noted.status, PostStatus::publishing);
    EXPECT_EQ(stored(QStringLiteral("p1")).targetFor(QStringLiteral("a1"))->handoffNote,
        QStringLiteral("needs a better photo"));

    // Handed off already, or no such target: the very same stored post, not saved again.
    run(engine()->confirmHandoff(QStringLiteral("p1"), QStringLiteral("a1"), true));
    const PostPtr handed = waitForTask(posts->get(QStringLiteral("p1")));
    time.advance(std::chrono::minutes(1));
    // "a1" exists but no longer waits, and "a9" is not a target. Both must be quiet no-ops, unlike
    // an unknown post, which throws.
    for (const QString& accountId : { QStringLiteral("a1"), QStringLiteral("a9") }) {
        const Post unchanged = run(engine()->noteHandoff(QStringLiteral("p1"), accountId, QStringLiteral("too late")));
        EXPECT_EQ(unchanged.updatedAt, handed->updatedAt);
        EXPECT_EQ(unchanged.targetFor(QStringLiteral("a1"))->handoffNote, std::nullopt);
        EXPECT_EQ(waitForTask(posts->get(QStringLiteral("p1"))), handed);
    }
}

TEST_F(HandoffWithRunTest, UnknownPostIsAnArgumentError)
{
    EXPECT_THROW(
        run(engine()->confirmHandoff(QStringLiteral("nope"), QStringLiteral("a1"), true)), std::invalid_argument);
    EXPECT_THROW(run(engine()->noteHandoff(QStringLiteral("nope"), QStringLiteral("a1"), QStringLiteral("x"))),
        std::invalid_argument);
    EXPECT_THROW(run(engine()->runHandoff(QStringLiteral("nope"), QStringLiteral("a1"))), std::invalid_argument);
}

// Whatever the person does with the sheet, the target counts one more attempt and the post is rolled up
// and saved; the network is never called.
TEST_F(HandoffWithRunTest, HandingOffAFailedAutomaticTargetNowCountsOneMoreAttempt)
{
    struct Case {
        const char* name;
        HandoffResult answer;
        TargetStatus status;
        PostStatus postStatus;
        std::optional<QString> note;
    };
    const Case cases[] = {
        { "posted", { HandoffOutcome::launched, std::nullopt }, TargetStatus::handedOff, PostStatus::published,
            std::nullopt },
        { "later, with a note", { HandoffOutcome::deferred, QStringLiteral("tonight") }, TargetStatus::awaitingHandoff,
            PostStatus::partial, QStringLiteral("tonight") },
        { "nothing to show", { HandoffOutcome::unavailable, std::nullopt }, TargetStatus::failed, PostStatus::failed,
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the fixture's post with a target that failed once, and
        // overwrites what the last case saved. Attempts therefore go from 1 to 2 in each round
        // instead of climbing to 4.
        PostTargetChanges failed;
        failed.status = TargetStatus::failed;
        failed.attempts = 1;
        failed.lastAttemptAt = time.now();
        failed.result = PublishResult::failure(makeError(PublishErrorKind::platform, QStringLiteral("Server said no")));
        waitForTask(
            posts->upsert(std::make_shared<const Post>(post.withTarget(post.targets.front().copyWith(failed)))));
        // Moves the clock off the failed attempt's time, so that lastAttemptAt and updatedAt can
        // match time.now() only if this hand-off wrote them.
        time.advance(std::chrono::minutes(10));
        launcher->shownAccounts.clear();
        launcher->answers = { c.answer };

        const Post saved = run(service()->runHandoff(QStringLiteral("p1"), QStringLiteral("a1")));

        const PostTarget target = *saved.targetFor(QStringLiteral("a1"));
        EXPECT_EQ(target.attempts, 2);
        EXPECT_EQ(target.lastAttemptAt, time.now());
        EXPECT_EQ(target.status, c.status);
        EXPECT_EQ(target.handoffNote, c.note);
        EXPECT_EQ(launcher->shownAccounts, QStringList { QStringLiteral("a1") });
        EXPECT_EQ(saved.status, c.postStatus);
        EXPECT_EQ(saved.updatedAt, time.now());
        EXPECT_EQ(stored(QStringLiteral("p1")).targetFor(QStringLiteral("a1"))->status, c.status);
    }
    EXPECT_TRUE(mastodon->calls.empty());

    // No target for the account: the post as it is.
    const PostPtr before = waitForTask(posts->get(QStringLiteral("p1")));
    run(service()->runHandoff(QStringLiteral("p1"), QStringLiteral("a9")));
    EXPECT_EQ(waitForTask(posts->get(QStringLiteral("p1"))), before);
    EXPECT_TRUE(launcher->answers.empty());
    // The single entry is left from the last case, since the list is cleared at the start of each
    // round. Asking for an account that is not a target must not add a second.
    EXPECT_EQ(launcher->shownAccounts.size(), 1);
}

// An automatic target over its quota and a hand-off account: with a person present the hand-off
// account's sheet comes at its turn, after the automatic targets, and the quota fallback's after it with
// the reason in front; without a person both wait and nothing is shown.
class HandoffRunTest : public testing::EngineTest {
protected:
    HandoffRunTest()
    {
        auto mastodon = addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
        // A limit of one post in 24 hours, used up by the one post recorded below, so the account
        // stands at 1/1 before the run begins. The rule has to be on the descriptor before it is
        // passed to the quota record.
        QuotaRule rule;
        rule.id = QStringLiteral("mastodon.posts_per_day");
        rule.limit = 1;
        rule.window = std::chrono::hours(24);
        rule.description = QStringLiteral("posts per day");
        mastodon->desc.quotaRules = { rule };
        mastodon->handoffPlan = HandoffTest::planOf(QStringLiteral("mastodon"), QStringLiteral("1. Open Mastodon"));
        auto substack = addAdapter(QStringLiteral("substack"), QStringLiteral("Substack"));
        substack->handoffPlan = HandoffTest::planOf(QStringLiteral("substack"), QStringLiteral("1. Open Substack"));
        auto bluesky = addAdapter(QStringLiteral("bluesky"), QStringLiteral("Bluesky"));

        // The hand-off account first in the person's order: publishing order still puts it last.
        addAccount(QStringLiteral("hand"), QStringLiteral("substack"), PlatformTier::handoff, {});
        const ConnectedAccount full = addAccount(QStringLiteral("full"), QStringLiteral("mastodon"));
        addAccount(QStringLiteral("auto"), QStringLiteral("bluesky"));
        waitForTask(quota->record(full, mastodon->desc, 1));
        addPost(QStringLiteral("p1"), { QStringLiteral("hand"), QStringLiteral("full"), QStringLiteral("auto") });
    }
};

TEST_F(HandoffRunTest, InteractiveRunShowsTheHandoffAccountThenTheQuotaFallback)
{
    // Answers are used up in the order the sheets appear: the hand-off account is launched, and
    // the quota fallback is deferred until "tomorrow". Swapping them would swap the expected
    // statuses below.
    launcher->answers
        = { { HandoffOutcome::launched, std::nullopt }, { HandoffOutcome::deferred, QStringLiteral("tomorrow") } };
    QStringList outcomes;
    PublishRunOptions runOptions;
    runOptions.onOutcome = [&](const QString& accountId, TargetOutcome outcome) {
        outcomes << accountId + QStringLiteral("=") + enumName(outcome);
    };

    const Post saved = run(service()->publish(QStringLiteral("p1"), false, true, false, runOptions));

    ASSERT_EQ(launcher->shownAccounts, (QStringList { QStringLiteral("hand"), QStringLiteral("full") }));
    EXPECT_EQ(launcher->shown[0].instructions, QStringLiteral("1. Open Substack"));
    EXPECT_EQ(launcher->shown[1].instructions,
        QStringLiteral("Mastodon quota reached (1/1 posts per day)\n\n1. Open Mastodon"));
    EXPECT_EQ(saved.targetFor(QStringLiteral("auto"))->status, TargetStatus::published);
    EXPECT_EQ(saved.targetFor(QStringLiteral("hand"))->status, TargetStatus::handedOff);
    const PostTarget fallback = *saved.targetFor(QStringLiteral("full"));
    EXPECT_EQ(fallback.status, TargetStatus::awaitingHandoff);
    EXPECT_EQ(fallback.handoffNote, QStringLiteral("tomorrow"));
    // The quota stop and the sheet shown later belong to one attempt, so the fallback must not be
    // counted twice. Because it still waits, the post is partial although the other two targets
    // are done.
    EXPECT_EQ(fallback.attempts, 1);
    EXPECT_EQ(saved.status, PostStatus::partial);
    // The quota fallback's outcome is reported when it is shown, after the others.
    EXPECT_EQ(outcomes,
        (QStringList {
            QStringLiteral("auto=published"), QStringLiteral("hand=handedOff"), QStringLiteral("full=awaitingUser") }));
}

TEST_F(HandoffRunTest, HeadlessRunLeavesBothWaitingAndShowsNothing)
{
    const Post saved = run(service()->publish(QStringLiteral("p1"), true, false, false));

    EXPECT_TRUE(launcher->shown.empty());
    EXPECT_EQ(saved.targetFor(QStringLiteral("hand"))->status, TargetStatus::awaitingHandoff);
    EXPECT_EQ(saved.targetFor(QStringLiteral("full"))->status, TargetStatus::awaitingHandoff);
    EXPECT_EQ(saved.targetFor(QStringLiteral("auto"))->status, TargetStatus::published);
    EXPECT_EQ(saved.status, PostStatus::partial);

    // A later headless run leaves them alone; a run with a person shows both.
    run(service()->publish(QStringLiteral("p1"), true, false, false));
    EXPECT_TRUE(launcher->shown.empty());
    run(service()->publish(QStringLiteral("p1"), false, true, false));
    // Both sheets come from this last run, as the two headless ones showed nothing. No answers are
    // queued, so the launcher defers by default.
    EXPECT_EQ(launcher->shownAccounts.size(), 2);
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

/// Counts how often a plan's hosted files were taken down, and whether the launcher had answered by then.
class CountingRelease : public HandoffRelease {
public:
    explicit CountingRelease(const testing::ScriptedLauncher& launcher)
        : m_launcher(launcher)
    { }
    QCoro::Task<void> release() override
    {
        // A counter instead of a flag, so that a plan released twice is caught as well as one
        // never released.
        ++released;
        // Looks at the launcher at the moment of release. It means something only if `shown` was
        // empty beforehand, which is why the tests clear it first; the launcher is held by
        // reference and must outlive the call.
        shownBefore = !m_launcher.shown.empty();
        co_return;
    }
    int released = 0;
    bool shownBefore = false;

private:
    const testing::ScriptedLauncher& m_launcher;
};

// What a plan put online for the person (photos for a share tool to fetch) comes down once the hand-off ends,
// whether the person posted it or skipped it, and not before it was shown.
TEST_F(HandoffTest, WhatThePlanPutOnlineComesDownOnceTheHandoffEnds)
{
    for (const HandoffOutcome outcome : { HandoffOutcome::launched, HandoffOutcome::deferred }) {
        SCOPED_TRACE(static_cast<int>(outcome));
        launcher->shown.clear();
        launcher->answers.push_back(HandoffResult { outcome, std::nullopt });
        auto release = std::make_shared<CountingRelease>(*launcher);
        HandoffPlan plan = planOf(QStringLiteral("mastodon"));
        plan.release = release;
        mastodon->handoffPlan = plan;
        handoff(counted(), true);
        EXPECT_EQ(release->released, 1);
        EXPECT_TRUE(release->shownBefore);
    }
}

// A plan that is never shown takes down what it put online at once: a run with nobody there to take the
// hand-off (the run that shows it prepares its plan afresh), and a run cancelled once the plan was made.
TEST_F(HandoffTest, WhatAPlanPutOnlineComesDownWhenItIsNeverShown)
{
    launcher->shown.clear();
    auto headless = std::make_shared<CountingRelease>(*launcher);
    HandoffPlan plan = planOf(QStringLiteral("mastodon"));
    plan.release = headless;
    mastodon->handoffPlan = plan;
    const PostTarget waiting = handoff(counted(), false);
    EXPECT_EQ(waiting.status, TargetStatus::awaitingHandoff);
    EXPECT_EQ(headless->released, 1);
    EXPECT_TRUE(launcher->shown.empty());

    const auto cancellation = std::make_shared<CancellationSignal>();
    auto cancelled = std::make_shared<CountingRelease>(*launcher);
    mastodon->onPrepare = [cancellation, cancelled](AdapterContext&) -> QCoro::Task<std::optional<HandoffPlan>> {
        HandoffPlan prepared = planOf(QStringLiteral("mastodon"));
        prepared.release = cancelled;
        // The plan already exists when the signal is set, so the engine receives a plan and a
        // cancelled run together. It then has to release the plan it will not show, instead of
        // simply dropping it.
        cancellation->cancel();
        co_return prepared;
    };
    handoff(counted(), true, nullptr, std::nullopt, cancellation);
    EXPECT_EQ(cancelled->released, 1);
    EXPECT_TRUE(launcher->shown.empty());
}

} // namespace
} // namespace pelmora
