#include "engine_fixture.h"

#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "util/cancellation.h"
#include "util/completion.h"

#include <QSet>

#include <chrono>
#include <stdexcept>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedAdapter;
using testing::ScriptedSync;

std::exception_ptr tokenEndpointAnswer(int status, QByteArray body = R"({"error":"server_error"})")
{
    PelmoraResponse response;
    response.statusCode = status;
    response.uri = QUrl(u"https://mastodon.example/oauth/token"_s);
    response.bodyBytes = std::move(body);
    return std::make_exception_ptr(HttpFailure(response));
}

PublishError renewalTestError(PublishErrorKind kind, QString message, bool retryable = false)
{
    return testing::makeError(kind, std::move(message), retryable);
}

class SignInRenewalTest : public testing::EngineTest {
protected:
    SignInRenewalTest()
    {
        adapter = addAdapter(u"mastodon"_s, u"Mastodon"_s);
        account = addAccount(u"a1"_s, u"mastodon"_s, PlatformTier::openApi, keysEnding(-1h, u"r0"_s));
    }

    /// Keys whose access token ends `in` from now.
    SecretMap keysEnding(std::chrono::seconds in, QString refresh = u"r0"_s, QString access = u"old"_s)
    {
        return SecretMap{{u"access_token"_s, access},
                         {u"refresh_token"_s, refresh},
                         {u"expires_at"_s, time.now().add(in).toTimestamp()}};
    }
    SecretMap storedKeys(const QString& id = u"a1"_s) { return testing::waitForTask(secrets->read(id)).value_or(SecretMap{}); }
    void store(const SecretMap& keys, const QString& id = u"a1"_s) { testing::waitForTask(secrets->write(id, keys)); }
    bool ended(const SecretMap& keys) const
    {
        const auto tokens = OAuthTokens::fromSecrets(keys);
        return tokens && tokens->isExpired(time.now());
    }

    FreshKeys fresh(bool now = false)
    {
        const auto e = engine();
        return run(e->freshSecrets(account, adapter, e->context(e->logger()), true, now));
    }

    void restart()
    {
        store(keysEnding(-1h));
        time.clearWaits();
        logs.clear();
    }

    std::shared_ptr<ScriptedAdapter> adapter;
    ConnectedAccount account;
};

// The token endpoint's answers: passing failures are tried again after 2 s and 6 s, refusals and rate limits
// are not, and only a renewal that came through is stored.
TEST_F(SignInRenewalTest, TokenEndpointAnswers)
{
    const QString place = u"mastodon.example/oauth/token"_s;
    struct Row {
        const char* name;
        std::vector<int> answers;
        std::size_t passes;
        std::vector<std::chrono::milliseconds> waits;
        std::optional<PublishError> error;
        std::optional<int> status;
    };
    const std::vector<Row> rows{
        {"passing twice, then renewed", {503, 503, 200}, 3, {2s, 6s}, std::nullopt, std::nullopt},
        {"refused", {401}, 1, {},
         renewalTestError(PublishErrorKind::auth, u"Could not renew the Mastodon sign-in (HTTP 401); reconnect the account"_s),
         401},
        {"bad request", {400}, 1, {},
         renewalTestError(PublishErrorKind::auth, u"Could not renew the Mastodon sign-in (HTTP 400); reconnect the account"_s),
         400},
        {"rate limited", {429}, 1, {},
         renewalTestError(PublishErrorKind::quota, u"Mastodon sign-in renewal: rate limited by "_s + place, true), 429},
        {"server broken every time", {500, 500, 500}, 3, {2s, 6s},
         renewalTestError(PublishErrorKind::network, u"Mastodon sign-in renewal: HTTP 500 from "_s + place, true), 500},
        {"request time-out, made passing", {408, 408, 408}, 3, {2s, 6s},
         renewalTestError(PublishErrorKind::network,
                          u"Mastodon could not renew the sign-in right now (Mastodon sign-in renewal: HTTP 408 from "_s
                              + place + u"); will retry"_s,
                          true),
         408},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        const SecretMap before = storedKeys();
        std::size_t passes = 0;
        adapter->onRefresh = [&](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
            const int status = row.answers.at(passes++);
            if (status != 200)
                std::rethrow_exception(tokenEndpointAnswer(status));
            co_return keysEnding(1h, u"r1"_s, u"new"_s);
        };

        const FreshKeys keys = fresh();

        EXPECT_EQ(passes, row.passes);
        EXPECT_EQ(time.waits(), row.waits);
        if (!row.error) {
            ASSERT_FALSE(keys.error) << keys.error->toString().toStdString();
            ASSERT_TRUE(keys.keys);
            EXPECT_EQ(keys.keys->value(u"access_token"_s), u"new"_s);
            EXPECT_EQ(keys.keys->value(u"last_renewed_at"_s), time.now().toTimestamp());
            EXPECT_EQ(storedKeys(), *keys.keys);
            EXPECT_TRUE(messages(LogLevel::info).contains(u"Renewing the Mastodon sign-in failed (network); trying again in 6s"_s));
            continue;
        }
        EXPECT_FALSE(keys.keys);
        ASSERT_TRUE(keys.error);
        EXPECT_EQ(keys.error->kind, row.error->kind);
        EXPECT_EQ(keys.error->message, row.error->message);
        EXPECT_EQ(keys.error->retryable, row.error->retryable);
        EXPECT_EQ(keys.error->statusCode, row.status);
        EXPECT_EQ(storedKeys(), before);
    }
}

