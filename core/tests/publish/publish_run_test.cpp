#include "engine_fixture.h"

#include "http/http_errors.h"
#include "storage/file_system.h"

#include "held_keychain.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using Qt::StringLiterals::operator""_s;
using testing::makeError;

class PublishRunTest : public testing::EngineTest {
protected:
    void SetUp() override
    {
        mastodon = addAdapter(u"mastodon"_s, u"Mastodon"_s);
        bluesky = addAdapter(u"bluesky"_s, u"Bluesky"_s);
    }

    Post publish(const QString& postId, bool dueOnly = false, bool interactive = true, bool retryFailed = false,
                 PublishRunOptions options = {})
    {
        if (!options.onOutcome)
            options.onOutcome = [this](const QString& id, TargetOutcome o) { outcomes.push_back({id, o}); };
        return run(service()->publish(postId, dueOnly, interactive, retryFailed, std::move(options)));
    }

    PostTarget targetOf(const QString& postId, const QString& accountId)
    {
        return *stored(postId).targetFor(accountId);
    }

    /// Stores a target as the test wants it.
    void setTarget(const QString& postId, const PostTarget& target)
    {
        const Post post = stored(postId).withTarget(target);
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
    }

    std::shared_ptr<testing::ScriptedAdapter> mastodon;
    std::shared_ptr<testing::ScriptedAdapter> bluesky;
    std::vector<std::pair<QString, TargetOutcome>> outcomes;
};

TEST_F(PublishRunTest, PublishesEveryTargetInOrderAndReleasesTheJournal)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addAccount(u"b"_s, u"bluesky"_s);
    addPost(u"p1"_s, {u"b"_s, u"m"_s});
    publishingOrder = {u"m"_s};
    std::vector<PublishRunPlan> plans;
    PublishRunOptions options;
    options.onPlan = [&](const PublishRunPlan& plan) { plans.push_back(plan); };
    const Post done = publish(u"p1"_s, false, true, false, options);

    EXPECT_EQ(done.status, PostStatus::published);
    EXPECT_EQ(mastodon->calls.size(), 1u);
    EXPECT_EQ(bluesky->calls.size(), 1u);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].first, u"m"_s); // the saved order first
    EXPECT_EQ(outcomes[1].first, u"b"_s);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].targets[0].networkName, u"Mastodon"_s);
    EXPECT_EQ(plans[0].targets[0].outcome, std::nullopt);
    const PostTarget m = targetOf(u"p1"_s, u"m"_s);
    EXPECT_EQ(m.status, TargetStatus::published);
    EXPECT_EQ(m.attempts, 1);
    EXPECT_EQ(m.result->remoteId, u"remote-1"_s);
    EXPECT_TRUE(testing::waitForTask(journal->entries()).isEmpty());
    EXPECT_TRUE(messages(LogLevel::info).contains(u"Publishing \"Hello world\" to 2 target(s)"_s));
}

// An outcome is saved before the next target's call goes out, whatever the next target is.
TEST_F(PublishRunTest, AnOutcomeIsSavedBeforeTheNextTargetsCall)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addAccount(u"b"_s, u"bluesky"_s);
    addPost(u"p1"_s, {u"m"_s, u"b"_s});
    publishingOrder = {u"m"_s, u"b"_s};
    std::optional<TargetStatus> seen;
    bluesky->answer = [&](const testing::ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        const PostPtr stored = co_await posts->get(u"p1"_s);
        seen = stored->targetFor(u"m"_s)->status;
        co_return PublishResult::ok(context.clock()(), u"b-1"_s);
    };
    EXPECT_EQ(publish(u"p1"_s).status, PostStatus::published);
    EXPECT_EQ(seen, TargetStatus::published);
    EXPECT_EQ(targetOf(u"p1"_s, u"b"_s).status, TargetStatus::published);
}

