#include "engine_fixture.h"

#include "http/http_errors.h"
#include "http/transport.h"

#include <chrono>
#include <stdexcept>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedAdapter;

std::exception_ptr statusesAnswer(int status)
{
    PelmoraResponse response;
    response.statusCode = status;
    response.uri = QUrl(u"https://mastodon.example/api/v1/statuses"_s);
    response.bodyBytes = R"({"error":"broken"})";
    return std::make_exception_ptr(HttpFailure(response));
}

ValidationIssue blockingIssue(QString message, QString field)
{
    return ValidationIssue{IssueSeverity::error, u"test.refused"_s, std::move(message), std::move(field)};
}

// Whether the attempt's helpers are in place yet (they are built beside this code): `fail` turns a target
// failed, side tasks run.
class ScheduleHandOverTest : public testing::EngineTest {
protected:
    ScheduleHandOverTest()
    {
        adapter = addAdapter(u"mastodon"_s, u"Mastodon"_s);
        adapter->desc.holdsSchedules = true;
        adapter->desc.text.supportsThreads = true;
        addAdapter(u"bluesky"_s, u"Bluesky"_s); // keeps schedules on the device
        account = addAccount(u"a1"_s, u"mastodon"_s);
    }

    /// A scheduled post with one pending target per account, due `ahead` from now.
    Post scheduledPost(QString id, QStringList accountIds, std::chrono::seconds ahead = 10min)
    {
        Post post = addPost(std::move(id), std::move(accountIds));
        post.status = PostStatus::scheduled;
        post.scheduledAt = time.now().add(ahead);
        save(post);
        return post;
    }
    void save(const Post& post) { testing::waitForTask(posts->upsert(std::make_shared<const Post>(post))); }

    /// The network takes every copy and holds it until the variant's time.
    void networkHolds()
    {
        adapter->answer = [this](const ScriptedAdapter::Call& call, AdapterContext&) -> QCoro::Task<PublishResult> {
            co_return PublishResult::scheduled(u"held-"_s + QString::number(adapter->calls.size()),
                                               *call.variant.scheduledAt);
        };
    }

    void resetAdapter()
    {
        adapter->answers.clear();
        adapter->answer = nullptr;
        adapter->calls.clear();
        adapter->onRefresh = nullptr;
        adapter->onValidate = nullptr;
        adapter->desc.quotaRules.clear();
        adapter->onCancelScheduled = nullptr;
        logs.clear();
    }

    std::shared_ptr<ScriptedAdapter> adapter;
    ConnectedAccount account;
};