// A refusal keeps the endpoint's answer as its raw text, without the credentials it may echo.
TEST_F(SignInRenewalTest, RefusalKeepsTheAnswerWithoutCredentials)
{
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        std::rethrow_exception(tokenEndpointAnswer(400, R"({"error":"invalid_grant","refresh_token":"r0-secret-value"})"));
        co_return std::nullopt;
    };
    const FreshKeys keys = fresh();
    ASSERT_TRUE(keys.error);
    ASSERT_TRUE(keys.error->raw);
    EXPECT_TRUE(keys.error->raw->contains(u"invalid_grant"_s));
    EXPECT_FALSE(keys.error->raw->contains(u"r0-secret-value"_s)) << keys.error->raw->toStdString();
}

// What else a renewal may throw.
TEST_F(SignInRenewalTest, OtherFailures)
{
    struct Row {
        const char* name;
        std::function<std::exception_ptr()> thrown;
        PublishErrorKind kind;
        bool retryable;
        QString message; // a prefix for the transport error, whose end is the transport's sentence
        std::size_t passes;
    };
    const PublishError down = renewalTestError(PublishErrorKind::platform, u"Mastodon is down for maintenance"_s);
    const PublishError slow = renewalTestError(PublishErrorKind::network, u"Mastodon did not answer"_s, true);
    const PublishError revoked = renewalTestError(PublishErrorKind::auth, u"The token was revoked"_s);
    const std::vector<Row> rows{
        {"sign-in not finished", [] { return std::make_exception_ptr(AuthCancelled(u"Sign-in was cancelled"_s)); },
         PublishErrorKind::cancelled, false, u"Sign-in cancelled"_s, 1},
        {"run cancelled", [] { return std::make_exception_ptr(OperationCancelledException()); },
         PublishErrorKind::cancelled, false, u"Cancelled before it was posted"_s, 1},
        {"no connection",
         [] {
             return std::make_exception_ptr(ConnectionFailed(u"Could not connect to mastodon.example"_s,
                                                             QUrl(u"https://mastodon.example/oauth/token"_s),
                                                             u"Connection refused"_s, true));
         },
         PublishErrorKind::network, true, u"Could not reach Mastodon to renew the sign-in: "_s, 3},
        {"something unforeseen", [] { return std::make_exception_ptr(std::runtime_error("boom")); },
         PublishErrorKind::network, true, u"Could not renew the Mastodon sign-in (runtime_error); will retry"_s, 3},
        {"adapter error", [down] { return std::make_exception_ptr(AdapterException(down)); }, down.kind, false,
         down.message, 1},
        {"passing adapter error", [slow] { return std::make_exception_ptr(AdapterException(slow)); }, slow.kind, true,
         slow.message, 3},
        {"adapter refusal", [revoked] { return std::make_exception_ptr(AdapterException(revoked)); }, revoked.kind,
         false, revoked.message, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        std::size_t passes = 0;
        adapter->onRefresh = [&](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
            ++passes;
            std::rethrow_exception(row.thrown());
            co_return std::nullopt;
        };

        const FreshKeys keys = fresh();

        EXPECT_EQ(passes, row.passes);
        EXPECT_FALSE(keys.keys);
        ASSERT_TRUE(keys.error);
        EXPECT_EQ(keys.error->kind, row.kind);
        EXPECT_EQ(keys.error->retryable, row.retryable);
        EXPECT_TRUE(keys.error->message.startsWith(row.message)) << keys.error->message.toStdString();
    }
}

// A bug in an adapter is not a failed renewal.
TEST_F(SignInRenewalTest, ProgrammingErrorsPropagate)
{
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        throw std::logic_error("no such key");
        co_return std::nullopt;
    };
    EXPECT_THROW(fresh(), std::logic_error);
}

