/*
 * Checks how the targets of a scheduled post are handed to a network that holds them until they
 * are due, and how held copies are taken back. The first table calls holdPlanFor directly; the
 * later tests go through delegateSchedules and releaseSchedules and compare the returned post or
 * outcome, the stored post, the calls the scripted adapter received and the log. The tests share
 * the fixture's adapter, account, clock, quota tracker and log. The hand-over and release tables
 * therefore run one fixed order per row: reset the adapter, arrange its answers, store a post
 * under a new id, run the engine, compare.
 */
#include "engine_fixture.h"

#include "http/http_errors.h"
#include "http/transport.h"

#include <chrono>
#include <stdexcept>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAdapter;

// Returns the failure as an exception_ptr instead of throwing it, so that a row can queue it with
// thenThrow or rethrow it inside a coroutine. The expected messages are built from this response:
// status 500 becomes "HTTP 500 from" plus the host and path of the uri, while the body's "broken"
// does not show up in them.
std::exception_ptr statusesAnswer(int status)
{
    PelmoraResponse response;
    response.statusCode = status;
    response.uri = QUrl(QStringLiteral("https://mastodon.example/api/v1/statuses"));
    response.bodyBytes = R"({"error":"broken"})";
    return std::make_exception_ptr(HttpFailure(response));
}

ValidationIssue blockingIssue(QString message, QString field)
{
    // Error severity is what blocks a hand-over; the warning in HoldPlans lets it through. The
    // field matters as well: an error on "scheduledAt" gives timeRefused, one on "text" gives
    // invalid.
    return ValidationIssue { IssueSeverity::error, QStringLiteral("test.refused"), std::move(message),
        std::move(field) };
}

// Whether the attempt's helpers are in place yet (they are built beside this code): `fail` turns a target
// failed, side tasks run.
class ScheduleHandOverTest : public testing::EngineTest {
protected:
    ScheduleHandOverTest()
    {
        adapter = addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
        // These two settings belong to the whole test, and resetAdapter leaves them as they are. A
        // row that needs a network without schedules has to switch this off on an adapter of its
        // own.
        adapter->desc.holdsSchedules = true;
        adapter->desc.text.supportsThreads = true;
        addAdapter(QStringLiteral("bluesky"), QStringLiteral("Bluesky")); // keeps schedules on the device
        account = addAccount(QStringLiteral("a1"), QStringLiteral("mastodon"));
    }

    /// A scheduled post with one pending target per account, due `ahead` from now.
    Post scheduledPost(QString id, QStringList accountIds, std::chrono::seconds ahead = 10min)
    {
        // addPost returns a copy, so the status and time set below exist only in memory until save
        // writes them. The engine is later given just the id and would otherwise work on the
        // unscheduled post.
        Post post = addPost(std::move(id), std::move(accountIds));
        post.status = PostStatus::scheduled;
        post.scheduledAt = time.now().add(ahead);
        save(post);
        return post;
    }
    // Waits until the write is done, so that the next engine call finds this version in the
    // repository.
    void save(const Post& post) { testing::waitForTask(posts->upsert(std::make_shared<const Post>(post))); }

    /// The network takes every copy and holds it until the variant's time.
    void networkHolds()
    {
        // The lambda reads the adapter through the fixture instead of capturing the pointer. The
        // adapter stores this lambda, so a captured shared_ptr would make it own itself.
        adapter->answer = [this](const ScriptedAdapter::Call& call, AdapterContext&) -> QCoro::Task<PublishResult> {
            // The id comes from the number of calls recorded so far, this one included: the first
            // copy is "held-1", and a second one in the same test gets a different id. The
            // variant's time is dereferenced unchecked, so this answer fits only calls that carry
            // a time.
            co_return PublishResult::scheduled(
                QStringLiteral("held-") + QString::number(adapter->calls.size()), *call.variant.scheduledAt);
        };
    }

    void resetAdapter()
    {
        // Queued answers are dropped as well as the standing one, so an answer that a row did not
        // use up cannot reach the next row.
        adapter->answers.clear();
        adapter->answer = nullptr;
        adapter->calls.clear();
        adapter->onRefresh = nullptr;
        adapter->onValidate = nullptr;
        adapter->desc.quotaRules.clear();
        adapter->onCancelScheduled = nullptr;
        // The rows check that a message is present and also that no warning was logged, so
        // messages left from the row before would spoil both checks.
        logs.clear();
    }