// Which targets can be handed to their network ahead of time, and why the others stay on the device.
TEST_F(ScheduleHandOverTest, HoldPlans)
{
    struct Case {
        Post post;
        PostTarget target;
        std::optional<ConnectedAccount> account;
        std::shared_ptr<ScriptedAdapter> adapter;
    };
    struct Row {
        const char* name;
        std::function<void(Case&)> change;
        std::optional<ScheduleHoldRefusal> refusal;
        std::optional<QString> detail{};
    };
    const QString tooFar = u"Mastodon schedules posts at most 14 days ahead"_s;
    const std::vector<Row> rows{
        {"handed over", [](Case&) {}, std::nullopt},
        {"warnings do not stop it",
         [](Case& c) {
             c.adapter->onValidate = [](const PostVariant&) {
                 return ValidationIssues{{IssueSeverity::warning, u"test.note"_s, u"Looks long"_s, u"text"_s}};
             };
         },
         std::nullopt},
        {"the target's own time", [this](Case& c) {
             c.post.scheduledAt.reset();
             c.target.overrides.scheduledAt = time.now().add(10min);
         }, std::nullopt},
        {"no account", [](Case& c) { c.account.reset(); }, ScheduleHoldRefusal::noAccount},
        {"no adapter", [](Case& c) { c.adapter = nullptr; }, ScheduleHoldRefusal::noAccount},
        {"switched off", [](Case& c) { c.account->enabled = false; }, ScheduleHoldRefusal::notAutomatic},
        {"hand-off account", [](Case& c) { c.account->tier = PlatformTier::handoff; }, ScheduleHoldRefusal::notAutomatic},
        {"network does not hold schedules", [](Case& c) { c.adapter->desc.holdsSchedules = false; },
         ScheduleHoldRefusal::notOffered},
        {"checks run in order", [](Case& c) {
             c.adapter->desc.holdsSchedules = false;
             c.target.status = TargetStatus::failed;
         }, ScheduleHoldRefusal::notOffered},
        {"failed target", [](Case& c) { c.target.status = TargetStatus::failed; }, ScheduleHoldRefusal::notPending},
        {"attempted before", [](Case& c) { c.target.attempts = 1; }, ScheduleHoldRefusal::notPending},
        {"no time", [](Case& c) { c.post.scheduledAt.reset(); }, ScheduleHoldRefusal::notAhead},
        {"time is now", [this](Case& c) { c.post.scheduledAt = time.now(); }, ScheduleHoldRefusal::notAhead},
        {"own time passed", [this](Case& c) { c.target.overrides.scheduledAt = time.now().add(-1min); },
         ScheduleHoldRefusal::notAhead},
        {"three-part thread", [](Case& c) { c.post.additionalParts = {u"Part two"_s, u"Part three"_s}; },
         ScheduleHoldRefusal::severalParts},
        {"refused content",
         [](Case& c) {
             c.adapter->onValidate = [](const PostVariant&) {
                 return ValidationIssues{blockingIssue(u"Too many links"_s, u"text"_s)};
             };
         },
         ScheduleHoldRefusal::invalid, u"Too many links"_s},
        {"validation threw",
         [](Case& c) {
             c.adapter->onValidate = [](const PostVariant&) -> ValidationIssues { throw std::runtime_error("broken"); };
         },
         ScheduleHoldRefusal::invalid},
        {"time refused, even behind another error",
         [tooFar](Case& c) {
             c.adapter->onValidate = [tooFar](const PostVariant&) {
                 return ValidationIssues{blockingIssue(u"Too many links"_s, u"text"_s),
                                         blockingIssue(tooFar, u"scheduledAt"_s)};
             };
         },
         ScheduleHoldRefusal::timeRefused, tooFar},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto network = std::make_shared<ScriptedAdapter>(u"mastodon"_s, u"Mastodon"_s);
        network->desc.holdsSchedules = true;
        network->desc.text.supportsThreads = true;
        Post post = addPost(u"p"_s, {u"a1"_s});
        post.status = PostStatus::scheduled;
        post.scheduledAt = time.now().add(10min);
        Case c{post, post.targets.first(), account, network};
        row.change(c);

        const ScheduleHoldPlan plan = holdPlanFor(c.post, c.target, c.account, c.adapter, time.now(),
                                                  VariantResolver(ResolverOptions{}));

        EXPECT_EQ(plan.refusal, row.refusal);
        EXPECT_EQ(plan.detail, row.detail);
        EXPECT_EQ(plan.variant.has_value(), !row.refusal);
        if (plan.variant) {
            EXPECT_EQ(plan.variant->scheduledAt, c.post.dueAtFor(c.target));
        }
    }
}

TEST_F(ScheduleHandOverTest, PostThatIsNotScheduledIsLeftAlone)
{
    networkHolds();
    const Post draft = addPost(u"p1"_s, {u"a1"_s});
    const Post answered = run(engine()->delegateSchedules(u"p1"_s));
    EXPECT_EQ(answered.toJson(), draft.toJson());
    EXPECT_TRUE(adapter->calls.empty());
    EXPECT_EQ(stored(u"p1"_s).toJson(), draft.toJson());

    EXPECT_THROW(run(engine()->delegateSchedules(u"missing"_s)), std::invalid_argument);
}