TEST_F(SignInRenewalTest, NothingToRenewGivesTheStoredKeys)
{
    const SecretMap before = storedKeys();
    const FreshKeys keys = fresh();
    EXPECT_FALSE(keys.error);
    EXPECT_EQ(keys.keys, before);

    const SignInRenewalOutcome outcome = run(service()->renewSignIn(u"a1"_s));
    EXPECT_FALSE(outcome.renewed);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(storedKeys(), before);
}

// Where the refresh token changes at every renewal, a renewal that may have reached the network is never
// made again here; with sync configured it goes through sync, so that one device renews for all.
TEST_F(SignInRenewalTest, RotatingRefreshTokensAreRenewedOnceAndThroughSync)
{
    struct Row {
        const char* name;
        bool sync;
        bool rotates;
        std::size_t syncCalls;
        std::size_t passes;
    };
    const std::vector<Row> rows{
        {"rotating, sync configured", true, true, 1, 1},
        {"rotating, no sync", false, true, 0, 1},
        {"not rotating, sync configured", true, false, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        const auto scripted = std::make_shared<ScriptedSync>();
        sync = row.sync ? scripted : nullptr;
        adapter->rotates = row.rotates;
        std::size_t passes = 0;
        adapter->onRefresh = [&](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
            ++passes;
            std::rethrow_exception(tokenEndpointAnswer(503));
            co_return std::nullopt;
        };

        const FreshKeys keys = fresh();

        EXPECT_EQ(scripted->calls.size(), row.syncCalls);
        EXPECT_EQ(passes, row.passes);
        EXPECT_EQ(time.waits().size(), row.passes - 1);
        ASSERT_TRUE(keys.error);
        EXPECT_EQ(keys.error->kind, PublishErrorKind::network);
        EXPECT_TRUE(keys.error->retryable);
    }
}

TEST_F(SignInRenewalTest, SyncHandsOverTheKeysToRenew)
{
    const auto scripted = std::make_shared<ScriptedSync>();
    scripted->handOver = keysEnding(-10min, u"r-from-sync"_s, u"from-sync"_s);
    sync = scripted;
    adapter->rotates = true;
    std::vector<std::pair<SecretMap, bool>> renewals;
    adapter->onRefresh = [&](const SecretMap& keys, bool forced) -> QCoro::Task<std::optional<SecretMap>> {
        renewals.emplace_back(keys, forced);
        co_return keysEnding(1h, u"r2"_s, u"renewed"_s);
    };

    const SignInRenewalOutcome outcome = run(service()->renewSignIn(u"a1"_s));

    EXPECT_TRUE(outcome.renewed);
    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(scripted->calls.size(), 1u);
    EXPECT_EQ(scripted->calls[0].storedKeys, keysEnding(-1h));
    EXPECT_TRUE(scripted->calls[0].due); // asked for now
    ASSERT_EQ(renewals.size(), 1u);
    EXPECT_EQ(renewals[0].first, *scripted->handOver);
    EXPECT_TRUE(renewals[0].second);
    EXPECT_EQ(storedKeys().value(u"access_token"_s), u"renewed"_s);

    // Not asked for now: the adapter's early-renewal judgement is the due test.
    for (const bool early : {false, true}) {
        adapter->early = early;
        scripted->calls.clear();
        fresh();
        ASSERT_EQ(scripted->calls.size(), 1u);
        EXPECT_EQ(scripted->calls[0].due, early);
    }
}

// Keys stored by another renewal while this one ran win; ones that have already ended are renewed once more.
TEST_F(SignInRenewalTest, KeysReplacedMeanwhile)
{
    struct Row {
        const char* name;
        /// What the other device stores during each renewal of this one, by pass.
        std::vector<std::chrono::seconds> otherEnds;
        std::size_t renewals;
        QString used;
    };
    const std::vector<Row> rows{
        {"still valid", {1h}, 1, u"other-1"_s},
        {"already ended", {-1h}, 2, u"mine-2"_s},
        {"ended again during the fresh start", {-1h, -1h}, 2, u"other-2"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        std::vector<SecretMap> seen;
        adapter->onRefresh = [&](const SecretMap& keys, bool) -> QCoro::Task<std::optional<SecretMap>> {
            seen.push_back(keys);
            const QString n = QString::number(seen.size());
            if (seen.size() <= row.otherEnds.size()) {
                const QString id = u"a1"_s;
                const SecretMap others = keysEnding(row.otherEnds[seen.size() - 1], u"ro"_s + n, u"other-"_s + n);
                co_await secrets->write(id, others);
            }
            co_return keysEnding(1h, u"rm"_s + n, u"mine-"_s + n);
        };

        const FreshKeys keys = fresh();

        ASSERT_FALSE(keys.error);
        ASSERT_TRUE(keys.keys);
        EXPECT_EQ(seen.size(), row.renewals);
        if (seen.size() == 2) {
            EXPECT_EQ(seen[1].value(u"access_token"_s), u"other-1"_s); // the fresh start renews the other's keys
        }
        EXPECT_EQ(keys.keys->value(u"access_token"_s), row.used);
        EXPECT_EQ(storedKeys(), *keys.keys);
    }
}

// A refused early renewal leaves the unexpired keys in use where the network says early renewals may be
// refused; elsewhere the refusal stands.
TEST_F(SignInRenewalTest, RefusedEarlyRenewal)
{
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "renews early" : "does not renew early");
        logs.clear();
        const SecretMap unexpired = keysEnding(1h);
        store(unexpired);
        adapter->early = early;
        adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
            throw AdapterException(renewalTestError(PublishErrorKind::auth, u"invalid_grant"_s));
            co_return std::nullopt;
        };

        const FreshKeys keys = fresh();

        const QString warning = u"The Mastodon early renewal was refused; posting on the token that has not ended"_s;
        if (early) {
            EXPECT_FALSE(keys.error);
            EXPECT_EQ(keys.keys, unexpired);
            EXPECT_TRUE(messages(LogLevel::warn).contains(warning));
        } else {
            EXPECT_FALSE(keys.keys);
            ASSERT_TRUE(keys.error);
            EXPECT_EQ(keys.error->kind, PublishErrorKind::auth);
            EXPECT_FALSE(messages(LogLevel::warn).contains(warning));
        }
        EXPECT_EQ(storedKeys(), unexpired);
    }
}

