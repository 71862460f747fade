#pragma once

// The publishing engine over in-memory stores, scripted adapters and a hand-off launcher that answers as
// the test says, on virtual time: nothing waits for real and every log line is kept.

#include "publish/publish_engine.h"
#include "publish/publish_service.h"

#include "test_adapter.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QSet>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace pelmora::testing {

/// An adapter whose publish answers come from a queue (or a function), recording every call.
class ScriptedAdapter : public TestAdapter {
public:
    explicit ScriptedAdapter(QString id = QStringLiteral("mastodon"), QString name = QStringLiteral("Mastodon"))
        : TestAdapter(std::move(id), std::move(name))
    {
        desc.text.limit = 500;
    }

    struct Call {
        PostVariant variant;
        ConnectedAccount account;
        SecretMap keys;
    };
    std::vector<Call> calls;
    /// Each call takes the next answer; when the queue is empty, `answer` decides, else a success.
    std::deque<std::function<QCoro::Task<PublishResult>(const Call&, AdapterContext&)>> answers;
    std::function<QCoro::Task<PublishResult>(const Call&, AdapterContext&)> answer;

    // Renewal and hand-off, as the test sets them. `onRefresh` answers both the renewal when due
    // (forced false) and the renewal now (forced true).
    std::function<QCoro::Task<std::optional<SecretMap>>(const SecretMap&, bool forced)> onRefresh;
    std::optional<HandoffPlan> handoffPlan;
    /// What preparing a hand-off gives; without it, `handoffPlan` as the contract's default does.
    std::function<QCoro::Task<std::optional<HandoffPlan>>(AdapterContext&)> onPrepare;
    bool resumes = false;
    bool rotates = false;
    bool early = false;
    std::function<QCoro::Task<void>(const PublishResult&)> onCancelScheduled;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap keys, AdapterContext& context) override
    {
        calls.push_back(Call { variant, account, keys });
        const Call call = calls.back();
        if (!answers.empty()) {
            auto next = std::move(answers.front());
            answers.pop_front();
            co_return co_await next(call, context);
        }
        if (answer)
            co_return co_await answer(call, context);
        co_return PublishResult::ok(context.clock()(), QStringLiteral("remote-%1").arg(calls.size()));
    }
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(ConnectedAccount, SecretMap secrets, AdapterContext&) override
    {
        if (!onRefresh)
            co_return std::nullopt;
        co_return co_await onRefresh(secrets, false);
    }
    QCoro::Task<std::optional<SecretMap>> renewSignInNow(ConnectedAccount, SecretMap secrets, AdapterContext&) override
    {
        if (!onRefresh)
            co_return std::nullopt;
        co_return co_await onRefresh(secrets, true);
    }
    std::optional<HandoffPlan> buildHandoff(const PostVariant&, const ConnectedAccount&) const override
    {
        return handoffPlan;
    }
    /// Issues added to the contract's own checks.
    std::function<ValidationIssues(const PostVariant&)> onValidate;

    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        ValidationIssues issues = PlatformAdapter::validate(variant, account);
        if (onValidate)
            issues += onValidate(variant);
        return issues;
    }
    QCoro::Task<std::optional<HandoffPlan>> prepareHandoff(
        PostVariant variant, ConnectedAccount account, AdapterContext& context) override
    {
        if (!onPrepare)
            co_return co_await PlatformAdapter::prepareHandoff(std::move(variant), std::move(account), context);
        co_return co_await onPrepare(context);
    }
    bool resumesThreads() const override { return resumes; }
    RetrySafety safety = RetrySafety::none;
    RetrySafety retrySafety() const override { return safety; }
    /// What looking for a cut-off attempt answers; each look is counted.
    std::function<QCoro::Task<std::optional<PublishResult>>(const CreateAttempt&)> onFind;
    std::vector<CreateAttempt> looks;
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap keys, CreateAttempt attempt, AdapterContext& context) override
    {
        looks.push_back(attempt);
        if (!onFind)
            co_return co_await PlatformAdapter::findPublished(variant, account, keys, attempt, context);
        co_return co_await onFind(attempt);
    }
    bool rotatesRefreshTokensFor(const ConnectedAccount&) const override { return rotates; }
    bool renewsEarly(const ConnectedAccount&, const SecretMap&, const DateTime&) const override { return early; }
    QCoro::Task<void> cancelScheduled(
        PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override
    {
        if (!onCancelScheduled)
            co_return co_await PlatformAdapter::cancelScheduled(held, account, secrets, context);
        co_await onCancelScheduled(held);
    }

    /// A queued answer that is the given result.
    void then(PublishResult result)
    {
        answers.push_back([result](const Call&, AdapterContext&) -> QCoro::Task<PublishResult> { co_return result; });
    }
    /// A queued answer that throws the given error.
    void thenThrow(std::exception_ptr error)
    {
        answers.push_back([error](const Call&, AdapterContext&) -> QCoro::Task<PublishResult> {
            std::rethrow_exception(error);
            co_return PublishResult {};
        });
    }
};