TEST_F(ScheduleHandOverTest, HandsOverTheTargetsOfNetworksThatHoldSchedules)
{
    addAccount(u"b1"_s, u"bluesky"_s);
    networkHolds();
    const Post post = scheduledPost(u"p1"_s, {u"a1"_s, u"b1"_s});

    const Post answered = run(service()->delegateSchedules(u"p1"_s));

    EXPECT_EQ(answered.toJson(), stored(u"p1"_s).toJson());
    EXPECT_EQ(answered.status, PostStatus::scheduled);
    ASSERT_EQ(adapter->calls.size(), 1u);
    EXPECT_EQ(adapter->calls[0].variant.scheduledAt, post.scheduledAt);
    EXPECT_EQ(adapter->calls[0].keys.value(u"access_token"_s), u"token"_s);

    const PostTarget held = *answered.targetFor(u"a1"_s);
    EXPECT_EQ(held.status, TargetStatus::heldByPlatform);
    EXPECT_EQ(held.attempts, 0);
    EXPECT_EQ(held.lastAttemptAt, time.now());
    ASSERT_TRUE(held.result);
    EXPECT_EQ(held.result->scheduledFor, post.scheduledAt);
    EXPECT_EQ(held.result->remoteId, u"held-1"_s);
    EXPECT_EQ(answered.targetFor(u"b1"_s)->status, TargetStatus::pending);
    EXPECT_TRUE(messages(LogLevel::info).contains(u"Mastodon holds the post for Account a1 until "_s
                                                  + post.scheduledAt->toLocal().toIso8601()));

    // A held copy is not handed over again.
    run(service()->delegateSchedules(u"p1"_s));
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
        std::size_t publishCalls;
        std::optional<QString> warning;
    };
    const QString stays = u"; it stays on this device"_s;
    const std::vector<Row> rows{
        {"held", [this](ScriptedAdapter&) { networkHolds(); }, TargetStatus::heldByPlatform, 0, 1, std::nullopt},
        {"published at once", [this](ScriptedAdapter& a) { a.then(PublishResult::ok(time.now(), u"live-1"_s)); },
         TargetStatus::published, 1, 1, u"Mastodon published Account a1's post immediately instead of holding it"_s},
        {"refused",
         [](ScriptedAdapter& a) {
             a.then(PublishResult::failure(testing::makeError(PublishErrorKind::platform, u"Scheduling is busy"_s)));
         },
         TargetStatus::pending, 0, 1, u"Account a1: Mastodon did not take the schedule (Scheduling is busy)"_s + stays},
        {"adapter error",
         [](ScriptedAdapter& a) {
             a.thenThrow(std::make_exception_ptr(
                 AdapterException(testing::makeError(PublishErrorKind::validation, u"Too far ahead"_s))));
         },
         TargetStatus::pending, 0, 1, u"Account a1: Mastodon did not take the schedule (Too far ahead)"_s + stays},
        {"server error", [](ScriptedAdapter& a) { a.thenThrow(statusesAnswer(500)); }, TargetStatus::pending, 0, 1,
         u"Account a1: Mastodon did not take the schedule (Mastodon: HTTP 500 from "
         u"mastodon.example/api/v1/statuses)"_s + stays},
        {"sign-in refused",
         [](ScriptedAdapter& a) {
             a.onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
                 PelmoraResponse response;
                 response.statusCode = 401;
                 response.uri = QUrl(u"https://mastodon.example/oauth/token"_s);
                 throw HttpFailure(response);
                 co_return std::nullopt;
             };
         },
         TargetStatus::pending, 0, 0,
         u"Account a1: could not hand the schedule to Mastodon (Could not renew the Mastodon sign-in (HTTP 401); "
         u"reconnect the account)"_s + stays},
        {"quota reached",
         [this](ScriptedAdapter& a) {
             a.desc.quotaRules = {QuotaRule{u"mastodon.posts"_s, 1, 24h, u"posts per day"_s}};
             testing::waitForTask(quota->record(account, a.desc, 1));
         },
         TargetStatus::pending, 0, 0, std::nullopt},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetAdapter();
        quota = std::make_shared<QuotaTracker>(std::make_shared<InMemoryQuotaRepository>(), time.clock());
        row.arrange(*adapter);
        const QString id = u"p"_s + QString::number(++n);
        const Post before = scheduledPost(id, {u"a1"_s});

        const Post answered = run(engine()->delegateSchedules(id));

        EXPECT_EQ(adapter->calls.size(), row.publishCalls);
        const PostTarget target = *answered.targetFor(u"a1"_s);
        EXPECT_EQ(target.status, row.status);
        EXPECT_EQ(target.attempts, row.attempts);
        EXPECT_EQ(answered.status, PostStatus::scheduled);
        EXPECT_EQ(answered.toJson(), stored(id).toJson());
        if (row.status == TargetStatus::pending) {
            EXPECT_EQ(answered.toJson(), before.toJson());
        } else {
            EXPECT_EQ(target.lastAttemptAt, time.now());
        }
        const QStringList warnings = messages(LogLevel::warn);
        if (row.warning) {
            EXPECT_TRUE(warnings.contains(*row.warning)) << warnings.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
        }
    }
}