TEST_F(SignInRenewalTest, RenewSignIn)
{
    // No account, or no adapter for its network: nothing renewed, no error.
    addAccount(u"gone-network"_s, u"nowhere"_s);
    for (const QString& id : {u"removed"_s, u"gone-network"_s}) {
        const SignInRenewalOutcome outcome = run(service()->renewSignIn(id));
        EXPECT_FALSE(outcome.renewed) << id.toStdString();
        EXPECT_FALSE(outcome.error) << id.toStdString();
    }

    // Renewed on request, whatever the keys' end says.
    store(keysEnding(1h));
    std::vector<bool> forced;
    adapter->onRefresh = [&](const SecretMap&, bool now) -> QCoro::Task<std::optional<SecretMap>> {
        forced.push_back(now);
        co_return keysEnding(2h, u"r1"_s, u"new"_s);
    };
    SignInRenewalOutcome outcome = run(service()->renewSignIn(u"a1"_s));
    EXPECT_TRUE(outcome.renewed);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(forced, std::vector<bool>{true});
    EXPECT_EQ(storedKeys().value(u"access_token"_s), u"new"_s);

    // A renewal that gives back the very keys stored (stamped at this same moment) renewed nothing.
    adapter->onRefresh = [&](const SecretMap& keys, bool) -> QCoro::Task<std::optional<SecretMap>> { co_return keys; };
    outcome = run(service()->renewSignIn(u"a1"_s));
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.renewed);

    // Refused.
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        std::rethrow_exception(tokenEndpointAnswer(401));
        co_return std::nullopt;
    };
    outcome = run(service()->renewSignIn(u"a1"_s));
    EXPECT_FALSE(outcome.renewed);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, PublishErrorKind::auth);
    EXPECT_EQ(outcome.error->statusCode, 401);
}

