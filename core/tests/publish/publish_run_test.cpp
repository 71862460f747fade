/*
 * Checks how a publish run works through a post's targets: their order, what is saved and
 * journaled before the next network call, retries, cancelling and the roll-up of statuses. The
 * tests store accounts and a post, script the adapters' answers, run the engine and then read back
 * the stored post, the journal, the log and the reported outcomes. To look inside a run, a
 * scripted answer is itself a coroutine that reads the store or journal between two steps of the
 * engine. Repositories that hold, count or fail writes go into a `PublishServiceSetup` before an
 * engine is built from it.
 */
#include "engine_fixture.h"

#include "http/http_errors.h"
#include "storage/file_system.h"
#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "held_keychain.h"

#include <QDir>
#include <QTemporaryDir>

#include <future>
#include <utility>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::makeError;

// Adds two scripted networks and short ways to run a post and read its targets back. It registers
// adapters but no accounts, so a test has to call `addAccount` for the accounts it wants the
// engine to find.
class PublishRunTest : public testing::EngineTest {
protected:
    void SetUp() override
    {
        mastodon = addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
        bluesky = addAdapter(QStringLiteral("bluesky"), QStringLiteral("Bluesky"));
    }

    // Runs the post through the fixture's service and returns the post as the run left it. The
    // defaults describe a person publishing by hand: not limited to due targets, interactive, and
    // without retrying failed ones. A scheduled, headless run is `publish(id, true, false,
    // false)`.
    Post publish(const QString& postId, bool dueOnly = false, bool interactive = true, bool retryFailed = false,
        PublishRunOptions options = {})
    {
        // Outcomes are recorded here only when the caller brought no callback of its own; a test
        // that sets `onOutcome` gets nothing in `outcomes`. The lambda holds `this`, which is fine
        // because the run ends before the fixture does.
        if (!options.onOutcome)
            options.onOutcome = [this](const QString& id, TargetOutcome o) { outcomes.push_back({ id, o }); };
        return run(service()->publish(postId, dueOnly, interactive, retryFailed, std::move(options)));
    }

    // Reads the target from the store, not from the post a run returned, so it shows what was
    // really saved. The result is dereferenced unchecked: the account must be one of the post's
    // targets.
    PostTarget targetOf(const QString& postId, const QString& accountId)
    {
        return *stored(postId).targetFor(accountId);
    }

    /// Stores a target as the test wants it.
    void setTarget(const QString& postId, const PostTarget& target)
    {
        // `withTarget` gives a new post, which then replaces the stored one. Start from `targetOf`
        // when changing a target, so that the fields the test does not care about keep their
        // stored values.
        const Post post = stored(postId).withTarget(target);
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
    }

    std::shared_ptr<testing::ScriptedAdapter> mastodon;
    std::shared_ptr<testing::ScriptedAdapter> bluesky;
    // Account ids with their outcomes, in the order the run reported them. It grows over several
    // `publish` calls in one test, so a test that runs a post repeatedly clears it in between.
    std::vector<std::pair<QString, TargetOutcome>> outcomes;
};

TEST_F(PublishRunTest, PublishesEveryTargetInOrderAndReleasesTheJournal)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("b"), QStringLiteral("bluesky"));
    addPost(QStringLiteral("p1"), { QStringLiteral("b"), QStringLiteral("m") });
    // The post lists `b` before `m`, and the saved order names `m` alone. The expected sequence m,
    // b therefore shows both that the saved order wins over the post's own and that an account it
    // does not name still gets its turn, after the named ones.
    publishingOrder = { QStringLiteral("m") };
    std::vector<PublishRunPlan> plans;
    PublishRunOptions options;
    options.onPlan = [&](const PublishRunPlan& plan) { plans.push_back(plan); };
    const Post done = publish(QStringLiteral("p1"), false, true, false, options);

    EXPECT_EQ(done.status, PostStatus::published);
    EXPECT_EQ(mastodon->calls.size(), 1u);
    EXPECT_EQ(bluesky->calls.size(), 1u);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].first, QStringLiteral("m")); // the saved order first
    EXPECT_EQ(outcomes[1].first, QStringLiteral("b"));
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].targets[0].networkName, QStringLiteral("Mastodon"));
    // A planned target with no outcome yet is one the run still has to work; a target it will pass
    // over carries `notThisRun` in the plan already.
    EXPECT_EQ(plans[0].targets[0].outcome, std::nullopt);
    const PostTarget m = targetOf(QStringLiteral("p1"), QStringLiteral("m"));
    EXPECT_EQ(m.status, TargetStatus::published);
    EXPECT_EQ(m.attempts, 1);
    EXPECT_EQ(m.result->remoteId, QStringLiteral("remote-1"));
    // A finished run whose results are saved leaves no journal entry behind. An entry that stays
    // would mark the post as a run that was cut short.
    EXPECT_TRUE(testing::waitForTask(journal->entries()).isEmpty());
    EXPECT_TRUE(messages(LogLevel::info).contains(QStringLiteral("Publishing \"Hello world\" to 2 target(s)")));
}

// An outcome is saved before the next target's call goes out, whatever the next target is.
TEST_F(PublishRunTest, AnOutcomeIsSavedBeforeTheNextTargetsCall)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("b"), QStringLiteral("bluesky"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m"), QStringLiteral("b") });
    publishingOrder = { QStringLiteral("m"), QStringLiteral("b") };
    std::optional<TargetStatus> seen;
    // The answer runs in the middle of the run, at the moment Bluesky's call would go out. Reading
    // the repository here, and not after the run, is what proves the order: afterwards both
    // targets are published whichever was saved first.
    bluesky->answer
        = [&](const testing::ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        const PostPtr stored = co_await posts->get(QStringLiteral("p1"));
        seen = stored->targetFor(QStringLiteral("m"))->status;
        co_return PublishResult::ok(context.clock()(), QStringLiteral("b-1"));
    };
    EXPECT_EQ(publish(QStringLiteral("p1")).status, PostStatus::published);
    EXPECT_EQ(seen, TargetStatus::published);
    EXPECT_EQ(targetOf(QStringLiteral("p1"), QStringLiteral("b")).status, TargetStatus::published);
}