TEST_F(ScheduleHandOverTest, RefusedTimeKeepsTheScheduleOnTheDevice)
{
    networkHolds();
    const QString tooFar = u"Mastodon schedules posts at most 14 days ahead"_s;
    adapter->onValidate = [tooFar](const PostVariant&) { return ValidationIssues{blockingIssue(tooFar, u"scheduledAt"_s)}; };
    const Post before = scheduledPost(u"p1"_s, {u"a1"_s}, 30 * 24h);

    const Post answered = run(engine()->delegateSchedules(u"p1"_s));

    EXPECT_TRUE(adapter->calls.empty());
    EXPECT_EQ(answered.toJson(), before.toJson());
    EXPECT_TRUE(messages(LogLevel::info).contains(u"Account a1: keeping the schedule on this device ("_s + tooFar + u")"_s));
}

TEST_F(ScheduleHandOverTest, UnknownOutcomeFailsTheTarget)
{
    PublishError unknown = testing::makeError(PublishErrorKind::network,
                                              PublishError::unconfirmedMessage(u"Mastodon"_s));
    unknown.outcomeUnknown = true;
    adapter->then(PublishResult::failure(unknown));
    scheduledPost(u"p1"_s, {u"a1"_s});

    const Post answered = run(engine()->delegateSchedules(u"p1"_s));

    // The network may hold it: the device must not post it a second time.
    const PostTarget target = *answered.targetFor(u"a1"_s);
    EXPECT_EQ(target.status, TargetStatus::failed);
    ASSERT_TRUE(target.result && target.result->error);
    EXPECT_EQ(target.result->error->message, unknown.message);
    EXPECT_EQ(stored(u"p1"_s).targetFor(u"a1"_s)->status, TargetStatus::failed);
}