TEST_F(PublishRunTest, ARetryableFailureWaitsOutItsBackOff)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addPost(u"p1"_s, {u"m"_s});
    const PublishError busy = makeError(PublishErrorKind::network, u"Mastodon is busy"_s, true);
    mastodon->then(PublishResult::failure(busy));
    mastodon->then(PublishResult::failure(busy));

    EXPECT_EQ(publish(u"p1"_s).status, PostStatus::scheduled);
    EXPECT_EQ(targetOf(u"p1"_s, u"m"_s).status, TargetStatus::pending);
    EXPECT_TRUE(messages(LogLevel::warn).contains(u"Account m: Mastodon is busy (will retry)"_s));

    struct Step {
        std::chrono::seconds after;
        std::size_t calls;
        TargetOutcome outcome;
    };
    // 120 s after the first attempt, then 240 s after the second.
    const Step steps[] = {{100s, 1, TargetOutcome::notThisRun}, {30s, 2, TargetOutcome::failed},
                          {230s, 2, TargetOutcome::notThisRun}, {11s, 3, TargetOutcome::published}};
    for (const Step& step : steps) {
        time.advance(step.after);
        outcomes.clear();
        publish(u"p1"_s, true, false, false);
        EXPECT_EQ(mastodon->calls.size(), step.calls);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].second, step.outcome);
    }
    EXPECT_EQ(targetOf(u"p1"_s, u"m"_s).attempts, 3);
}

TEST_F(PublishRunTest, TheThirdRetryableFailureStaysFailed)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addPost(u"p1"_s, {u"m"_s});
    PostTarget t = targetOf(u"p1"_s, u"m"_s);
    t.attempts = 2;
    t.lastAttemptAt = time.now().add(-1h);
    setTarget(u"p1"_s, t);
    mastodon->then(PublishResult::failure(makeError(PublishErrorKind::network, u"Mastodon is busy"_s, true)));
    EXPECT_EQ(publish(u"p1"_s).status, PostStatus::failed);
    EXPECT_EQ(targetOf(u"p1"_s, u"m"_s).status, TargetStatus::failed);
    EXPECT_TRUE(messages(LogLevel::warn).contains(u"Account m: Mastodon is busy"_s));
}

// A keychain read that does not answer within its limit (a locked keychain whose unlock prompt nobody
// answers) fails that target, when the limit passes on the engine's delay, and the run goes on with the
// next one; a read that answers within the limit changes nothing.
TEST_F(PublishRunTest, AKeychainThatDoesNotAnswerInTimeFailsItsTargetAndTheRunGoesOn)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addAccount(u"b"_s, u"bluesky"_s);
    publishingOrder = {u"m"_s, u"b"_s};
    const auto held = std::make_shared<testing::HeldKeychain>(secrets, time.delay());
    keychain = held;
    struct Row {
        const char* post;
        bool hold;
        std::optional<std::chrono::milliseconds> after; // none: never
        bool inTime;
    };
    const Row rows[] = {
        {"p1", false, std::nullopt, true},
        {"p2", true, 14999ms, true},
        {"p3", true, 15001ms, false},
        {"p4", true, std::nullopt, false},
    };
    for (const Row& row : rows) {
        const QString postId = QString::fromLatin1(row.post);
        if (row.hold)
            held->hold(u"m"_s, row.after);
        else
            held->unhold(u"m"_s);
        addPost(postId, {u"m"_s, u"b"_s});
        const std::size_t calls = mastodon->calls.size();
        logs.clear();
        const DateTime started = time.now();
        const Post done = publish(postId);

        const PostTarget m = targetOf(postId, u"m"_s);
        const PostTarget b = targetOf(postId, u"b"_s);
        ASSERT_TRUE(m.result && b.result) << row.post;
        EXPECT_EQ(b.status, TargetStatus::published) << row.post;
        const std::chrono::milliseconds waited = row.inTime ? row.after.value_or(0ms) : keychainReadLimit;
        EXPECT_EQ(b.result->publishedAt, started.add(waited)) << row.post;
        if (row.inTime) {
            EXPECT_EQ(done.status, PostStatus::published) << row.post;
            EXPECT_EQ(m.status, TargetStatus::published) << row.post;
            EXPECT_EQ(mastodon->calls.size(), calls + 1) << row.post;
        } else {
            EXPECT_EQ(m.status, TargetStatus::failed) << row.post;
            EXPECT_EQ(m.attempts, 1) << row.post;
            ASSERT_TRUE(m.result->error) << row.post;
            EXPECT_EQ(m.result->error->kind, PublishErrorKind::configuration) << row.post;
            EXPECT_EQ(m.result->error->message,
                      u"Could not read this account's keys on this device. Unlock the keychain and try again."_s)
                << row.post;
            EXPECT_FALSE(m.result->error->retryable) << row.post;
            EXPECT_EQ(mastodon->calls.size(), calls) << row.post;
            EXPECT_TRUE(messages(LogLevel::warn)
                            .contains(u"The Mastodon keys of m were not read: The keychain did not answer within 15 s"_s))
                << messages(LogLevel::warn).join(u" | "_s).toStdString();
        }
        // A read that was given up answers later, and nothing of it reaches the post.
        held->release();
        time.runOut();
        EXPECT_EQ(targetOf(postId, u"m"_s).status, m.status) << row.post;
    }
    EXPECT_EQ(held->asked().count(u"m"_s), 4);
}