/// Cloud sync as the renewal sees it: records each call, and renews through the engine's callback with the
/// keys it hands over (the stored ones unless the test sets others), whatever the due test says.
class ScriptedSync final : public RenewalSync {
public:
    struct Call {
        QString accountId;
        SecretMap storedKeys;
        /// What the due test answered for the keys handed over.
        bool due = false;
    };
    std::vector<Call> calls;
    std::optional<SecretMap> handOver;

    QCoro::Task<std::optional<SecretMap>> renew(
        ConnectedAccount account, SecretMap storedKeys, Renewal renewal, DueTest due) override
    {
        const SecretMap keys = handOver.value_or(storedKeys);
        calls.push_back(Call { account.id, storedKeys, due(keys) });
        co_return co_await renewal(keys);
    }
};

/// Answers each launch as the test says (deferred by default), recording the plans shown.
class ScriptedLauncher final : public HandoffLauncher {
public:
    std::vector<HandoffPlan> shown;
    /// The account of each plan shown, in the same order.
    QStringList shownAccounts;
    std::deque<HandoffResult> answers;

    QCoro::Task<HandoffResult> launch(HandoffPlan plan, ConnectedAccount account, Post, PostVariant) override
    {
        shown.push_back(plan);
        shownAccounts.push_back(account.id);
        if (answers.empty())
            co_return HandoffResult { HandoffOutcome::deferred, std::nullopt };
        const HandoffResult next = answers.front();
        answers.pop_front();
        co_return next;
    }
};

/// A hand-off plan of one step.
inline HandoffPlan plainPlan(const QString& network)
{
    HandoffPlan plan;
    plan.platformId = network;
    plan.instructions = QStringLiteral("1. Open ") + network;
    return plan;
}