/// Posts in memory whose next save waits for `gate`, as a save on disk does while its sync runs.
class GatedPosts final : public PostRepository {
public:
    // The same repository the fixture uses, so a test can read through `posts` what has been kept
    // so far while the engine's write is still waiting in this wrapper.
    std::shared_ptr<InMemoryPostRepository> inner;
    // Holds one save: the next `upsert` takes it and clears it. Null means that saves pass
    // straight through.
    std::shared_ptr<Completion> gate;

    explicit GatedPosts(std::shared_ptr<InMemoryPostRepository> posts)
        : inner(std::move(posts))
    { }
    // Reads are not gated. While a save waits they return the post as it was before that save,
    // which is what a test looks for.
    QCoro::Task<QList<PostPtr>> all() override { return inner->all(); }
    QCoro::Task<PostPtr> get(const QString& id) override { return inner->get(id); }
    QCoro::Task<void> upsert(PostPtr post) override
    {
        // The gate is taken out before the wait, so a second save arriving meanwhile is not held
        // as well. The local `held` also keeps the `Completion` alive while this coroutine is
        // suspended, since the member no longer owns it.
        if (const std::shared_ptr<Completion> held = std::exchange(gate, nullptr))
            co_await held->wait();
        co_await inner->upsert(std::move(post));
    }
    QCoro::Task<void> delete_(const QString& id) override { return inner->delete_(id); }
    QCoro::Task<QList<PostPtr>> due(DateTime now) override { return inner->due(std::move(now)); }
    QCoro::Task<void> reload() override { return inner->reload(); }
    ChangeStream& changes() override { return inner->changes(); }
};

/// Quota events in memory, counting the writes.
class CountedQuota final : public QuotaRepository {
public:
    InMemoryQuotaRepository inner;
    // Counts calls, not events: one call that brings the uses of two accounts adds 1.
    int records = 0;

    using QuotaRepository::record;
    // The using-declaration above keeps the base class's other `record` overloads callable on this
    // type; without it this override would hide them.
    QCoro::Task<void> record(QList<QuotaEvent> events, QuotaWindows windows) override
    {
        ++records;
        return inner.record(std::move(events), std::move(windows));
    }
    QCoro::Task<std::int64_t> countSince(const QString& accountId, const QString& ruleId, DateTime since) override
    {
        return inner.countSince(accountId, ruleId, std::move(since));
    }
    QCoro::Task<std::optional<DateTime>> oldestSince(
        const QString& accountId, const QString& ruleId, DateTime since) override
    {
        return inner.oldestSince(accountId, ruleId, std::move(since));
    }
};

// The claim's journal entry is synced while the caller works on the post; the run calls no network before
// that sync has ended, and none at all when it failed.
TEST_F(PublishRunTest, NoNetworkIsCalledBeforeTheClaimsJournalEntryIsDurable)
{
    using Op = testing::FaultyFileSystem::Op;
    // Both cases hold the same sync; they differ in whether it then succeeds or fails.
    struct Case {
        const char* name;
        bool syncFails;
    };
    const Case cases[] = { { "the sync ends", false }, { "the sync fails", true } };
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto fs = std::make_shared<testing::FaultyFileSystem>();
        // The file system is handed in through the options, so the journal's syncs go through the
        // object that can hold, fail and count them, while the data lands in a real temporary
        // directory.
        const auto file = std::make_shared<JsonFile>(
            QDir(dir.path()).filePath(QStringLiteral("publish-journal.json")), 3, JsonFileOptions { fs });
        // Replaces the fixture's journal. This has to happen before `setup()` is called below, so
        // that the engine built from it writes to this file.
        journal
            = std::make_shared<PublishJournal>(QStringLiteral("4242"), JsonDocumentAccess::over(file), time.clock());
        // Another run's entry is there already, so the claim's entry is a line added to the file.
        testing::waitForTask(journal->record(QStringLiteral("other")));
        addPost(QStringLiteral("p1"), { QStringLiteral("m") });
        // The adapter is shared by both cases; without the clear, the call made in the first case
        // would count in the second, which expects none.
        mastodon->calls.clear();

        // The sync is held on its storage thread until the test lets it go.
        std::promise<void> letGo;
        // A `shared_future` can be copied, so the lambda that captures it can be copied too; a
        // plain `std::future` can only be moved.
        const std::shared_future<void> gate = letGo.get_future().share();
        // Opens the gate when the scope is left, whatever the way out. An `ASSERT_` that fails
        // below returns from the test at once, and without this the storage thread would wait for
        // the promise for good.
        struct LetGoAtEnd {
            std::promise<void>& promise;
            bool done = false;
            void now()
            {
                // Setting a promise twice throws, and `now()` runs twice in the normal course:
                // once from the test and once from the destructor. The flag makes the second call
                // do nothing.
                if (!std::exchange(done, true))
                    promise.set_value();
            }
            ~LetGoAtEnd() { now(); }
        } atEnd { letGo };
        // The hold and the failure below both name sync number 1, so in the failing case the sync
        // first waits for the gate and then fails. The run is thus still undecided when the test
        // checks that no network was called.
        fs->beforeNth(Op::sync, 1, [gate] { gate.wait(); });
        if (c.syncFails)
            fs->failNth(Op::sync, 1);

        const auto engine = std::make_shared<PublishEngine>(setup());
        // On the storage threads: waited for as real work, not on the test's clock.
        const ClaimAnswer claimed = testing::waitForTask(engine->claim(QStringLiteral("p1"), {}));
        // The claim has answered although its sync is still held, because the gate is not opened
        // until further down. That leaves the waiting to the run, which receives the claim through
        // its options.
        ASSERT_TRUE(claimed.claim);
        PublishRunOptions options;
        options.claim = claimed.claim;
        auto publishing = engine->publish(QStringLiteral("p1"), false, true, false, std::move(options));
        // Nothing signals that a call did not happen, so the event loop is turned a number of
        // times. A run that did not wait for the sync would get the chance to reach the adapter
        // here, and the check below would catch it.
        for (int i = 0; i < 20; ++i)
            testing::drainEvents();
        EXPECT_TRUE(mastodon->calls.empty()) << "a network was called while the claim was not durable";
        atEnd.now();
        if (c.syncFails) {
            // The failed sync comes out of the publish task itself, not out of `claim()`, which
            // had already answered. The caller has to await the run to learn of it.
            EXPECT_THROW(testing::waitForTask(std::move(publishing)), FileSystemException);
            EXPECT_TRUE(mastodon->calls.empty());
        } else {
            EXPECT_EQ(testing::waitForTask(std::move(publishing)).status, PostStatus::published);
            EXPECT_EQ(mastodon->calls.size(), 1u);
        }
        // One sync in either case: the claim's entry is made durable, and what the run writes to
        // the journal afterwards adds no further sync.
        EXPECT_EQ(fs->calls(Op::sync), 1);
    }
}