TEST_F(ScheduleHandOverTest, HandedOverCopiesCountAgainstTheQuota)
{
    adapter->desc.quotaRules = {QuotaRule{u"mastodon.posts"_s, 10, 24h, u"posts per day"_s}};
    networkHolds();
    scheduledPost(u"p1"_s, {u"a1"_s});
    run(engine()->delegateSchedules(u"p1"_s));
    const QList<QuotaStatus> status = testing::waitForTask(quota->status(account, adapter->desc));
    ASSERT_EQ(status.size(), 1);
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
        std::optional<PublishError> failure{};
    };
    const auto cancels = [](ScriptedAdapter& a) {
        a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> { co_return; };
    };
    const std::vector<Row> rows{
        {"ten minutes ahead", u"a1"_s, 10min, cancels, TargetStatus::pending, 0, 1},
        {"due in 90 s", u"a1"_s, 90s, cancels, TargetStatus::heldByPlatform, 2, 0,
         testing::makeError(PublishErrorKind::platform,
                            u"Mastodon is publishing it right now, so it can no longer be taken back"_s)},
        {"its time passed an hour ago", u"a1"_s, -1h, cancels, TargetStatus::published, 2, 0},
        {"no time", u"a1"_s, std::nullopt, cancels, TargetStatus::pending, 2, 0},
        {"account removed", u"gone"_s, 10min, cancels, TargetStatus::heldByPlatform, 2, 0,
         testing::makeError(PublishErrorKind::configuration,
                            u"The account was removed from PELMORA, so its scheduled copy has to be deleted on the "
                            u"platform itself"_s)},
        {"network cannot take it back", u"a1"_s, 10min, [](ScriptedAdapter&) {}, TargetStatus::heldByPlatform, 2, 0,
         testing::makeError(PublishErrorKind::unsupported, u"Mastodon cannot cancel scheduled posts"_s)},
        {"network refuses",
         u"a1"_s, 10min,
         [](ScriptedAdapter& a) {
             a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> {
                 throw AdapterException(testing::makeError(PublishErrorKind::platform, u"Scheduled post not found"_s));
                 co_return;
             };
         },
         TargetStatus::heldByPlatform, 2, 1, testing::makeError(PublishErrorKind::platform, u"Scheduled post not found"_s)},
        {"server error",
         u"a1"_s, 10min,
         [](ScriptedAdapter& a) {
             a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> {
                 std::rethrow_exception(statusesAnswer(503));
                 co_return;
             };
         },
         TargetStatus::heldByPlatform, 2, 1,
         testing::makeError(PublishErrorKind::network, u"Mastodon: HTTP 503 from mastodon.example/api/v1/statuses"_s, true)},
        {"unreachable",
         u"a1"_s, 10min,
         [](ScriptedAdapter& a) {
             a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> {
                 throw TransportException(TransportErrorKind::refused, u"refused"_s);
                 co_return;
             };
         },
         TargetStatus::heldByPlatform, 2, 1,
         testing::makeError(PublishErrorKind::network, u"Could not reach Mastodon: The connection failed."_s, true)},
        {"a bug in the call",
         u"a1"_s, 10min,
         [](ScriptedAdapter& a) {
             a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> {
                 throw std::logic_error("no id");
                 co_return;
             };
         },
         TargetStatus::heldByPlatform, 2, 1,
         testing::makeError(PublishErrorKind::platform, u"Unexpected error: no id"_s)},
        {"sign-in refused",
         u"a1"_s, 10min,
         [](ScriptedAdapter& a) {
             a.onCancelScheduled = [](const PublishResult&) -> QCoro::Task<void> { co_return; };
             a.onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
                 throw AdapterException(testing::makeError(PublishErrorKind::auth, u"The token was revoked"_s));
                 co_return std::nullopt;
             };
         },
         TargetStatus::heldByPlatform, 2, 0, testing::makeError(PublishErrorKind::auth, u"The token was revoked"_s)},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetAdapter();
        std::vector<PublishResult> taken;
        row.arrange(*adapter);
        if (adapter->onCancelScheduled) {
            auto inner = adapter->onCancelScheduled;
            adapter->onCancelScheduled = [inner, &taken](const PublishResult& held) -> QCoro::Task<void> {
                taken.push_back(held);
                co_await inner(held);
            };
        }
        const QString id = u"p"_s + QString::number(++n);
        Post post = scheduledPost(id, {row.accountId});
        PostTarget target = post.targets.first();
        const DateTime heldAt = time.now().add(row.due.value_or(0s));
        PublishResult held = PublishResult::scheduled(u"held-1"_s, heldAt, {u"https://mastodon.example/@me/1"_s});
        if (!row.due)
            held.scheduledFor.reset();
        target.status = TargetStatus::heldByPlatform;
        target.result = held;
        target.attempts = 2;
        target.lastAttemptAt = time.now().add(-1h);
        post = post.withTarget(target);
        save(post);

        const ReleaseOutcome outcome = run(service()->releaseSchedules(id));

        EXPECT_EQ(taken.size(), row.cancels);
        if (!taken.empty()) {
            EXPECT_EQ(taken[0], held);
        }
        const Post after = stored(id);
        EXPECT_EQ(after.status, PostStatus::scheduled); // not rolled up
        EXPECT_EQ(after.updatedAt, time.now());
        const PostTarget released = *after.targetFor(row.accountId);
        EXPECT_EQ(released.status, row.status);
        EXPECT_EQ(released.attempts, row.attempts);
        EXPECT_EQ(released.lastAttemptAt, target.lastAttemptAt);
        switch (row.status) {
        case TargetStatus::pending:
            EXPECT_FALSE(released.result);
            break;
        case TargetStatus::published:
            ASSERT_TRUE(released.result);
            EXPECT_TRUE(released.result->success);
            EXPECT_EQ(released.result->publishedAt, heldAt);
            EXPECT_FALSE(released.result->scheduledFor);
            EXPECT_EQ(released.result->remoteId, held.remoteId);
            EXPECT_EQ(released.result->remoteUrl, held.remoteUrl);
            break;
        default:
            EXPECT_EQ(released.result, held);
            break;
        }
        EXPECT_EQ(outcome.ok(), !row.failure);
        if (row.failure) {
            ASSERT_TRUE(outcome.failures.contains(row.accountId));
            const PublishError failure = outcome.failures.value(row.accountId);
            EXPECT_EQ(failure.kind, row.failure->kind);
            EXPECT_EQ(failure.message, row.failure->message);
            EXPECT_EQ(failure.retryable, row.failure->retryable);
            EXPECT_TRUE(messages(LogLevel::warn).contains(row.accountId + u": could not remove the held copy: "_s
                                                          + row.failure->message));
        }
        EXPECT_EQ(messages(LogLevel::info).contains(u"Removed the copy Mastodon was holding for Account a1"_s),
                  row.cancels == 1 && !row.failure);
    }
}