    std::shared_ptr<ScriptedAdapter> adapter;
    ConnectedAccount account;
};

// Which targets can be handed to their network ahead of time, and why the others stay on the device.
TEST_F(ScheduleHandOverTest, HoldPlans)
{
    // The inputs of one holdPlanFor call. Post, target and account are copies that a row may
    // change freely; the adapter is shared by pointer, which is why the loop makes a new one for
    // each row.
    struct Case {
        Post post;
        PostTarget target;
        std::optional<ConnectedAccount> account;
        std::shared_ptr<ScriptedAdapter> adapter;
    };
    struct Row {
        const char* name;
        std::function<void(Case&)> change;
        // Empty means that the target can be handed over, in which case the plan must carry a
        // variant.
        std::optional<ScheduleHoldRefusal> refusal;
        // Rows that leave this out still check it: the plan must then have no detail.
        std::optional<QString> detail {};
    };
    const QString tooFar = QStringLiteral("Mastodon schedules posts at most 14 days ahead");
    const std::vector<Row> rows {
        { "handed over", [](Case&) {}, std::nullopt },
        { "warnings do not stop it",
            [](Case& c) {
                c.adapter->onValidate = [](const PostVariant&) {
                    return ValidationIssues { { IssueSeverity::warning, QStringLiteral("test.note"),
                        QStringLiteral("Looks long"), QStringLiteral("text") } };
                };
            },
            std::nullopt },
        { "the target's own time",
            [this](Case& c) {
                // The post has no time here, so the plan can get its time only from the target's
                // own override, ten minutes ahead.
                c.post.scheduledAt.reset();
                c.target.overrides.edit().scheduledAt = time.now().add(10min);
            },
            std::nullopt },
        { "no account", [](Case& c) { c.account.reset(); }, ScheduleHoldRefusal::noAccount },
        { "no adapter", [](Case& c) { c.adapter = nullptr; }, ScheduleHoldRefusal::noAccount },
        { "switched off", [](Case& c) { c.account->enabled = false; }, ScheduleHoldRefusal::notAutomatic },
        { "hand-off account", [](Case& c) { c.account->tier = PlatformTier::handoff; },
            ScheduleHoldRefusal::notAutomatic },
        { "network does not hold schedules", [](Case& c) { c.adapter->desc.holdsSchedules = false; },
            ScheduleHoldRefusal::notOffered },
        { "checks run in order",
            [](Case& c) {
                // Two conditions fail at once: the network holds no schedules and the target has
                // failed. Expecting notOffered fixes the order, with the network's ability checked
                // before the state of the target.
                c.adapter->desc.holdsSchedules = false;
                c.target.status = TargetStatus::failed;
            },
            ScheduleHoldRefusal::notOffered },
        { "failed target", [](Case& c) { c.target.status = TargetStatus::failed; }, ScheduleHoldRefusal::notPending },
        { "attempted before", [](Case& c) { c.target.attempts = 1; }, ScheduleHoldRefusal::notPending },
        { "no time", [](Case& c) { c.post.scheduledAt.reset(); }, ScheduleHoldRefusal::notAhead },
        { "time is now", [this](Case& c) { c.post.scheduledAt = time.now(); }, ScheduleHoldRefusal::notAhead },
        { "own time passed", [this](Case& c) { c.target.overrides.edit().scheduledAt = time.now().add(-1min); },
            ScheduleHoldRefusal::notAhead },
        { "three-part thread",
            [](Case& c) {
                // Two additional parts plus the post's own text make three. The network does
                // support threads in this row, so thread support alone is not enough for a
                // hand-over.
                c.post.additionalParts = { QStringLiteral("Part two"), QStringLiteral("Part three") };
            },
            ScheduleHoldRefusal::severalParts },
        { "refused content",
            [](Case& c) {
                c.adapter->onValidate = [](const PostVariant&) {
                    return ValidationIssues { blockingIssue(QStringLiteral("Too many links"), QStringLiteral("text")) };
                };
            },
            ScheduleHoldRefusal::invalid, QStringLiteral("Too many links") },
        { "validation threw",
            [](Case& c) {
                // An exception from validation must not escape holdPlanFor. It counts as refused
                // content, and its text "broken" is not passed on as the detail.
                c.adapter->onValidate
                    = [](const PostVariant&) -> ValidationIssues { throw std::runtime_error("broken"); };
            },
            ScheduleHoldRefusal::invalid },
        { "time refused, even behind another error",
            [tooFar](Case& c) {
                // The error about the time comes second in the list and still decides both the
                // refusal and the detail. Taking simply the first error would give invalid with
                // "Too many links".
                c.adapter->onValidate = [tooFar](const PostVariant&) {
                    return ValidationIssues { blockingIssue(QStringLiteral("Too many links"), QStringLiteral("text")),
                        blockingIssue(tooFar, QStringLiteral("scheduledAt")) };
                };
            },
            ScheduleHoldRefusal::timeRefused, tooFar },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new adapter per row keeps one row's onValidate or holdsSchedules out of the next. It
        // needs the same two settings that the fixture's constructor makes.
        auto network = std::make_shared<ScriptedAdapter>(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
        network->desc.holdsSchedules = true;
        network->desc.text.supportsThreads = true;
        Post post = addPost(QStringLiteral("p"), { QStringLiteral("a1") });
        post.status = PostStatus::scheduled;
        post.scheduledAt = time.now().add(10min);
        // The target is a separate copy, not a reference into the post. Changing c.target leaves
        // c.post.targets as it was, so the changed target has to be passed along with the post.
        Case c { post, post.targets.first(), account, network };
        row.change(c);

        const ScheduleHoldPlan plan
            = holdPlanFor(c.post, c.target, c.account, c.adapter, time.now(), VariantResolver(ResolverOptions {}));

        EXPECT_EQ(plan.refusal, row.refusal);
        EXPECT_EQ(plan.detail, row.detail);
        // A plan has either a variant or a refusal, and not both.
        EXPECT_EQ(plan.variant.has_value(), !row.refusal);
        if (plan.variant) {
            // The variant must carry the time that applies to this target, which is the override
            // when there is one and the post's time otherwise.
            EXPECT_EQ(plan.variant->scheduledAt, c.post.dueAtFor(c.target));
        }
    }
}

TEST_F(ScheduleHandOverTest, PostThatIsNotScheduledIsLeftAlone)
{
    networkHolds();
    const Post draft = addPost(QStringLiteral("p1"), { QStringLiteral("a1") });
    const Post answered = run(engine()->delegateSchedules(QStringLiteral("p1")));
    // Comparing the whole JSON catches any changed field, such as a new update time, and not just
    // a changed status.
    EXPECT_EQ(answered.toJson(), draft.toJson());
    EXPECT_TRUE(adapter->calls.empty());
    EXPECT_EQ(stored(QStringLiteral("p1")).toJson(), draft.toJson());

    // An unknown id is an error for the caller, unlike a post that is merely not scheduled, which
    // comes back unchanged.
    EXPECT_THROW(run(engine()->delegateSchedules(QStringLiteral("missing"))), std::invalid_argument);
}

TEST_F(ScheduleHandOverTest, HandsOverTheTargetsOfNetworksThatHoldSchedules)
{
    addAccount(QStringLiteral("b1"), QStringLiteral("bluesky"));
    networkHolds();
    const Post post = scheduledPost(QStringLiteral("p1"), { QStringLiteral("a1"), QStringLiteral("b1") });

    const Post answered = run(service()->delegateSchedules(QStringLiteral("p1")));

    // What the caller gets back must be what was stored, so it can be used without reading the
    // post again.
    EXPECT_EQ(answered.toJson(), stored(QStringLiteral("p1")).toJson());
    EXPECT_EQ(answered.status, PostStatus::scheduled);
    ASSERT_EQ(adapter->calls.size(), 1u);
    EXPECT_EQ(adapter->calls[0].variant.scheduledAt, post.scheduledAt);
    EXPECT_EQ(adapter->calls[0].keys.value(QStringLiteral("access_token")), QStringLiteral("token"));

    const PostTarget held = *answered.targetFor(QStringLiteral("a1"));
    EXPECT_EQ(held.status, TargetStatus::heldByPlatform);
    // A successful hold does not count as an attempt, though the time of the hand-over is noted in
    // lastAttemptAt. The exact comparison with time.now() relies on the fixture's clock standing
    // still during the test.
    EXPECT_EQ(held.attempts, 0);
    EXPECT_EQ(held.lastAttemptAt, time.now());
    // ASSERT stops the test here, because the next lines dereference the result.
    ASSERT_TRUE(held.result);
    EXPECT_EQ(held.result->extras->scheduledFor, post.scheduledAt);
    EXPECT_EQ(held.result->remoteId, QStringLiteral("held-1"));
    // The other network holds no schedules, so its target stays pending for the device while the
    // rest of the post is handed over.
    EXPECT_EQ(answered.targetFor(QStringLiteral("b1"))->status, TargetStatus::pending);
    EXPECT_TRUE(messages(LogLevel::info)
                    .contains(QStringLiteral("Mastodon holds the post for Account a1 until ")
                        + post.scheduledAt->toLocal().toIso8601()));

    // A held copy is not handed over again.
    run(service()->delegateSchedules(QStringLiteral("p1")));
    EXPECT_EQ(adapter->calls.size(), 1u);
}

// How the network's answer to a hand-over leaves the target.
TEST_F(ScheduleHandOverTest, HandOverOutcomes)
{
    struct Row {
        const char* name;
        std::function<void(ScriptedAdapter&)> arrange;
        TargetStatus status;
        std::int64_t attempts;
        // Zero means that the hand-over ended before the publish call, as with a failed sign-in or
        // a full quota.
        std::size_t publishCalls;
        // Empty means that no warning at all may be logged, not just that its text is left
        // unchecked.
        std::optional<QString> warning;
    };
    const QString stays = QStringLiteral("; it stays on this device");
    const std::vector<Row> rows {
        { "held", [this](ScriptedAdapter&) { networkHolds(); }, TargetStatus::heldByPlatform, 0, 1, std::nullopt },
        { "published at once",
            [this](ScriptedAdapter& a) { a.then(PublishResult::ok(time.now(), QStringLiteral("live-1"))); },
            TargetStatus::published, 1, 1,
            QStringLiteral("Mastodon published Account a1's post immediately instead of holding it") },
        { "refused",
            [](ScriptedAdapter& a) {
                // The network answers with a failure result here, while the next row throws. Both
                // must end alike: the target is pending with no attempt counted, and the error's
                // message stands in brackets in the warning.
                a.then(PublishResult::failure(
                    testing::makeError(PublishErrorKind::platform, QStringLiteral("Scheduling is busy"))));
            },
            TargetStatus::pending, 0, 1,
            QStringLiteral("Account a1: Mastodon did not take the schedule (Scheduling is busy)") + stays },
        { "adapter error",
            [](ScriptedAdapter& a) {
                a.thenThrow(std::make_exception_ptr(AdapterException(
                    testing::makeError(PublishErrorKind::validation, QStringLiteral("Too far ahead")))));
            },
            TargetStatus::pending, 0, 1,
            QStringLiteral("Account a1: Mastodon did not take the schedule (Too far ahead)") + stays },
        { "server error", [](ScriptedAdapter& a) { a.thenThrow(statusesAnswer(500)); }, TargetStatus::pending, 0, 1,
            QStringLiteral("Account a1: Mastodon did not take the schedule (Mastodon: HTTP 500 from "
                           "mastodon.example/api/v1/statuses)")
                + stays },
        { "sign-in refused",
            [](ScriptedAdapter& a) {
                // Renewing the sign-in fails before anything is published, so no call is expected
                // and the warning says "could not hand the schedule to" instead of "did not take
                // the schedule".
                a.onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
                    PelmoraResponse response;
                    response.statusCode = 401;
                    response.uri = QUrl(QStringLiteral("https://mastodon.example/oauth/token"));
                    throw HttpFailure(response);
                    // Not reached, but it makes the lambda a coroutine. The exception is then
                    // stored in the task and comes out when the task is awaited, instead of
                    // leaving the call itself.
                    co_return std::nullopt;
                };
            },
            TargetStatus::pending, 0, 0,
            QStringLiteral(
                "Account a1: could not hand the schedule to Mastodon (Could not renew the Mastodon sign-in (HTTP 401); "
                "reconnect the account)")
                + stays },
        { "quota reached",
            [this](ScriptedAdapter& a) {
                // The rule allows one post in 24 hours and the next step records one, so the quota
                // is full before the hand-over starts. The target then stays pending without a
                // warning.
                a.desc.quotaRules
                    = { QuotaRule { QStringLiteral("mastodon.posts"), 1, 24h, QStringLiteral("posts per day") } };
                testing::waitForTask(quota->record(account, a.desc, 1));
            },
            TargetStatus::pending, 0, 0, std::nullopt },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetAdapter();
        // Each row starts with an empty tracker, so hand-overs of earlier rows do not count. It
        // has to be replaced before arrange runs, since the quota row records its use in the
        // tracker that the member points to at that moment.
        quota = std::make_shared<QuotaTracker>(std::make_shared<InMemoryQuotaRepository>(), time.clock());
        row.arrange(*adapter);
        const QString id = QStringLiteral("p") + QString::number(++n);
        const Post before = scheduledPost(id, { QStringLiteral("a1") });

        const Post answered = run(engine()->delegateSchedules(id));

        EXPECT_EQ(adapter->calls.size(), row.publishCalls);
        const PostTarget target = *answered.targetFor(QStringLiteral("a1"));
        EXPECT_EQ(target.status, row.status);
        EXPECT_EQ(target.attempts, row.attempts);
        // The post stays scheduled in every row, even where its single target is already
        // published.
        EXPECT_EQ(answered.status, PostStatus::scheduled);
        EXPECT_EQ(answered.toJson(), stored(id).toJson());
        if (row.status == TargetStatus::pending) {
            // A target that stays on the device must leave no trace in the post: the JSON equals
            // the one from before, so neither an attempt, a time nor a result was written.
            EXPECT_EQ(answered.toJson(), before.toJson());
        } else {
            EXPECT_EQ(target.lastAttemptAt, time.now());
        }
        const QStringList warnings = messages(LogLevel::warn);
        if (row.warning) {
            // The list is searched for the complete message, so the wording has to match to the
            // letter. On failure the logged warnings are printed.
            EXPECT_TRUE(warnings.contains(*row.warning)) << warnings.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
        }
    }
}