// A run's side tasks are not awaited by the run; a process that ends after its runs waits for them, so that a
// sign-in note still being written is not cut off (and nothing it holds is left behind at exit).
TEST_F(PublishRunTest, AProcessEndingAfterItsRunsWaitsForTheirSideTasks)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    const auto gate = std::make_shared<Completion>();
    int noted = 0;
    PublishServiceSetup s = setup();
    // Stands in for writing a sign-in note and stops at the gate. The local `held` lives in the
    // coroutine's own frame, so the `Completion` stays alive for as long as the note is waiting on
    // it.
    s.signInNoter = [gate, &noted](ConnectedAccount, AdapterContextPtr, bool, bool) -> QCoro::Task<void> {
        const std::shared_ptr<Completion> held = gate;
        co_await held->wait();
        ++noted;
    };
    const auto engine = std::make_shared<PublishEngine>(s);
    // The run ends as published while the note is still waiting at the gate. If the run awaited
    // its side tasks, this line would not come back, since the gate is opened later.
    EXPECT_EQ(run(engine->publish(QStringLiteral("p1"), false, true, false, {})).status, PostStatus::published);

    // The wait is started before the gate opens and is looked at after the event loop has turned,
    // so a wait that ignored the open note would already show as ready.
    auto ended = engine->sideTasksEnded();
    testing::drainEvents();
    EXPECT_FALSE(ended.isReady()) << "the note is still being written";
    EXPECT_EQ(noted, 0);
    gate->complete();
    testing::waitForTask(std::move(ended));
    EXPECT_EQ(noted, 1);
    // Nothing left: at once.
    auto again = engine->sideTasksEnded();
    // Asked again after the tasks have ended, the wait is ready without another turn of the event
    // loop; finished tasks must not be waited for a second time.
    EXPECT_TRUE(again.isReady());
}