TEST_F(SignInRenewalTest, RefusedRenewalIsNotedAsARefusedSignIn)
{
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        std::rethrow_exception(tokenEndpointAnswer(401));
        co_return std::nullopt;
    };
    run(service()->renewSignIn(u"a1"_s));
    ASSERT_EQ(signInNotes.size(), 1u);
    EXPECT_EQ(signInNotes[0].accountId, u"a1"_s);
    EXPECT_TRUE(signInNotes[0].refused);
    EXPECT_FALSE(signInNotes[0].succeeded);

    // A passing failure says nothing about the sign-in.
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        std::rethrow_exception(tokenEndpointAnswer(503));
        co_return std::nullopt;
    };
    run(service()->renewSignIn(u"a1"_s));
    EXPECT_EQ(signInNotes.size(), 1u);
}

// Engines are built per use, and the background task may run beside the application: renewals of one
// account still run one at a time in the process, and one that waited starts from the keys the one before
// it stored, so that a refresh token that rotates is never spent twice.
TEST_F(SignInRenewalTest, OneRenewalOfAnAccountAtATimeAcrossEngines)
{
    const ConnectedAccount second = addAccount(u"a2"_s, u"mastodon"_s, PlatformTier::openApi, keysEnding(-1h, u"s0"_s));
    struct Row {
        const char* name;
        bool forced;
        bool otherAccount;
        int renewals;
        int atOnce;
        QString first;
        QString other;
    };
    const std::vector<Row> rows{
        {"two runs renew one account", false, false, 1, 1, u"a-t1"_s, u"a-t1"_s},
        {"two renewals on request of one account", true, false, 2, 1, u"a-t1"_s, u"a-t2"_s},
        {"two accounts", false, true, 2, 2, u"a-t1"_s, u"a-t2"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store(keysEnding(-1h, u"r0"_s));
        store(keysEnding(-1h, u"s0"_s), u"a2"_s);
        // The network's side: each refresh token works once and is replaced by the next.
        QSet<QString> valid{u"r0"_s, u"s0"_s};
        int renewals = 0, spent = 0, inFlight = 0, atOnce = 0;
        const auto answer = std::make_shared<Completion>();
        adapter->onRefresh = [&](const SecretMap& keys, bool forced) -> QCoro::Task<std::optional<SecretMap>> {
            if (!forced && !ended(keys))
                co_return std::nullopt;
            atOnce = std::max(atOnce, ++inFlight);
            co_await answer->wait(); // the token request is on its way
            --inFlight;
            const QString token = keys.value(u"refresh_token"_s);
            if (!valid.remove(token)) {
                ++spent;
                std::rethrow_exception(tokenEndpointAnswer(400, R"({"error":"invalid_grant"})"));
            }
            const QString next = u"t"_s + QString::number(++renewals);
            valid.insert(next);
            co_return keysEnding(1h, next, u"a-"_s + next);
        };

        auto both = [&]() -> QCoro::Task<std::pair<FreshKeys, FreshKeys>> {
            const auto app = engine();
            const auto background = engine();
            auto first = app->freshSecrets(account, adapter, app->context(app->logger()), true, row.forced);
            auto other = background->freshSecrets(row.otherAccount ? second : account, adapter,
                                                  background->context(background->logger()), true, row.forced);
            co_await testing::nextLoopTurn();
            answer->complete();
            FreshKeys a = co_await std::move(first);
            FreshKeys b = co_await std::move(other);
            co_return std::pair{std::move(a), std::move(b)};
        };
        const auto [a, b] = run(both());

        EXPECT_EQ(spent, 0);
        EXPECT_EQ(renewals, row.renewals);
        EXPECT_EQ(atOnce, row.atOnce);
        ASSERT_FALSE(a.error);
        ASSERT_FALSE(b.error);
        ASSERT_TRUE(a.keys && b.keys);
        EXPECT_EQ(a.keys->value(u"access_token"_s), row.first);
        EXPECT_EQ(b.keys->value(u"access_token"_s), row.other);
        EXPECT_EQ(storedKeys(row.otherAccount ? u"a2"_s : u"a1"_s), *b.keys);
        if (row.otherAccount) {
            EXPECT_EQ(storedKeys(u"a1"_s), *a.keys);
        }
        EXPECT_FALSE(ended(*b.keys));
    }
}

} // namespace
} // namespace pelmora