TEST_F(ScheduleHandOverTest, RefusedTimeKeepsTheScheduleOnTheDevice)
{
    networkHolds();
    const QString tooFar = QStringLiteral("Mastodon schedules posts at most 14 days ahead");
    // The stub refuses whatever time it is given. The 30 days below fit the message but do not
    // cause the refusal.
    adapter->onValidate = [tooFar](const PostVariant&) {
        return ValidationIssues { blockingIssue(tooFar, QStringLiteral("scheduledAt")) };
    };
    const Post before = scheduledPost(QStringLiteral("p1"), { QStringLiteral("a1") }, 30 * 24h);

    const Post answered = run(engine()->delegateSchedules(QStringLiteral("p1")));

    EXPECT_TRUE(adapter->calls.empty());
    EXPECT_EQ(answered.toJson(), before.toJson());
    // A refusal found by the device's own check is logged as info with the detail in brackets. A
    // refusal that comes from the network itself is a warning, as in HandOverOutcomes.
    EXPECT_TRUE(messages(LogLevel::info)
                    .contains(QStringLiteral("Account a1: keeping the schedule on this device (") + tooFar
                        + QStringLiteral(")")));
}

TEST_F(ScheduleHandOverTest, UnknownOutcomeFailsTheTarget)
{
    PublishError unknown
        = testing::makeError(PublishErrorKind::network, PublishError::unconfirmedMessage(QStringLiteral("Mastodon")));
    // This flag makes the difference to an ordinary failure result, which would put the target
    // back to pending.
    unknown.outcomeUnknown = true;
    adapter->then(PublishResult::failure(unknown));
    scheduledPost(QStringLiteral("p1"), { QStringLiteral("a1") });

    const Post answered = run(engine()->delegateSchedules(QStringLiteral("p1")));

    // The network may hold it: the device must not post it a second time.
    const PostTarget target = *answered.targetFor(QStringLiteral("a1"));
    // A pending target would be published by the device when it falls due, so failed is the state
    // that prevents a double post.
    EXPECT_EQ(target.status, TargetStatus::failed);
    ASSERT_TRUE(target.result && target.result->error);
    EXPECT_EQ(target.result->error->message, unknown.message);
    EXPECT_EQ(stored(QStringLiteral("p1")).targetFor(QStringLiteral("a1"))->status, TargetStatus::failed);
}