// The next target prepares (its uploads) while the earlier outcome is being saved, but none of its creates
// goes out before that save is kept; the quota uses and sign-in notes of the run are written at its end.
TEST_F(PublishRunTest, TheNextTargetPreparesDuringTheSaveAndItsCreatesWaitForIt)
{
    // Gives both networks a quota rule, so that the run has uses to record. The id is built from
    // the adapter's, for example "mastodon.posts_per_day", and the counts at the end of the test
    // ask for exactly that string.
    for (const auto& adapter : { mastodon, bluesky })
        adapter->desc.quotaRules = { QuotaRule { adapter->desc.id + QStringLiteral(".posts_per_day"), 10,
            std::chrono::hours(24), QStringLiteral("Posts a day"), std::nullopt } };
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("b"), QStringLiteral("bluesky"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m"), QStringLiteral("b") });
    publishingOrder = { QStringLiteral("m"), QStringLiteral("b") };
    // The engine writes through the wrapper while the test reads the wrapped `posts` directly.
    // Both see the same data, apart from a save the gate is holding back.
    const auto gated = std::make_shared<GatedPosts>(posts);
    const auto counted = std::make_shared<CountedQuota>();
    PublishServiceSetup s = setup();
    s.posts = gated;
    // A tracker of its own over the counting repository, on the test's clock, so the recorded uses
    // fall inside the hour that is asked for at the end.
    s.quota = std::make_shared<QuotaTracker>(counted, time.clock());
    const auto engine = std::make_shared<PublishEngine>(s);

    const auto held = std::make_shared<Completion>();
    mastodon->answer
        = [&](const testing::ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        std::function<QCoro::Task<QString>()> create
            = []() -> QCoro::Task<QString> { co_return QStringLiteral("m-1"); };
        const QString id = co_await context.creating(QStringLiteral("Posting"), std::move(create));
        // The save of this outcome is held until the next target has begun.
        gated->gate = held;
        co_return PublishResult::ok(context.clock()(), id);
    };
    std::optional<TargetStatus> duringUpload;
    std::optional<TargetStatus> atCreate;
    std::optional<QStringList> unknownAtCreate;
    // Start values that no check below accepts. If Bluesky's answer never ran, the test fails
    // instead of passing on a zero nobody had measured.
    std::size_t notesDuringRun = 99;
    int quotaWritesDuringRun = -1;
    bluesky->answer
        = [&](const testing::ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        // Mastodon has answered by now, but the save of its outcome is held at the gate, so the
        // store still shows the target as it was before: pending.
        const PostPtr uploading = co_await posts->get(QStringLiteral("p1"));
        duringUpload = uploading->targetFor(QStringLiteral("m"))->status;
        notesDuringRun = signInNotes.size();
        quotaWritesDuringRun = counted->records;
        // Must come before `creating` below. The create waits for Mastodon's save, and that save
        // waits for this completion; in the other order neither could go on and the run would
        // hang.
        held->complete();
        // The body runs when the engine lets the create go out, not when it is handed over. What
        // it reads is therefore the state at the moment of the network call.
        std::function<QCoro::Task<QString>()> create = [&]() -> QCoro::Task<QString> {
            const PostPtr creating = co_await posts->get(QStringLiteral("p1"));
            atCreate = creating->targetFor(QStringLiteral("m"))->status;
            const auto entries = co_await journal->entries();
            unknownAtCreate = entries.value(QStringLiteral("p1")).outcomeUnknownAccounts();
            co_return QStringLiteral("b-1");
        };
        const QString id = co_await context.creating(QStringLiteral("Posting"), std::move(create));
        co_return PublishResult::ok(context.clock()(), id);
    };

    const Post published = run(engine->publish(QStringLiteral("p1"), false, true, false));
    EXPECT_EQ(published.status, PostStatus::published);
    EXPECT_EQ(duringUpload, TargetStatus::pending);
    EXPECT_EQ(atCreate, TargetStatus::published);
    // At the create the journal names only the account being created; the saved one is cleared.
    EXPECT_EQ(unknownAtCreate, QStringList { QStringLiteral("b") });
    EXPECT_EQ(notesDuringRun, 0u);
    EXPECT_EQ(quotaWritesDuringRun, 0);
    // Two accounts were published but the repository was written once: the run gathers its uses
    // and hands them over together. The two counts that follow show that each account still got
    // its own event.
    EXPECT_EQ(counted->records, 1);
    EXPECT_EQ(testing::waitForTask(counted->countSince(
                  QStringLiteral("m"), QStringLiteral("mastodon.posts_per_day"), time.now() - std::chrono::hours(1))),
        1);
    EXPECT_EQ(testing::waitForTask(counted->countSince(
                  QStringLiteral("b"), QStringLiteral("bluesky.posts_per_day"), time.now() - std::chrono::hours(1))),
        1);
    // The run does not wait for its sign-in notes, so the event loop has to turn before they can
    // be counted.
    testing::drainEvents();
    ASSERT_EQ(signInNotes.size(), 2u);
    EXPECT_EQ(signInNotes[0].accountId, QStringLiteral("m"));
    EXPECT_TRUE(signInNotes[1].succeeded);
    EXPECT_TRUE(testing::waitForTask(journal->entries()).isEmpty());
}

TEST_F(PublishRunTest, ARetryableFailureWaitsOutItsBackOff)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    const PublishError busy = makeError(PublishErrorKind::network, QStringLiteral("Mastodon is busy"), true);
    // Two failures are queued and the test makes three calls. The third finds nothing queued and
    // gets the adapter's ordinary success, which is why the last step publishes.
    mastodon->then(PublishResult::failure(busy));
    mastodon->then(PublishResult::failure(busy));

    // After a failure that may be retried, the target goes back to pending and the post to
    // scheduled, so a later due run picks it up again. Failed would take it out of those runs.
    EXPECT_EQ(publish(QStringLiteral("p1")).status, PostStatus::scheduled);
    EXPECT_EQ(targetOf(QStringLiteral("p1"), QStringLiteral("m")).status, TargetStatus::pending);
    EXPECT_TRUE(messages(LogLevel::warn).contains(QStringLiteral("Account m: Mastodon is busy (will retry)")));

    // `after` is added to the clock before the run, and `calls` is the adapter's total so far, not
    // the calls of that step.
    struct Step {
        std::chrono::seconds after;
        std::size_t calls;
        TargetOutcome outcome;
    };
    // 120 s after the first attempt, then 240 s after the second.
    const Step steps[] = { { 100s, 1, TargetOutcome::notThisRun }, { 30s, 2, TargetOutcome::failed },
        { 230s, 2, TargetOutcome::notThisRun }, { 11s, 3, TargetOutcome::published } };
    // Counted from the first attempt: at 100 s the back-off of 120 s still holds. At 130 s the
    // second attempt is made and fails, which sets the next one to 130 + 240 = 370 s. At 360 s the
    // target is passed over, and at 371 s it is published.
    for (const Step& step : steps) {
        time.advance(step.after);
        outcomes.clear();
        publish(QStringLiteral("p1"), true, false, false);
        EXPECT_EQ(mastodon->calls.size(), step.calls);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].second, step.outcome);
    }
    EXPECT_EQ(targetOf(QStringLiteral("p1"), QStringLiteral("m")).attempts, 3);
}

TEST_F(PublishRunTest, TheThirdRetryableFailureStaysFailed)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    PostTarget t = targetOf(QStringLiteral("p1"), QStringLiteral("m"));
    // Puts the target where two failed attempts would have left it. The last one is an hour old,
    // well past the 240 s back-off, so the run below makes the third attempt.
    t.attempts = 2;
    t.lastAttemptAt = time.now().add(-1h);
    setTarget(QStringLiteral("p1"), t);
    mastodon->then(
        PublishResult::failure(makeError(PublishErrorKind::network, QStringLiteral("Mastodon is busy"), true)));
    EXPECT_EQ(publish(QStringLiteral("p1")).status, PostStatus::failed);
    EXPECT_EQ(targetOf(QStringLiteral("p1"), QStringLiteral("m")).status, TargetStatus::failed);
    // The list is searched for the whole message. The text without "(will retry)" therefore shows
    // that the run gave up, although the error itself is marked retryable.
    EXPECT_TRUE(messages(LogLevel::warn).contains(QStringLiteral("Account m: Mastodon is busy")));
}