inline PublishError makeError(PublishErrorKind kind, QString message, bool retryable = false)
{
    return PublishError::of(kind, std::move(message), retryable);
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
    {
        // Renewal retries and the like end at once; the heartbeat (60 s) and back-off waits do not.
        time.endWaitsUpTo(std::chrono::seconds(10));
    }

    void TearDown() override
    {
        time.flush();
        drainEvents();
    }

    /// The engine over everything above, made anew for each use.
    std::shared_ptr<PublishEngine> service() { return std::make_shared<PublishEngine>(setup()); }
    std::shared_ptr<PublishEngine> engine() { return std::make_shared<PublishEngine>(setup()); }

    PublishServiceSetup setup()
    {
        PublishServiceSetup s;
        s.registry = registry();
        s.accounts = accounts;
        s.posts = posts;
        s.secrets = keychain ? keychain : secrets;
        s.quota = quota;
        s.http = nullptr;
        s.mediaHost = [] { return MediaHostPtr(); };
        s.browserFills = [] { return false; };
        s.handoffLauncher = launcher;
        s.resolver = std::make_shared<VariantResolver>(ResolverOptions {});
        s.options = options;
        s.sync = sync;
        s.journal = journal;
        s.signInNoter
            = [this](ConnectedAccount account, AdapterContextPtr, bool refused, bool succeeded) -> QCoro::Task<void> {
            signInNotes.push_back({ account.id, refused, succeeded });
            co_return;
        };
        s.publishingOrder = [this] { return publishingOrder; };
        s.readMedia = [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArray("bytes"); };
        s.clock = time.clock();
        s.logger = Logger(QStringLiteral("publish"), [this](const LogRecord& r) { logs.push_back(r); });
        s.delay = time.delay();
        return s;
    }

    std::shared_ptr<AdapterRegistry> registry()
    {
        QList<std::shared_ptr<PlatformAdapter>> list;
        for (const auto& a : adapters)
            list.push_back(a);
        return std::make_shared<AdapterRegistry>(list);
    }

    std::shared_ptr<ScriptedAdapter> addAdapter(QString id, QString name)
    {
        auto adapter = std::make_shared<ScriptedAdapter>(std::move(id), std::move(name));
        adapters.push_back(adapter);
        return adapter;
    }

    ConnectedAccount addAccount(QString id, QString network, PlatformTier tier = PlatformTier::openApi,
        SecretMap keys = { { QStringLiteral("access_token"), QStringLiteral("token") } })
    {
        ConnectedAccount a;
        a.id = id;
        a.platformId = std::move(network);
        a.tier = tier;
        a.displayName = QStringLiteral("Account ") + id;
        a.createdAt = DateTime::utc(2026, 1, 1).add(std::chrono::seconds(accountCount++));
        waitForTask(accounts->upsert(a));
        if (!keys.isEmpty())
            waitForTask(secrets->write(id, keys));
        return a;
    }

    /// A saved post with one pending target per account id.
    Post addPost(QString id, QStringList accountIds, QString text = QStringLiteral("Hello world"))
    {
        Post post;
        post.id = std::move(id);
        post.text = std::move(text);
        post.createdAt = time.now();
        post.updatedAt = time.now();
        for (const QString& accountId : accountIds) {
            PostTarget target;
            target.accountId = accountId;
            post.targets.push_back(target);
        }
        waitForTask(posts->upsert(std::make_shared<const Post>(post)));
        return post;
    }

    Post stored(const QString& postId)
    {
        const PostPtr p = waitForTask(posts->get(postId));
        if (!p)
            throw std::runtime_error("no such post");
        return *p;
    }

    /// Runs a task on virtual time: every wait it starts ends when the clock gets there.
    template<typename T> T run(QCoro::Task<T>&& task) { return time.run(std::move(task)); }

    QStringList messages(LogLevel level) const
    {
        QStringList out;
        for (const auto& r : logs)
            if (r.level == level)
                out << r.message;
        return out;
    }

    struct SignInNote {
        QString accountId;
        bool refused;
        bool succeeded;
    };

    VirtualTime time { DateTime::utc(2026, 12, 17, 10) };
    std::vector<std::shared_ptr<ScriptedAdapter>> adapters;
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemoryPostRepository> posts = std::make_shared<InMemoryPostRepository>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    /// The store the engine reads keys through, when a test puts one over `secrets`.
    std::shared_ptr<SecretStore> keychain;
    std::shared_ptr<QuotaTracker> quota
        = std::make_shared<QuotaTracker>(std::make_shared<InMemoryQuotaRepository>(), time.clock());
    std::shared_ptr<ScriptedLauncher> launcher = std::make_shared<ScriptedLauncher>();
    std::shared_ptr<RenewalSync> sync;
    std::shared_ptr<PublishJournal> journal = PublishJournal::inMemory(time.clock());
    PublishOptions options;
    QStringList publishingOrder;
    std::vector<SignInNote> signInNotes;
    std::vector<LogRecord> logs;
    int accountCount = 0;
};

} // namespace pelmora::testing