TEST_F(ScheduleHandOverTest, HandedOverCopiesCountAgainstTheQuota)
{
    adapter->desc.quotaRules
        = { QuotaRule { QStringLiteral("mastodon.posts"), 10, 24h, QStringLiteral("posts per day") } };
    networkHolds();
    scheduledPost(QStringLiteral("p1"), { QStringLiteral("a1") });
    run(engine()->delegateSchedules(QStringLiteral("p1")));
    const QList<QuotaStatus> status = testing::waitForTask(quota->status(account, adapter->desc));
    ASSERT_EQ(status.size(), 1);
    // The use is counted when the copy is handed over, although the post is due only ten minutes
    // later: one of the ten is taken.
    EXPECT_EQ(status[0].used, 1);
}

// Taking held copies back: what happens to each, and what stays with the network.
TEST_F(ScheduleHandOverTest, ReleasingHeldCopies)
{
    struct Row {
        const char* name;
        QString accountId;
        /// The held copy's time from now; none: a held result without a time.
        std::optional<std::chrono::seconds> due;
        std::function<void(ScriptedAdapter&)> arrange;
        TargetStatus status;
        std::int64_t attempts;
        /// Calls to take the copy back.
        std::size_t cancels;
        // The expected entry in outcome.failures for this account; empty means that the whole
        // release must report ok.
        std::optional<PublishError> failure {};
    };
    // Lets the network take a copy back without trouble. Rows that expect zero cancels use it too,
    // which shows that the engine chose not to call, not that the network was unable to.
    const auto cancels = [](ScriptedAdapter& a) {
        a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> { co_return; };
    };
    // Each post starts with attempts at 2. A copy that was really taken back resets them to 0,
    // while the other rows keep 2. At ten minutes ahead the copy is still cancelled; at 90 seconds
    // it is left with the network and reported as a failure; an hour past its time it counts as
    // published without any call.
    const std::vector<Row> rows {
        { "ten minutes ahead", QStringLiteral("a1"), 10min, cancels, TargetStatus::pending, 0, 1 },
        { "due in 90 s", QStringLiteral("a1"), 90s, cancels, TargetStatus::heldByPlatform, 2, 0,
            testing::makeError(PublishErrorKind::platform,
                QStringLiteral("Mastodon is publishing it right now, so it can no longer be taken back")) },
        { "its time passed an hour ago", QStringLiteral("a1"), -1h, cancels, TargetStatus::published, 2, 0 },
        { "no time", QStringLiteral("a1"), std::nullopt, cancels, TargetStatus::pending, 2, 0 },
        { "account removed", QStringLiteral("gone"), 10min, cancels, TargetStatus::heldByPlatform, 2, 0,
            testing::makeError(PublishErrorKind::configuration,
                QStringLiteral("The account was removed from PELMORA, so its scheduled copy has to be deleted on the "
                               "platform itself")) },
        { "network cannot take it back", QStringLiteral("a1"), 10min, [](ScriptedAdapter&) {},
            TargetStatus::heldByPlatform, 2, 0,
            testing::makeError(
                PublishErrorKind::unsupported, QStringLiteral("Mastodon cannot cancel scheduled posts")) },
        { "network refuses", QStringLiteral("a1"), 10min,
            [](ScriptedAdapter& a) {
                // The call is made and refused, so one cancel is expected although the copy stays
                // held.
                a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> {
                    throw AdapterException(
                        testing::makeError(PublishErrorKind::platform, QStringLiteral("Scheduled post not found")));
                    co_return;
                };
            },
            TargetStatus::heldByPlatform, 2, 1,
            testing::makeError(PublishErrorKind::platform, QStringLiteral("Scheduled post not found")) },
        { "server error", QStringLiteral("a1"), 10min,
            [](ScriptedAdapter& a) {
                // A 503 must be reported as a network error, unlike the refusal above, which keeps
                // the kind that the adapter gave it.
                a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> {
                    std::rethrow_exception(statusesAnswer(503));
                    co_return;
                };
            },
            TargetStatus::heldByPlatform, 2, 1,
            testing::makeError(PublishErrorKind::network,
                QStringLiteral("Mastodon: HTTP 503 from mastodon.example/api/v1/statuses"), true) },
        { "unreachable", QStringLiteral("a1"), 10min,
            [](ScriptedAdapter& a) {
                a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> {
                    throw TransportException(TransportErrorKind::refused, QStringLiteral("refused"));
                    co_return;
                };
            },
            TargetStatus::heldByPlatform, 2, 1,
            testing::makeError(
                PublishErrorKind::network, QStringLiteral("Could not reach Mastodon: The connection failed."), true) },
        { "a bug in the call", QStringLiteral("a1"), 10min,
            [](ScriptedAdapter& a) {
                // An exception of no known kind must not end the release. It becomes a platform
                // error with "Unexpected error: " in front of its text.
                a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> {
                    throw std::logic_error("no id");
                    co_return;
                };
            },
            TargetStatus::heldByPlatform, 2, 1,
            testing::makeError(PublishErrorKind::platform, QStringLiteral("Unexpected error: no id")) },
        { "sign-in refused", QStringLiteral("a1"), 10min,
            [](ScriptedAdapter& a) {
                // Cancelling would work here, so the expected zero calls show that the sign-in is
                // renewed before the network is asked to cancel.
                a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> { co_return; };
                a.onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
                    throw AdapterException(
                        testing::makeError(PublishErrorKind::auth, QStringLiteral("The token was revoked")));
                    co_return std::nullopt;
                };
            },
            TargetStatus::heldByPlatform, 2, 0,
            testing::makeError(PublishErrorKind::auth, QStringLiteral("The token was revoked")) },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetAdapter();
        std::vector<PublishResult> taken;
        row.arrange(*adapter);
        // Wraps the hook to record which copies it receives. An unset hook stays unset, because
        // the row for a network that cannot cancel depends on that. The hook refers to this row's
        // local list, and resetAdapter drops it when the next row starts.
        if (adapter->onCancelScheduled) {
            auto inner = adapter->onCancelScheduled;
            adapter->onCancelScheduled = [inner, &taken](const PublishResult& held) -> QCoro::Task<void> {
                taken.push_back(held);
                co_await inner(held);
            };
        }
        const QString id = QStringLiteral("p") + QString::number(++n);
        Post post = scheduledPost(id, { row.accountId });
        // A copy, so the changes below reach the post only through withTarget and the second save.
        PostTarget target = post.targets.first();
        // The row without a time uses the current moment just to build the result; its
        // scheduledFor is removed right after.
        const DateTime heldAt = time.now().add(row.due.value_or(0s));
        PublishResult held = PublishResult::scheduled(
            QStringLiteral("held-1"), heldAt, { QStringLiteral("https://mastodon.example/@me/1") });
        if (!row.due)
            held.extras.edit().scheduledFor.reset();
        target.status = TargetStatus::heldByPlatform;
        target.result = held;
        target.attempts = 2;
        // Set an hour back so that it differs from the current time. The check further down would
        // otherwise not notice a release that overwrites it.
        target.lastAttemptAt = time.now().add(-1h);
        post = post.withTarget(target);
        save(post);

        const ReleaseOutcome outcome = run(service()->releaseSchedules(id));

        EXPECT_EQ(taken.size(), row.cancels);
        if (!taken.empty()) {
            // The network must get the stored result as it is, since that holds the id of the copy
            // to remove.
            EXPECT_EQ(taken[0], held);
        }
        const Post after = stored(id);
        EXPECT_EQ(after.status, PostStatus::scheduled); // not rolled up
        EXPECT_EQ(after.updatedAt, time.now());
        const PostTarget released = *after.targetFor(row.accountId);
        EXPECT_EQ(released.status, row.status);
        EXPECT_EQ(released.attempts, row.attempts);
        EXPECT_EQ(released.lastAttemptAt, target.lastAttemptAt);
        // The result follows the state: a pending target has none, a published one has it turned
        // into a finished publication, and a held one keeps it unchanged.
        switch (row.status) {
        case TargetStatus::pending:
            EXPECT_FALSE(released.result);
            break;
        case TargetStatus::published:
            ASSERT_TRUE(released.result);
            EXPECT_TRUE(released.result->success);
            // The time at which the copy was due becomes the publication time, not the moment of
            // the release. For the row in question that is one hour ago.
            EXPECT_EQ(released.result->publishedAt, heldAt);
            EXPECT_FALSE(released.result->extras->scheduledFor);
            EXPECT_EQ(released.result->remoteId, held.remoteId);
            EXPECT_EQ(released.result->remoteUrl, held.remoteUrl);
            break;
        default:
            // The unchanged result still names the copy on the network, which a later try to
            // remove it needs.
            EXPECT_EQ(released.result, held);
            break;
        }
        EXPECT_EQ(outcome.ok(), !row.failure);
        if (row.failure) {
            // A failed ASSERT leaves the whole test, so the rows after this one would not run.
            ASSERT_TRUE(outcome.failures.contains(row.accountId));
            const PublishError failure = outcome.failures.value(row.accountId);
            EXPECT_EQ(failure.kind, row.failure->kind);
            EXPECT_EQ(failure.message, row.failure->message);
            EXPECT_EQ(failure.retryable, row.failure->retryable);
            EXPECT_TRUE(messages(LogLevel::warn)
                            .contains(row.accountId + QStringLiteral(": could not remove the held copy: ")
                                + row.failure->message));
        }
        // The message must appear exactly when the network was asked and agreed. Rows that end as
        // pending or published without a call must not claim that a copy was removed.
        EXPECT_EQ(
            messages(LogLevel::info).contains(QStringLiteral("Removed the copy Mastodon was holding for Account a1")),
            row.cancels == 1 && !row.failure);
    }
}