// A keychain read that does not answer within its limit (a locked keychain whose unlock prompt nobody
// answers) fails that target, when the limit passes on the engine's delay, and the run goes on with the
// next one; a read that answers within the limit changes nothing.
TEST_F(PublishRunTest, AKeychainThatDoesNotAnswerInTimeFailsItsTargetAndTheRunGoesOn)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("b"), QStringLiteral("bluesky"));
    publishingOrder = { QStringLiteral("m"), QStringLiteral("b") };
    // Wraps the fixture's secrets and waits on the test's clock, so a read that takes 15 s costs
    // the test no real time. It is set as the fixture's keychain before the first run.
    const auto held = std::make_shared<testing::HeldKeychain>(secrets, time.delay());
    keychain = held;
    // One read of m's keys: `hold` makes it wait, `after` says for how long on the test's clock,
    // and `inTime` whether it comes within the limit.
    struct Row {
        const char* post;
        bool hold;
        std::optional<std::chrono::milliseconds> after; // none: never
        bool inTime;
    };
    // The limit is 15 s, so the second and third rows lie one millisecond on either side of it.
    // The last row never answers, and the limit alone has to end it.
    const Row rows[] = {
        { "p1", false, std::nullopt, true },
        { "p2", true, 14999ms, true },
        { "p3", true, 15001ms, false },
        { "p4", true, std::nullopt, false },
    };
    for (const Row& row : rows) {
        const QString postId = QString::fromLatin1(row.post);
        if (row.hold)
            held->hold(QStringLiteral("m"), row.after);
        else
            held->unhold(QStringLiteral("m"));
        // A new post for each row, because one that is already published would not be worked
        // again. The adapter's calls do add up over the rows, so they are compared with the count
        // taken just before the run.
        addPost(postId, { QStringLiteral("m"), QStringLiteral("b") });
        const std::size_t calls = mastodon->calls.size();
        logs.clear();
        const DateTime started = time.now();
        const Post done = publish(postId);

        const PostTarget m = targetOf(postId, QStringLiteral("m"));
        const PostTarget b = targetOf(postId, QStringLiteral("b"));
        // Both results are dereferenced below, so the row stops here if one is missing.
        ASSERT_TRUE(m.result && b.result) << row.post;
        EXPECT_EQ(b.status, TargetStatus::published) << row.post;
        // Bluesky comes second, so its publishing time tells how long Mastodon held up the run.
        // That is 0 ms for p1 and 14,999 ms for p2. For p3 it is the limit of 15,000 ms and not
        // the 15,001 ms the read would have taken, because the run moves on when the limit passes.
        const std::chrono::milliseconds waited = row.inTime ? row.after.value_or(0ms) : keychainReadLimit;
        EXPECT_EQ(b.result->publishedAt, started.add(waited)) << row.post;
        if (row.inTime) {
            EXPECT_EQ(done.status, PostStatus::published) << row.post;
            EXPECT_EQ(m.status, TargetStatus::published) << row.post;
            EXPECT_EQ(mastodon->calls.size(), calls + 1) << row.post;
        } else {
            EXPECT_EQ(m.status, TargetStatus::failed) << row.post;
            // The attempt counts although the adapter was not called: the target failed before any
            // request could be made.
            EXPECT_EQ(m.attempts, 1) << row.post;
            ASSERT_TRUE(m.result->error) << row.post;
            EXPECT_EQ(m.result->error->kind, PublishErrorKind::configuration) << row.post;
            EXPECT_EQ(m.result->error->message,
                QStringLiteral("Could not read this account's keys on this device. Unlock the keychain and try again."))
                << row.post;
            EXPECT_FALSE(m.result->error->retryable) << row.post;
            EXPECT_EQ(mastodon->calls.size(), calls) << row.post;
            EXPECT_TRUE(messages(LogLevel::warn)
                            .contains(QStringLiteral(
                                "The Mastodon keys of m were not read: The keychain did not answer within 15 s")))
                << messages(LogLevel::warn).join(QStringLiteral(" | ")).toStdString();
        }
        // A read that was given up answers later, and nothing of it reaches the post.
        held->release();
        time.runOut();
        EXPECT_EQ(targetOf(postId, QStringLiteral("m")).status, m.status) << row.post;
    }
    // One read per row, four in all. A read that was given up is not asked for again in the same
    // run.
    EXPECT_EQ(held->asked().count(QStringLiteral("m")), 4);
}