TEST_F(PublishRunTest, WhichTargetsAreWorked)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addPost(u"p1"_s, {u"m"_s});
    const DateTime later = time.now().add(1h);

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
    const Case cases[] = {
        {"pending, not due, headless", TargetStatus::pending, 0, later, false, false, true, false, false, false},
        {"pending, not due, by hand", TargetStatus::pending, 0, later, false, false, false, true, false, true},
        {"pending, attempted before, headless", TargetStatus::pending, 1, later, false, false, true, false, false, true},
        {"failed without retryFailed", TargetStatus::failed, 1, {}, false, false, false, true, false, false},
        {"failed with retryFailed", TargetStatus::failed, 1, {}, false, false, false, true, true, true},
        {"cancelled with retryFailed", TargetStatus::cancelled, 1, {}, false, false, false, true, true, true},
        {"partly live, cannot resume", TargetStatus::failed, 1, {}, true, false, false, true, true, false},
        {"partly live, resumable", TargetStatus::failed, 1, {}, true, true, false, true, true, true},
        {"awaiting a hand-off, headless", TargetStatus::awaitingHandoff, 1, {}, false, false, true, false, false, false},
        {"left publishing by a crash", TargetStatus::publishing, 1, {}, false, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostTarget t = targetOf(u"p1"_s, u"m"_s);
        t.status = c.status;
        t.attempts = c.attempts;
        t.lastAttemptAt = c.attempts ? std::optional<DateTime>(time.now().add(-1h)) : std::nullopt;
        t.overrides.scheduledAt = c.ownTime;
        t.result.reset();
        if (c.partlyLive) {
            t.result = PublishResult::partialFailure(makeError(PublishErrorKind::network, u"cut"_s), u"r1"_s, std::nullopt,
                                                     {.resumable = c.resumable});
        } else if (c.status == TargetStatus::failed || c.status == TargetStatus::cancelled) {
            t.result = PublishResult::failure(makeError(PublishErrorKind::network, u"lost"_s));
        }
        setTarget(u"p1"_s, t);
        outcomes.clear();
        publish(u"p1"_s, c.dueOnly, c.interactive, c.retryFailed);
        // A worked target counts one more attempt (a resumable one whose post is live needs no call).
        const bool worked = targetOf(u"p1"_s, u"m"_s).attempts > c.attempts;
        EXPECT_EQ(worked, c.worked);
        if (!c.worked && !outcomes.empty()) {
            EXPECT_EQ(outcomes[0].second, TargetOutcome::notThisRun);
        }
    }
}

TEST_F(PublishRunTest, OnlyTheNamedAccountsAndHeldCopies)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addAccount(u"b"_s, u"bluesky"_s);
    addPost(u"p1"_s, {u"m"_s, u"b"_s});
    // Bluesky holds a copy whose time came an hour ago.
    PostTarget held = targetOf(u"p1"_s, u"b"_s);
    held.status = TargetStatus::heldByPlatform;
    held.result = PublishResult::scheduled(u"held-1"_s, time.now().add(-1h), {.remoteUrl = u"https://bsky.app/p/1"_s});
    setTarget(u"p1"_s, held);

    PublishRunOptions only;
    only.onlyAccountIds = QSet<QString>{u"m"_s};
    publish(u"p1"_s, false, true, false, only);
    EXPECT_EQ(targetOf(u"p1"_s, u"b"_s).status, TargetStatus::heldByPlatform); // left alone
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1], std::make_pair(u"b"_s, TargetOutcome::notThisRun));

    outcomes.clear();
    const Post done = publish(u"p1"_s);
    const PostTarget out = targetOf(u"p1"_s, u"b"_s);
    EXPECT_EQ(out.status, TargetStatus::published);
    EXPECT_EQ(out.result->publishedAt, time.now().add(-1h));
    EXPECT_EQ(out.result->scheduledFor, std::nullopt);
    EXPECT_EQ(out.result->remoteUrl, u"https://bsky.app/p/1"_s);
    EXPECT_TRUE(bluesky->calls.empty()); // no call to the network
    EXPECT_EQ(done.status, PostStatus::published);
}