TEST_F(ScheduleHandOverTest, ReleasingOnlySomeAccounts)
{
    addAccount(QStringLiteral("a2"), QStringLiteral("mastodon"));
    std::vector<PublishResult> taken;
    adapter->onCancelScheduled = [&taken](const PublishResult& held) -> QCoro::Task<void> {
        taken.push_back(held);
        co_return;
    };
    networkHolds();
    scheduledPost(QStringLiteral("p1"), { QStringLiteral("a1"), QStringLiteral("a2") });
    const Post handed = run(engine()->delegateSchedules(QStringLiteral("p1")));
    // Both copies have to be held first. If a2 were still pending, the check after the release
    // would pass without anything having been released.
    ASSERT_EQ(handed.targetFor(QStringLiteral("a1"))->status, TargetStatus::heldByPlatform);
    ASSERT_EQ(handed.targetFor(QStringLiteral("a2"))->status, TargetStatus::heldByPlatform);

    // The set limits the release to the accounts named in it; the call without a set in the table
    // above released the post's target without naming it.
    const ReleaseOutcome outcome
        = run(service()->releaseSchedules(QStringLiteral("p1"), QSet<QString> { QStringLiteral("a2") }));

    EXPECT_TRUE(outcome.ok());
    ASSERT_EQ(taken.size(), 1u);
    const Post after = stored(QStringLiteral("p1"));
    EXPECT_EQ(after.targetFor(QStringLiteral("a1"))->status, TargetStatus::heldByPlatform);
    // The copy left out must keep its result too, so that it can still be taken back later.
    EXPECT_EQ(after.targetFor(QStringLiteral("a1"))->result, handed.targetFor(QStringLiteral("a1"))->result);
    EXPECT_EQ(after.targetFor(QStringLiteral("a2"))->status, TargetStatus::pending);
    // The two copies have different ids, so this shows that the cancelled copy was the one of a2
    // and not that of a1.
    EXPECT_EQ(taken[0], *handed.targetFor(QStringLiteral("a2"))->result);
}

} // namespace
} // namespace pelmora