TEST_F(PublishRunTest, WhichTargetsAreWorked)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    const DateTime later = time.now().add(1h);

    // `ownTime` is the target's own schedule, `partlyLive` a failure that already left something
    // on the network, and `resumable` whether the rest can be added to it. The three flags after
    // them go to `publish` as they are, and `worked` is the answer expected.
    struct Case {
        const char* name;
        TargetStatus status;
        std::int64_t attempts;
        std::optional<DateTime> ownTime;
        bool partlyLive;
        bool resumable;
        bool dueOnly;
        bool interactive;
        bool retryFailed;
        bool worked;
    };
    // The first two rows differ in the kind of run alone: a time still ahead stops a headless run
    // for due targets, not one started by hand. After a first attempt the own time no longer holds
    // a target back. A target that is partly live and cannot resume stays untouched even with
    // `retryFailed`, as working it again could post the same thing twice.
    const Case cases[] = {
        { "pending, not due, headless", TargetStatus::pending, 0, later, false, false, true, false, false, false },
        { "pending, not due, by hand", TargetStatus::pending, 0, later, false, false, false, true, false, true },
        { "pending, attempted before, headless", TargetStatus::pending, 1, later, false, false, true, false, false,
            true },
        { "failed without retryFailed", TargetStatus::failed, 1, {}, false, false, false, true, false, false },
        { "failed with retryFailed", TargetStatus::failed, 1, {}, false, false, false, true, true, true },
        { "cancelled with retryFailed", TargetStatus::cancelled, 1, {}, false, false, false, true, true, true },
        { "partly live, cannot resume", TargetStatus::failed, 1, {}, true, false, false, true, true, false },
        { "partly live, resumable", TargetStatus::failed, 1, {}, true, true, false, true, true, true },
        { "awaiting a hand-off, headless", TargetStatus::awaitingHandoff, 1, {}, false, false, true, false, false,
            false },
        { "left publishing by a crash", TargetStatus::publishing, 1, {}, false, false, false, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostTarget t = targetOf(QStringLiteral("p1"), QStringLiteral("m"));
        t.status = c.status;
        t.attempts = c.attempts;
        // An hour is longer than the back-off after one attempt (120 s), so no row is decided by
        // the back-off. A target with no attempts gets no time at all.
        t.lastAttemptAt = c.attempts ? std::optional<DateTime>(time.now().add(-1h)) : std::nullopt;
        t.overrides.edit().scheduledAt = c.ownTime;
        // The rows share one stored target, so what the row before left in it has to be cleared; a
        // leftover remote id would make the next row look partly live.
        t.result.reset();
        if (c.partlyLive) {
            t.result = PublishResult::partialFailure(makeError(PublishErrorKind::network, QStringLiteral("cut")),
                QStringLiteral("r1"), std::nullopt, { .resumable = c.resumable });
        } else if (c.status == TargetStatus::failed || c.status == TargetStatus::cancelled) {
            t.result = PublishResult::failure(makeError(PublishErrorKind::network, QStringLiteral("lost")));
        }
        setTarget(QStringLiteral("p1"), t);
        outcomes.clear();
        publish(QStringLiteral("p1"), c.dueOnly, c.interactive, c.retryFailed);
        // A worked target counts one more attempt (a resumable one whose post is live needs no call).
        const bool worked = targetOf(QStringLiteral("p1"), QStringLiteral("m")).attempts > c.attempts;
        EXPECT_EQ(worked, c.worked);
        // A run may report nothing at all for a target it does not work, so the outcome is checked
        // only when there is one.
        if (!c.worked && !outcomes.empty()) {
            EXPECT_EQ(outcomes[0].second, TargetOutcome::notThisRun);
        }
    }
}

TEST_F(PublishRunTest, OnlyTheNamedAccountsAndHeldCopies)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("b"), QStringLiteral("bluesky"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m"), QStringLiteral("b") });
    // Bluesky holds a copy whose time came an hour ago.
    PostTarget held = targetOf(QStringLiteral("p1"), QStringLiteral("b"));
    // Sets up a copy the network itself was to bring out at a given time, with the address the
    // post will have. The run has to settle this target from what is stored here.
    held.status = TargetStatus::heldByPlatform;
    held.result = PublishResult::scheduled(
        QStringLiteral("held-1"), time.now().add(-1h), { .remoteUrl = QStringLiteral("https://bsky.app/p/1") });
    setTarget(QStringLiteral("p1"), held);

    PublishRunOptions only;
    only.onlyAccountIds = QSet<QString> { QStringLiteral("m") };
    // Bluesky's time has passed, so a run without the filter would settle it. That it stays held
    // shows that the filter comes first; the account still gets its `notThisRun` outcome.
    publish(QStringLiteral("p1"), false, true, false, only);
    EXPECT_EQ(targetOf(QStringLiteral("p1"), QStringLiteral("b")).status, TargetStatus::heldByPlatform); // left alone
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1], std::make_pair(QStringLiteral("b"), TargetOutcome::notThisRun));

    outcomes.clear();
    const Post done = publish(QStringLiteral("p1"));
    const PostTarget out = targetOf(QStringLiteral("p1"), QStringLiteral("b"));
    EXPECT_EQ(out.status, TargetStatus::published);
    // The time of publishing is the hour the network was told, not the time of this run. The
    // scheduled time is cleared in turn, so the target does not read as still waiting, and the
    // address is kept.
    EXPECT_EQ(out.result->publishedAt, time.now().add(-1h));
    EXPECT_EQ(out.result->extras->scheduledFor, std::nullopt);
    EXPECT_EQ(out.result->remoteUrl, QStringLiteral("https://bsky.app/p/1"));
    EXPECT_TRUE(bluesky->calls.empty()); // no call to the network
    EXPECT_EQ(done.status, PostStatus::published);
}

TEST_F(PublishRunTest, CancellingBetweenTargets)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("b"), QStringLiteral("bluesky"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m"), QStringLiteral("b") });
    auto cancellation = std::make_shared<CancellationSignal>();
    // The cancel arrives while Mastodon's call is under way, and the call then succeeds. Its
    // result has to be kept, because the post is out; the signal takes effect before the next
    // target, which is never called.
    mastodon->answer
        = [&](const testing::ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        cancellation->cancel(); // the person cancels while the first network posts
        co_return PublishResult::ok(context.clock()(), QStringLiteral("m-1"));
    };
    PublishRunOptions options;
    options.cancellation = cancellation;
    const Post done = publish(QStringLiteral("p1"), false, true, false, options);
    EXPECT_EQ(targetOf(QStringLiteral("p1"), QStringLiteral("m")).status, TargetStatus::published);
    const PostTarget b = targetOf(QStringLiteral("p1"), QStringLiteral("b"));
    EXPECT_EQ(b.status, TargetStatus::cancelled);
    EXPECT_EQ(b.result->error->message, QStringLiteral("Cancelled before it was posted"));
    EXPECT_TRUE(bluesky->calls.empty());
    // One target published and one cancelled makes the post partial, not cancelled: part of it can
    // be seen.
    EXPECT_EQ(done.status, PostStatus::partial);
    EXPECT_TRUE(messages(LogLevel::info).contains(QStringLiteral("Publishing \"Hello world\" was cancelled")));
}