TEST_F(PublishRunTest, CancellingBetweenTargets)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addAccount(u"b"_s, u"bluesky"_s);
    addPost(u"p1"_s, {u"m"_s, u"b"_s});
    auto cancellation = std::make_shared<CancellationSignal>();
    mastodon->answer = [&](const testing::ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        cancellation->cancel(); // the person cancels while the first network posts
        co_return PublishResult::ok(context.clock()(), u"m-1"_s);
    };
    PublishRunOptions options;
    options.cancellation = cancellation;
    const Post done = publish(u"p1"_s, false, true, false, options);
    EXPECT_EQ(targetOf(u"p1"_s, u"m"_s).status, TargetStatus::published);
    const PostTarget b = targetOf(u"p1"_s, u"b"_s);
    EXPECT_EQ(b.status, TargetStatus::cancelled);
    EXPECT_EQ(b.result->error->message, u"Cancelled before it was posted"_s);
    EXPECT_TRUE(bluesky->calls.empty());
    EXPECT_EQ(done.status, PostStatus::partial);
    EXPECT_TRUE(messages(LogLevel::info).contains(u"Publishing \"Hello world\" was cancelled"_s));
}

TEST_F(PublishRunTest, RollUp)
{
    const auto post = [](std::initializer_list<TargetStatus> statuses) {
        Post p;
        p.id = u"p"_s;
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
    const Case cases[] = {
        {{}, PostStatus::draft},
        {{S::published, S::handedOff, S::skipped}, PostStatus::published},
        {{S::published, S::skipped, S::failed}, PostStatus::partial},
        {{S::failed, S::cancelled}, PostStatus::cancelled},
        {{S::failed, S::failed}, PostStatus::failed},
        {{S::heldByPlatform, S::published}, PostStatus::scheduled},
        {{S::pending, S::failed}, PostStatus::scheduled},
        {{S::awaitingHandoff, S::failed}, PostStatus::partial},
        {{S::publishing}, PostStatus::scheduled},
    };
    const auto engine = this->engine();
    for (const Case& c : cases) {
        const Post rolled = engine->rollup(post(c.statuses));
        EXPECT_EQ(rolled.status, c.expected) << enumName(c.expected).toStdString();
        if (c.expected == PostStatus::scheduled) {
            EXPECT_TRUE(rolled.scheduledAt.has_value()); // at least now
        }
    }
}

/// Posts whose every write fails once the test says so.
class BreakingPosts final : public PostRepository {
public:
    explicit BreakingPosts(std::shared_ptr<PostRepository> inner) : m_inner(std::move(inner)) {}
    int failFromWrite = 1000;
    int writes = 0;
    QCoro::Task<QList<PostPtr>> all() override { return m_inner->all(); }
    QCoro::Task<PostPtr> get(const QString& id) override { return m_inner->get(id); }
    QCoro::Task<void> upsert(PostPtr post) override
    {
        if (++writes >= failFromWrite)
            throw FileSystemException(FileSystemErrorKind::generic, u"posts.json"_s, u"The disk is full."_s);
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
    addAccount(u"m"_s, u"mastodon"_s);
    addPost(u"p1"_s, {u"m"_s});
    auto breaking = std::make_shared<BreakingPosts>(posts);
    breaking->failFromWrite = 2; // the start saves, every later write fails
    PublishServiceSetup s = setup();
    s.posts = breaking;
    const auto engine = std::make_shared<PublishEngine>(s);
    try {
        run(engine->publish(u"p1"_s, false, true, false));
        FAIL() << "the run succeeded";
    } catch (const PublishOutcomeNotSaved& e) {
        EXPECT_EQ(e.post().status, PostStatus::published);
        EXPECT_EQ(e.post().targetFor(u"m"_s)->status, TargetStatus::published);
        EXPECT_EQ(e.message(), u"The result could not be saved: The disk is full."_s);
    }
    const auto entries = testing::waitForTask(journal->entries());
    ASSERT_TRUE(entries.contains(u"p1"_s));
    // The create took effect and its result was never saved: the account may show the post.
    EXPECT_EQ(entries[u"p1"_s].outcomeUnknownAccounts(), QStringList{});
    // The only target's result goes into the run's final save; there is no progress save of its own.
    EXPECT_TRUE(messages(LogLevel::warn).filter(u"Could not save the progress of"_s).isEmpty());
}

TEST_F(PublishRunTest, APostWithoutTargetsIsADraftAndAnUnknownPostFails)
{
    addPost(u"p1"_s, {});
    EXPECT_EQ(publish(u"p1"_s).status, PostStatus::draft);
    EXPECT_THROW(run(service()->publish(u"nope"_s, false, true, false)), std::invalid_argument);
    EXPECT_FALSE(testing::waitForTask(journal->entries()).contains(u"nope"_s));
}

TEST_F(PublishRunTest, TheHeartbeatRecordsTheRunWhileItLasts)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addPost(u"p1"_s, {u"m"_s});
    std::vector<DateTime> beats;
    mastodon->answer = [&](const testing::ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        const DateTime started = (co_await journal->entries())[u"p1"_s].startedAt;
        for (int i = 0; i < 3; ++i) {
            co_await context.wait(61s, time.delay());
            beats.push_back((co_await journal->entries())[u"p1"_s].heartbeatAt);
        }
        EXPECT_EQ((co_await journal->entries())[u"p1"_s].startedAt, started);
        co_return PublishResult::ok(context.clock()(), u"m-1"_s);
    };
    publish(u"p1"_s);
    ASSERT_EQ(beats.size(), 3u);
    EXPECT_TRUE(beats[0].isBefore(beats[1]) && beats[1].isBefore(beats[2]));
    EXPECT_TRUE(testing::waitForTask(journal->entries()).isEmpty());
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST_F(PublishRunTest, CancellingChosenTargetsLeavesWhatIsOut)
{
    addAccount(u"m"_s, u"mastodon"_s);
    addAccount(u"b"_s, u"bluesky"_s);
    addPost(u"p1"_s, {u"m"_s, u"b"_s});
    PostTarget out = targetOf(u"p1"_s, u"m"_s);
    out.status = TargetStatus::published;
    out.result = PublishResult::ok(time.now(), u"r1"_s);
    setTarget(u"p1"_s, out);
    const Post after = run(service()->cancelTargets(u"p1"_s, {u"m"_s, u"b"_s, u"gone"_s}));
    EXPECT_EQ(after.targetFor(u"m"_s)->status, TargetStatus::published);
    EXPECT_EQ(after.targetFor(u"b"_s)->status, TargetStatus::cancelled);
    EXPECT_EQ(after.targetFor(u"b"_s)->result->error->message, u"Cancelled before it was posted"_s);
    EXPECT_EQ(after.status, PostStatus::partial);
    EXPECT_EQ(stored(u"p1"_s).status, PostStatus::partial);
}

TEST_F(PublishRunTest, ThePlanShowsWhatEachTargetStillHasToDo)
{
    mastodon->desc.text.supportsThreads = true;
    mastodon->resumes = true;
    addAccount(u"m"_s, u"mastodon"_s);
    addAccount(u"h"_s, u"mastodon"_s, PlatformTier::handoff);
    addAccount(u"w"_s, u"bluesky"_s);
    Post post = addPost(u"p1"_s, {u"m"_s, u"h"_s, u"w"_s, u"gone"_s}, u"Part one"_s);
    post.additionalParts = {u"Part two"_s, u"Part three"_s, u"Part four"_s, u"Part five"_s};
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
    // Two of the five parts are live on Mastodon; Bluesky waits out its back-off.
    PostTarget m = targetOf(u"p1"_s, u"m"_s);
    m.status = TargetStatus::failed;
    m.attempts = 1;
    m.result = PublishResult::partialFailure(testing::makeError(PublishErrorKind::network, u"cut"_s), u"t1"_s,
                                             std::nullopt, {.threadRemoteIds = {u"t1"_s, u"t2"_s}, .resumable = true});
    setTarget(u"p1"_s, m);
    PostTarget w = targetOf(u"p1"_s, u"w"_s);
    w.attempts = 1;
    w.lastAttemptAt = time.now();
    setTarget(u"p1"_s, w);

    PublishRunPlan plan;
    const auto engine = this->engine();
    plan = run(engine->planRun(stored(u"p1"_s), stored(u"p1"_s).targets, false, true, std::nullopt, true));
    ASSERT_EQ(plan.targets.size(), 4);
    EXPECT_EQ(plan.targets[0].shape.steps, 5);
    EXPECT_EQ(plan.targets[0].shape.done, 2);
    EXPECT_EQ(plan.targets[0].outcome, std::nullopt);
    EXPECT_EQ(plan.targets[1].shape, ProgressShape::plain()); // a hand-off account
    EXPECT_EQ(plan.targets[2].outcome, TargetOutcome::notThisRun); // in back-off
    EXPECT_EQ(plan.targets[3].networkName, u"gone"_s);
    EXPECT_EQ(plan.targets[3].shape, ProgressShape::plain());
}

} // namespace
} // namespace pelmora