TEST_F(ScheduleHandOverTest, ReleasingOnlySomeAccounts)
{
    addAccount(u"a2"_s, u"mastodon"_s);
    std::vector<PublishResult> taken;
    adapter->onCancelScheduled = [&taken](const PublishResult& held) -> QCoro::Task<void> {
        taken.push_back(held);
        co_return;
    };
    networkHolds();
    scheduledPost(u"p1"_s, {u"a1"_s, u"a2"_s});
    const Post handed = run(engine()->delegateSchedules(u"p1"_s));
    ASSERT_EQ(handed.targetFor(u"a1"_s)->status, TargetStatus::heldByPlatform);
    ASSERT_EQ(handed.targetFor(u"a2"_s)->status, TargetStatus::heldByPlatform);

    const ReleaseOutcome outcome = run(service()->releaseSchedules(u"p1"_s, QSet<QString>{u"a2"_s}));

    EXPECT_TRUE(outcome.ok());
    ASSERT_EQ(taken.size(), 1u);
    const Post after = stored(u"p1"_s);
    EXPECT_EQ(after.targetFor(u"a1"_s)->status, TargetStatus::heldByPlatform);
    EXPECT_EQ(after.targetFor(u"a1"_s)->result, handed.targetFor(u"a1"_s)->result);
    EXPECT_EQ(after.targetFor(u"a2"_s)->status, TargetStatus::pending);
    EXPECT_EQ(taken[0], *handed.targetFor(u"a2"_s)->result);
}

} // namespace
} // namespace pelmora