TEST_F(PublishRunTest, RollUp)
{
    // Builds a post that has nothing but statuses, with the accounts numbered "0", "1" and so on.
    // The roll-up has to decide from the statuses alone.
    const auto post = [](std::initializer_list<TargetStatus> statuses) {
        Post p;
        p.id = QStringLiteral("p");
        int i = 0;
        for (TargetStatus s : statuses) {
            PostTarget t;
            t.accountId = QString::number(i++);
            t.status = s;
            p.targets.push_back(t);
        }
        return p;
    };
    using S = TargetStatus;
    struct Case {
        std::initializer_list<TargetStatus> statuses;
        PostStatus expected;
    };
    // A target still to come out (pending, publishing or held) makes the post scheduled, even
    // beside a published or failed one. Skipped does not spoil a published post, while a failure
    // beside a published target makes it partial. Failed and cancelled together read as cancelled.
    const Case cases[] = {
        { {}, PostStatus::draft },
        { { S::published, S::handedOff, S::skipped }, PostStatus::published },
        { { S::published, S::skipped, S::failed }, PostStatus::partial },
        { { S::failed, S::cancelled }, PostStatus::cancelled },
        { { S::failed, S::failed }, PostStatus::failed },
        { { S::heldByPlatform, S::published }, PostStatus::scheduled },
        { { S::pending, S::failed }, PostStatus::scheduled },
        { { S::awaitingHandoff, S::failed }, PostStatus::partial },
        { { S::publishing }, PostStatus::scheduled },
    };
    // The variable has the same name as the fixture's method, so the call needs `this->`; the bare
    // name would mean the variable being declared.
    const auto engine = this->engine();
    for (const Case& c : cases) {
        const Post rolled = engine->rollup(post(c.statuses));
        EXPECT_EQ(rolled.status, c.expected) << enumName(c.expected).toStdString();
        if (c.expected == PostStatus::scheduled) {
            // None of these posts has a time of its own, so the roll-up has to supply one. A
            // scheduled post without a time could not be found as due.
            EXPECT_TRUE(rolled.scheduledAt.has_value()); // at least now
        }
    }
}

/// Posts whose every write fails once the test says so.
class BreakingPosts final : public PostRepository {
public:
    explicit BreakingPosts(std::shared_ptr<PostRepository> inner)
        : m_inner(std::move(inner))
    { }
    // The number of the first write that fails, counted from 1. The default is far above what a
    // run here writes, so nothing fails until a test lowers it.
    int failFromWrite = 1000;
    int writes = 0;
    QCoro::Task<QList<PostPtr>> all() override { return m_inner->all(); }
    QCoro::Task<PostPtr> get(const QString& id) override { return m_inner->get(id); }
    QCoro::Task<void> upsert(PostPtr post) override
    {
        // The count goes up before the comparison: with 2, the first write passes and the second
        // and later ones throw. The throw comes before the inner repository is touched, so the
        // store keeps its last good post. As this is a coroutine, the caller gets the exception
        // when it awaits the task.
        if (++writes >= failFromWrite)
            throw FileSystemException(
                FileSystemErrorKind::generic, QStringLiteral("posts.json"), QStringLiteral("The disk is full."));
        co_await m_inner->upsert(std::move(post));
    }
    QCoro::Task<void> delete_(const QString& id) override { return m_inner->delete_(id); }
    QCoro::Task<QList<PostPtr>> due(DateTime now) override { return m_inner->due(now); }
    QCoro::Task<void> reload() override { return m_inner->reload(); }
    ChangeStream& changes() override { return m_inner->changes(); }

private:
    std::shared_ptr<PostRepository> m_inner;
};

TEST_F(PublishRunTest, AResultThatCannotBeSavedKeepsTheJournalEntry)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    auto breaking = std::make_shared<BreakingPosts>(posts);
    breaking->failFromWrite = 2; // the start saves, every later write fails
    PublishServiceSetup s = setup();
    s.posts = breaking;
    const auto engine = std::make_shared<PublishEngine>(s);
    // Caught by hand and not with `EXPECT_THROW`, because the exception carries the finished post.
    // That is the one place where the caller can still learn that the target was published.
    try {
        run(engine->publish(QStringLiteral("p1"), false, true, false));
        FAIL() << "the run succeeded";
    } catch (const PublishOutcomeNotSaved& e) {
        EXPECT_EQ(e.post().status, PostStatus::published);
        EXPECT_EQ(e.post().targetFor(QStringLiteral("m"))->status, TargetStatus::published);
        EXPECT_EQ(e.message(), QStringLiteral("The result could not be saved: The disk is full."));
    }
    const auto entries = testing::waitForTask(journal->entries());
    ASSERT_TRUE(entries.contains(QStringLiteral("p1")));
    // The create took effect and its result was never saved: the account may show the post.
    EXPECT_EQ(entries[QStringLiteral("p1")].outcomeUnknownAccounts(), QStringList {});
    // The only target's result goes into the run's final save; there is no progress save of its own.
    EXPECT_TRUE(messages(LogLevel::warn).filter(QStringLiteral("Could not save the progress of")).isEmpty());
}

TEST_F(PublishRunTest, APostWithoutTargetsIsADraftAndAnUnknownPostFails)
{
    addPost(QStringLiteral("p1"), {});
    EXPECT_EQ(publish(QStringLiteral("p1")).status, PostStatus::draft);
    // The unknown id ends the run with an exception, and the check below makes sure no journal
    // entry is left for a post that does not exist.
    EXPECT_THROW(run(service()->publish(QStringLiteral("nope"), false, true, false)), std::invalid_argument);
    EXPECT_FALSE(testing::waitForTask(journal->entries()).contains(QStringLiteral("nope")));
}

TEST_F(PublishRunTest, TheHeartbeatRecordsTheRunWhileItLasts)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    std::vector<DateTime> beats;
    // The answer keeps the run going for three waits of 61 s on the test's clock and reads the
    // journal after each. It has to happen inside the call, since the entry is gone once the run
    // has ended.
    mastodon->answer
        = [&](const testing::ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        const DateTime started = (co_await journal->entries())[QStringLiteral("p1")].startedAt;
        for (int i = 0; i < 3; ++i) {
            co_await context.wait(61s, time.delay());
            beats.push_back((co_await journal->entries())[QStringLiteral("p1")].heartbeatAt);
        }
        // The heartbeat must move its own time and leave the start alone. `EXPECT_` is used here
        // because a failing `ASSERT_` leaves with a plain `return`, which a coroutine may not
        // contain.
        EXPECT_EQ((co_await journal->entries())[QStringLiteral("p1")].startedAt, started);
        co_return PublishResult::ok(context.clock()(), QStringLiteral("m-1"));
    };
    publish(QStringLiteral("p1"));
    ASSERT_EQ(beats.size(), 3u);
    // Strictly rising times mean that at least one new beat was written in the second wait and one
    // in the third; a single beat at the start would not pass.
    EXPECT_TRUE(beats[0].isBefore(beats[1]) && beats[1].isBefore(beats[2]));
    EXPECT_TRUE(testing::waitForTask(journal->entries()).isEmpty());
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST_F(PublishRunTest, CancellingChosenTargetsLeavesWhatIsOut)
{
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("b"), QStringLiteral("bluesky"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m"), QStringLiteral("b") });
    PostTarget out = targetOf(QStringLiteral("p1"), QStringLiteral("m"));
    out.status = TargetStatus::published;
    out.result = PublishResult::ok(time.now(), QStringLiteral("r1"));
    setTarget(QStringLiteral("p1"), out);
    // Names one target that is already out, one still open and one the post does not have. The
    // call changes the open one, leaves the published one as it is and passes over the unknown id
    // without failing.
    const Post after = run(service()->cancelTargets(
        QStringLiteral("p1"), { QStringLiteral("m"), QStringLiteral("b"), QStringLiteral("gone") }));
    EXPECT_EQ(after.targetFor(QStringLiteral("m"))->status, TargetStatus::published);
    EXPECT_EQ(after.targetFor(QStringLiteral("b"))->status, TargetStatus::cancelled);
    EXPECT_EQ(
        after.targetFor(QStringLiteral("b"))->result->error->message, QStringLiteral("Cancelled before it was posted"));
    EXPECT_EQ(after.status, PostStatus::partial);
    // The rolled-up status is saved as well as returned, so a later reader of the store sees the
    // cancellation.
    EXPECT_EQ(stored(QStringLiteral("p1")).status, PostStatus::partial);
}

TEST_F(PublishRunTest, ThePlanShowsWhatEachTargetStillHasToDo)
{
    mastodon->desc.text.supportsThreads = true;
    mastodon->resumes = true;
    addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("h"), QStringLiteral("mastodon"), PlatformTier::handoff);
    addAccount(QStringLiteral("w"), QStringLiteral("bluesky"));
    // Four targets, one for each kind of plan entry: a thread to resume, a hand-off account, one
    // in its back-off, and "gone", for which no account is added.
    Post post = addPost(QStringLiteral("p1"),
        { QStringLiteral("m"), QStringLiteral("h"), QStringLiteral("w"), QStringLiteral("gone") },
        QStringLiteral("Part one"));
    post.additionalParts = { QStringLiteral("Part two"), QStringLiteral("Part three"), QStringLiteral("Part four"),
        QStringLiteral("Part five") };
    // `addPost` stored the post before the extra parts were set, so it is saved again. This has to
    // come before the targets are changed, because `setTarget` starts from the stored post.
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
    // Two of the five parts are live on Mastodon; Bluesky waits out its back-off.
    PostTarget m = targetOf(QStringLiteral("p1"), QStringLiteral("m"));
    m.status = TargetStatus::failed;
    m.attempts = 1;
    // The ids of the parts that are out, t1 and t2, tell how far the thread got; `resumable` lets
    // a new run go on after them.
    m.result = PublishResult::partialFailure(testing::makeError(PublishErrorKind::network, QStringLiteral("cut")),
        QStringLiteral("t1"), std::nullopt,
        { .threadRemoteIds = { QStringLiteral("t1"), QStringLiteral("t2") }, .resumable = true });
    setTarget(QStringLiteral("p1"), m);
    PostTarget w = targetOf(QStringLiteral("p1"), QStringLiteral("w"));
    // One attempt made just now: the clock does not move before the plan is made, so the 120 s
    // back-off has not passed.
    w.attempts = 1;
    w.lastAttemptAt = time.now();
    setTarget(QStringLiteral("p1"), w);

    PublishRunPlan plan;
    const auto engine = this->engine();
    plan = run(engine->planRun(
        stored(QStringLiteral("p1")), stored(QStringLiteral("p1")).targets, false, true, std::nullopt, true));
    ASSERT_EQ(plan.targets.size(), 4);
    // The main text and four additional parts make 5 steps, and the two stored thread ids count as
    // 2 done, so progress starts at 2 of 5 and not at zero.
    EXPECT_EQ(plan.targets[0].shape.steps, 5);
    EXPECT_EQ(plan.targets[0].shape.done, 2);
    EXPECT_EQ(plan.targets[0].outcome, std::nullopt);
    // The account is on the same network, with thread support and the same five parts, yet its
    // shape is plain: for a hand-off the parts are not counted as steps.
    EXPECT_EQ(plan.targets[1].shape, ProgressShape::plain()); // a hand-off account
    EXPECT_EQ(plan.targets[2].outcome, TargetOutcome::notThisRun); // in back-off
    // Without an account there is no network to name, so the plan falls back on the account id and
    // the target still appears in the list.
    EXPECT_EQ(plan.targets[3].networkName, QStringLiteral("gone"));
    EXPECT_EQ(plan.targets[3].shape, ProgressShape::plain());
}

} // namespace
} // namespace pelmora
