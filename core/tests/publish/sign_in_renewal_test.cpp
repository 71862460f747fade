/*
 * Drives sign-in renewals through the engine against a scripted adapter and checks the result, the
 * stored keys, the waits and the log. A test sets `onRefresh` to play the network's side, then
 * starts a renewal either with `fresh()`, which calls the engine's `freshSecrets`, or with the
 * service's `renewSignIn`. The account starts on keys that ended an hour ago, so a renewal is due
 * unless a test stores other keys. Clock, store, waits and logs are shared by the rows of a table
 * test, so such a test puts back what it depends on before each row.
 */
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

using namespace std::chrono_literals;
using testing::ScriptedAdapter;
using testing::ScriptedSync;

// Packs an answer of the token endpoint into an exception pointer that a scripted renewal can
// rethrow. The default body is the same for whatever status is asked for, so in the tables that
// use it the status alone decides between a refusal, a rate limit and a passing failure. The
// address counts too: its host and path turn up in the expected messages.
std::exception_ptr tokenEndpointAnswer(int status, QByteArray body = R"({"error":"server_error"})")
{
    PelmoraResponse response;
    response.statusCode = status;
    response.uri = QUrl(QStringLiteral("https://mastodon.example/oauth/token"));
    response.bodyBytes = std::move(body);
    return std::make_exception_ptr(HttpFailure(response));
}

PublishError renewalTestError(PublishErrorKind kind, QString message, bool retryable = false)
{
    return testing::makeError(kind, std::move(message), retryable);
}

// One Mastodon account, `a1`, with an ended access token and the refresh token `r0`. The
// constructor body can already use the clock and the store, because they belong to the base class
// and are built before it runs.
class SignInRenewalTest : public testing::EngineTest {
protected:
    SignInRenewalTest()
    {
        adapter = addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
        account = addAccount(QStringLiteral("a1"), QStringLiteral("mastodon"), PlatformTier::openApi,
            keysEnding(-1h, QStringLiteral("r0")));
    }

    /// Keys whose access token ends `in` from now.
    SecretMap keysEnding(
        std::chrono::seconds in, QString refresh = QStringLiteral("r0"), QString access = QStringLiteral("old"))
    {
        // The end is stored as a timestamp counted from the test clock, so a negative `in` gives
        // keys that have already ended. While the clock stands still, two calls with the same
        // arguments give equal maps, and tests rely on that when they compare a stored set with a
        // newly built one.
        return SecretMap { { QStringLiteral("access_token"), access }, { QStringLiteral("refresh_token"), refresh },
            { QStringLiteral("expires_at"), time.now().add(in).toTimestamp() } };
    }
    SecretMap storedKeys(const QString& id = QStringLiteral("a1"))
    {
        // An account without stored keys reads as an empty map, so a comparison fails with a
        // readable difference instead of reading an empty optional.
        return testing::waitForTask(secrets->read(id)).value_or(SecretMap {});
    }
    void store(const SecretMap& keys, const QString& id = QStringLiteral("a1"))
    {
        testing::waitForTask(secrets->write(id, keys));
    }
    // Judges keys by their own end against the test clock. Keys from which no tokens can be read
    // count as not ended.
    bool ended(const SecretMap& keys) const
    {
        const auto tokens = OAuthTokens::fromSecrets(keys);
        return tokens && tokens->isExpired(time.now());
    }

    // Asks a newly built engine for usable keys; `now` forces a renewal whatever the end of the
    // keys says. The engine is held in a local variable because the task runs on it and must not
    // outlive it.
    FreshKeys fresh(bool now = false)
    {
        const auto e = engine();
        return run(e->freshSecrets(account, adapter, e->context(e->logger()), true, now));
    }

    // Puts back the ended keys and empties the recorded waits and log lines, so that a row is
    // judged by what it did itself. The clock and the adapter's switches, such as `rotates` and
    // `early`, stay as they are; a test that changes those sets them itself.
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
    // The place as messages name it: host and path of the address, without the scheme.
    const QString place = QStringLiteral("mastodon.example/oauth/token");
    // `answers` holds the status for each pass in turn, `passes` and `waits` what the engine
    // should make of them. An empty `error` means that the renewal is expected to come through.
    struct Row {
        const char* name;
        std::vector<int> answers;
        std::size_t passes;
        std::vector<std::chrono::milliseconds> waits;
        std::optional<PublishError> error;
        std::optional<int> status;
    };
    // Two waits fit between three passes, so 503, 503, 200 waits 2 s after the first failure, 6 s
    // after the second, and then succeeds; with 500 three times the third failure is final and
    // nothing more is waited for. The 429 row is retryable yet gets a single pass: there the flag
    // tells the caller that a later try may work, not that the engine should try again at once.
    const std::vector<Row> rows {
        { "passing twice, then renewed", { 503, 503, 200 }, 3, { 2s, 6s }, std::nullopt, std::nullopt },
        { "refused", { 401 }, 1, {},
            renewalTestError(PublishErrorKind::auth,
                QStringLiteral("Could not renew the Mastodon sign-in (HTTP 401); reconnect the account")),
            401 },
        { "bad request", { 400 }, 1, {},
            renewalTestError(PublishErrorKind::auth,
                QStringLiteral("Could not renew the Mastodon sign-in (HTTP 400); reconnect the account")),
            400 },
        { "rate limited", { 429 }, 1, {},
            renewalTestError(
                PublishErrorKind::quota, QStringLiteral("Mastodon sign-in renewal: rate limited by ") + place, true),
            429 },
        { "server broken every time", { 500, 500, 500 }, 3, { 2s, 6s },
            renewalTestError(
                PublishErrorKind::network, QStringLiteral("Mastodon sign-in renewal: HTTP 500 from ") + place, true),
            500 },
        { "request time-out, made passing", { 408, 408, 408 }, 3, { 2s, 6s },
            renewalTestError(PublishErrorKind::network,
                QStringLiteral(
                    "Mastodon could not renew the sign-in right now (Mastodon sign-in renewal: HTTP 408 from ")
                    + place + QStringLiteral("); will retry"),
                true),
            408 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        // Taken before the renewal, to show below that a failed one leaves the store exactly as it
        // was.
        const SecretMap before = storedKeys();
        std::size_t passes = 0;
        adapter->onRefresh = [&](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
            // `at` throws std::out_of_range when the engine makes a pass more than the row lists.
            // That is a std::logic_error, which comes through a renewal unchanged, as
            // ProgrammingErrorsPropagate checks, so a surplus pass ends the test instead of
            // looking like one more failed renewal.
            const int status = row.answers.at(passes++);
            if (status != 200)
                std::rethrow_exception(tokenEndpointAnswer(status));
            co_return keysEnding(1h, QStringLiteral("r1"), QStringLiteral("new"));
        };

        const FreshKeys keys = fresh();

        EXPECT_EQ(passes, row.passes);
        // Compares the lengths as well as the number of waits: 6 s before 2 s, or a wait after the
        // last pass, would fail here.
        EXPECT_EQ(time.waits(), row.waits);
        if (!row.error) {
            ASSERT_FALSE(keys.error) << keys.error->toString().toStdString();
            ASSERT_TRUE(keys.keys);
            EXPECT_EQ(keys.keys->value(QStringLiteral("access_token")), QStringLiteral("new"));
            // The adapter's keys carry no `last_renewed_at`; it is added on the way back, from the
            // test clock. The comparison with the store below therefore also shows that the
            // stamped set is the one that was stored.
            EXPECT_EQ(keys.keys->value(QStringLiteral("last_renewed_at")), time.now().toTimestamp());
            EXPECT_EQ(storedKeys(), *keys.keys);
            // This is the line for the second failure: the 503 has become an error of the kind
            // `network`, and 6 s is the wait that follows it.
            EXPECT_TRUE(
                messages(LogLevel::info)
                    .contains(QStringLiteral("Renewing the Mastodon sign-in failed (network); trying again in 6s")));
            continue;
        }
        EXPECT_FALSE(keys.keys);
        ASSERT_TRUE(keys.error);
        EXPECT_EQ(keys.error->kind, row.error->kind);
        EXPECT_EQ(keys.error->message, row.error->message);
        EXPECT_EQ(keys.error->retryable, row.error->retryable);
        // The status travels with the error even where the message does not lead with it, as in
        // the 408 row, and the success rows never get here.
        EXPECT_EQ(keys.error->statusCode, row.status);
        EXPECT_EQ(storedKeys(), before);
    }
}

// A refusal keeps the endpoint's answer as its raw text, without the credentials it may echo.
TEST_F(SignInRenewalTest, RefusalKeepsTheAnswerWithoutCredentials)
{
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        std::rethrow_exception(
            tokenEndpointAnswer(400, R"({"error":"invalid_grant","refresh_token":"r0-secret-value"})"));
        // This line is not reached, but without it the lambda would be no coroutine: the exception
        // would leave the call itself instead of being kept in the task and coming out where the
        // task is awaited. The other scripted renewals that do nothing but throw end in the same
        // way.
        co_return std::nullopt;
    };
    const FreshKeys keys = fresh();
    ASSERT_TRUE(keys.error);
    ASSERT_TRUE(keys.error->raw);
    // The two checks need each other. Dropping the whole answer would satisfy the second alone,
    // and keeping it untouched would satisfy the first alone.
    EXPECT_TRUE(keys.error->raw->contains(QStringLiteral("invalid_grant")));
    EXPECT_FALSE(keys.error->raw->contains(QStringLiteral("r0-secret-value"))) << keys.error->raw->toStdString();
}

// What else a renewal may throw.
TEST_F(SignInRenewalTest, OtherFailures)
{
    // `thrown` is a function, so the exception is built anew on each pass. `passes` goes with
    // `retryable` in this table: 3 where the failure may pass, 1 where it is final.
    struct Row {
        const char* name;
        std::function<std::exception_ptr()> thrown;
        PublishErrorKind kind;
        bool retryable;
        QString message; // a prefix for the transport error, whose end is the transport's sentence
        std::size_t passes;
    };
    const PublishError down
        = renewalTestError(PublishErrorKind::platform, QStringLiteral("Mastodon is down for maintenance"));
    const PublishError slow
        = renewalTestError(PublishErrorKind::network, QStringLiteral("Mastodon did not answer"), true);
    const PublishError revoked = renewalTestError(PublishErrorKind::auth, QStringLiteral("The token was revoked"));
    // An error that the adapter worded itself keeps its kind, message and retryable flag. The
    // unforeseen std::runtime_error is treated as a passing failure, and its message gives the
    // type, `runtime_error`, but not the text `boom`.
    const std::vector<Row> rows {
        { "sign-in not finished",
            [] { return std::make_exception_ptr(AuthCancelled(QStringLiteral("Sign-in was cancelled"))); },
            PublishErrorKind::cancelled, false, QStringLiteral("Sign-in cancelled"), 1 },
        { "run cancelled", [] { return std::make_exception_ptr(OperationCancelledException()); },
            PublishErrorKind::cancelled, false, QStringLiteral("Cancelled before it was posted"), 1 },
        { "no connection",
            [] {
                return std::make_exception_ptr(ConnectionFailed(QStringLiteral("Could not connect to mastodon.example"),
                    QUrl(QStringLiteral("https://mastodon.example/oauth/token")), QStringLiteral("Connection refused"),
                    true));
            },
            PublishErrorKind::network, true, QStringLiteral("Could not reach Mastodon to renew the sign-in: "), 3 },
        { "something unforeseen", [] { return std::make_exception_ptr(std::runtime_error("boom")); },
            PublishErrorKind::network, true,
            QStringLiteral("Could not renew the Mastodon sign-in (runtime_error); will retry"), 3 },
        { "adapter error", [down] { return std::make_exception_ptr(AdapterException(down)); }, down.kind, false,
            down.message, 1 },
        { "passing adapter error", [slow] { return std::make_exception_ptr(AdapterException(slow)); }, slow.kind, true,
            slow.message, 3 },
        { "adapter refusal", [revoked] { return std::make_exception_ptr(AdapterException(revoked)); }, revoked.kind,
            false, revoked.message, 1 },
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
    // The counterpart to the std::runtime_error above: a std::logic_error is neither tried again
    // nor turned into `keys.error`, but leaves `fresh()` as it was thrown.
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        throw std::logic_error("no such key");
        co_return std::nullopt;
    };
    EXPECT_THROW(fresh(), std::logic_error);
}

// No renewal is scripted here, and although the stored keys ended an hour ago, finding nothing to
// renew is no error. `fresh()` hands back the stored keys, and `renewSignIn` reports neither a
// renewal nor an error.
TEST_F(SignInRenewalTest, NothingToRenewGivesTheStoredKeys)
{
    const SecretMap before = storedKeys();
    const FreshKeys keys = fresh();
    EXPECT_FALSE(keys.error);
    EXPECT_EQ(keys.keys, before);

    const SignInRenewalOutcome outcome = run(service()->renewSignIn(QStringLiteral("a1")));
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
    // A 503 does not tell whether the network has already used up the refresh token. With a
    // rotating token a second pass could present a spent one, so a single pass is made; a token
    // that does not rotate can be sent again, which gives 3 passes. Sync is asked in the first row
    // alone: it takes both a configured sync and a rotating token.
    const std::vector<Row> rows {
        { "rotating, sync configured", true, true, 1, 1 },
        { "rotating, no sync", false, true, 0, 1 },
        { "not rotating, sync configured", true, false, 0, 3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        const auto scripted = std::make_shared<ScriptedSync>();
        // The scripted sync is built for each row, even where it is not plugged in, so that its
        // calls can be counted as 0 below. It has to be in place before `fresh()` builds the
        // engine.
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
        // One wait fewer than passes: 0 for the single pass of a rotating token, 2 for the three
        // passes of the other.
        EXPECT_EQ(time.waits().size(), row.passes - 1);
        ASSERT_TRUE(keys.error);
        EXPECT_EQ(keys.error->kind, PublishErrorKind::network);
        // Not being tried again here does not make the failure final; the error still says that a
        // later run may try.
        EXPECT_TRUE(keys.error->retryable);
    }
}

// With a rotating token the renewal starts from what sync hands over, not from this device's
// store. The two sets differ in both tokens and in their end, so the recorded call shows which one
// was used.
TEST_F(SignInRenewalTest, SyncHandsOverTheKeysToRenew)
{
    const auto scripted = std::make_shared<ScriptedSync>();
    scripted->handOver = keysEnding(-10min, QStringLiteral("r-from-sync"), QStringLiteral("from-sync"));
    sync = scripted;
    adapter->rotates = true;
    std::vector<std::pair<SecretMap, bool>> renewals;
    adapter->onRefresh = [&](const SecretMap& keys, bool forced) -> QCoro::Task<std::optional<SecretMap>> {
        renewals.emplace_back(keys, forced);
        co_return keysEnding(1h, QStringLiteral("r2"), QStringLiteral("renewed"));
    };

    const SignInRenewalOutcome outcome = run(service()->renewSignIn(QStringLiteral("a1")));

    EXPECT_TRUE(outcome.renewed);
    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(scripted->calls.size(), 1u);
    // Sync is told what this device holds, the keys that ended an hour ago, and answers with its
    // own, which ended ten minutes ago.
    EXPECT_EQ(scripted->calls[0].storedKeys, keysEnding(-1h));
    EXPECT_TRUE(scripted->calls[0].due); // asked for now
    ASSERT_EQ(renewals.size(), 1u);
    EXPECT_EQ(renewals[0].first, *scripted->handOver);
    EXPECT_TRUE(renewals[0].second);
    EXPECT_EQ(storedKeys().value(QStringLiteral("access_token")), QStringLiteral("renewed"));

    // Not asked for now: the adapter's early-renewal judgement is the due test.
    for (const bool early : { false, true }) {
        // The renewal above stored keys that end in an hour, so they are not due by their end.
        // What `due` says now comes from the adapter's `early` switch alone.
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
    // In the first row `mine-1` is renewed but gives way to `other-1`, which is already stored and
    // valid. In the second, `other-1` has ended, so a second pass renews it into `mine-2`. In the
    // third, `other-2` arrives during that second pass and is used although it has ended too:
    // there is one fresh start, not a loop.
    const std::vector<Row> rows {
        { "still valid", { 1h }, 1, QStringLiteral("other-1") },
        { "already ended", { -1h }, 2, QStringLiteral("mine-2") },
        { "ended again during the fresh start", { -1h, -1h }, 2, QStringLiteral("other-2") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        std::vector<SecretMap> seen;
        adapter->onRefresh = [&](const SecretMap& keys, bool) -> QCoro::Task<std::optional<SecretMap>> {
            seen.push_back(keys);
            const QString n = QString::number(seen.size());
            // `seen` already counts this pass, so pass 1 reads `otherEnds[0]`. A pass beyond the
            // end of the list stores nothing in between.
            if (seen.size() <= row.otherEnds.size()) {
                const QString id = QStringLiteral("a1");
                const SecretMap others = keysEnding(
                    row.otherEnds[seen.size() - 1], QStringLiteral("ro") + n, QStringLiteral("other-") + n);
                // Written in the middle of the renewal, after the engine has read its keys and
                // before it can store the new ones. That is the gap in which another device's keys
                // could be overwritten.
                co_await secrets->write(id, others);
            }
            co_return keysEnding(1h, QStringLiteral("rm") + n, QStringLiteral("mine-") + n);
        };

        const FreshKeys keys = fresh();

        ASSERT_FALSE(keys.error);
        ASSERT_TRUE(keys.keys);
        EXPECT_EQ(seen.size(), row.renewals);
        if (seen.size() == 2) {
            EXPECT_EQ(seen[1].value(QStringLiteral("access_token")),
                QStringLiteral("other-1")); // the fresh start renews the other's keys
        }
        EXPECT_EQ(keys.keys->value(QStringLiteral("access_token")), row.used);
        // The store must hold the very set that was handed out. This would fail if this run's own
        // tokens had been written over the other device's.
        EXPECT_EQ(storedKeys(), *keys.keys);
    }
}

// A refused early renewal leaves the unexpired keys in use where the network says early renewals may be
// refused; elsewhere the refusal stands.
TEST_F(SignInRenewalTest, RefusedEarlyRenewal)
{
    for (const bool early : { true, false }) {
        SCOPED_TRACE(early ? "renews early" : "does not renew early");
        // `restart()` would not do here, since it stores ended keys. This test needs keys that
        // still have an hour to go, so that the renewal is an early one.
        logs.clear();
        const SecretMap unexpired = keysEnding(1h);
        store(unexpired);
        adapter->early = early;
        adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
            throw AdapterException(renewalTestError(PublishErrorKind::auth, QStringLiteral("invalid_grant")));
            co_return std::nullopt;
        };

        const FreshKeys keys = fresh();

        const QString warning
            = QStringLiteral("The Mastodon early renewal was refused; posting on the token that has not ended");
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
        // Whether the refusal is passed over or reported, the keys that still work stay stored.
        EXPECT_EQ(storedKeys(), unexpired);
    }
}

TEST_F(SignInRenewalTest, RenewSignIn)
{
    // No account, or no adapter for its network: nothing renewed, no error.
    addAccount(QStringLiteral("gone-network"), QStringLiteral("nowhere"));
    // `removed` was never added, and `gone-network` belongs to a network for which no adapter was
    // added.
    for (const QString& id : { QStringLiteral("removed"), QStringLiteral("gone-network") }) {
        const SignInRenewalOutcome outcome = run(service()->renewSignIn(id));
        EXPECT_FALSE(outcome.renewed) << id.toStdString();
        EXPECT_FALSE(outcome.error) << id.toStdString();
    }

    // Renewed on request, whatever the keys' end says.
    store(keysEnding(1h));
    std::vector<bool> forced;
    adapter->onRefresh = [&](const SecretMap&, bool now) -> QCoro::Task<std::optional<SecretMap>> {
        forced.push_back(now);
        co_return keysEnding(2h, QStringLiteral("r1"), QStringLiteral("new"));
    };
    SignInRenewalOutcome outcome = run(service()->renewSignIn(QStringLiteral("a1")));
    EXPECT_TRUE(outcome.renewed);
    EXPECT_FALSE(outcome.error);
    // Exactly one pass, and with the forced flag set, although the stored keys had an hour left.
    EXPECT_EQ(forced, std::vector<bool> { true });
    EXPECT_EQ(storedKeys().value(QStringLiteral("access_token")), QStringLiteral("new"));

    // A renewal that gives back the very keys stored (stamped at this same moment) renewed nothing.
    adapter->onRefresh = [&](const SecretMap& keys, bool) -> QCoro::Task<std::optional<SecretMap>> { co_return keys; };
    // The clock has not moved since the renewal before, so the new `last_renewed_at` equals the
    // stored one and the two sets match in full. A different stamp alone would make them differ.
    outcome = run(service()->renewSignIn(QStringLiteral("a1")));
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.renewed);

    // Refused.
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        std::rethrow_exception(tokenEndpointAnswer(401));
        co_return std::nullopt;
    };
    outcome = run(service()->renewSignIn(QStringLiteral("a1")));
    EXPECT_FALSE(outcome.renewed);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, PublishErrorKind::auth);
    EXPECT_EQ(outcome.error->statusCode, 401);
}

// A 401 at the token endpoint leaves one note on the account, marked refused. The 503 that follows
// adds none, so the count stays at 1.
TEST_F(SignInRenewalTest, RefusedRenewalIsNotedAsARefusedSignIn)
{
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        std::rethrow_exception(tokenEndpointAnswer(401));
        co_return std::nullopt;
    };
    run(service()->renewSignIn(QStringLiteral("a1")));
    ASSERT_EQ(signInNotes.size(), 1u);
    EXPECT_EQ(signInNotes[0].accountId, QStringLiteral("a1"));
    EXPECT_TRUE(signInNotes[0].refused);
    EXPECT_FALSE(signInNotes[0].succeeded);

    // A passing failure says nothing about the sign-in.
    adapter->onRefresh = [](const SecretMap&, bool) -> QCoro::Task<std::optional<SecretMap>> {
        std::rethrow_exception(tokenEndpointAnswer(503));
        co_return std::nullopt;
    };
    run(service()->renewSignIn(QStringLiteral("a1")));
    EXPECT_EQ(signInNotes.size(), 1u);
}

// Engines are built per use, and the background task may run beside the application: renewals of one
// account still run one at a time in the process, and one that waited starts from the keys the one before
// it stored, so that a refresh token that rotates is never spent twice.
TEST_F(SignInRenewalTest, OneRenewalOfAnAccountAtATimeAcrossEngines)
{
    const ConnectedAccount second = addAccount(
        QStringLiteral("a2"), QStringLiteral("mastodon"), PlatformTier::openApi, keysEnding(-1h, QStringLiteral("s0")));
    // `renewals` counts the token requests that came through, and `atOnce` is the highest number
    // of them open at the same time. `first` and `other` are the access tokens that the two runs
    // end up with.
    struct Row {
        const char* name;
        bool forced;
        bool otherAccount;
        int renewals;
        int atOnce;
        QString first;
        QString other;
    };
    // In the first row the run that waited finds `a-t1` stored and has nothing left to renew. In
    // the second both runs insist, so the other one spends `t1`, which the first has just stored,
    // and gets `a-t2`. In the third neither account holds up the other, so two requests are open
    // at once.
    const std::vector<Row> rows {
        { "two runs renew one account", false, false, 1, 1, QStringLiteral("a-t1"), QStringLiteral("a-t1") },
        { "two renewals on request of one account", true, false, 2, 1, QStringLiteral("a-t1"), QStringLiteral("a-t2") },
        { "two accounts", false, true, 2, 2, QStringLiteral("a-t1"), QStringLiteral("a-t2") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store(keysEnding(-1h, QStringLiteral("r0")));
        store(keysEnding(-1h, QStringLiteral("s0")), QStringLiteral("a2"));
        // The network's side: each refresh token works once and is replaced by the next.
        QSet<QString> valid { QStringLiteral("r0"), QStringLiteral("s0") };
        int renewals = 0, spent = 0, inFlight = 0, atOnce = 0;
        const auto answer = std::make_shared<Completion>();
        adapter->onRefresh = [&](const SecretMap& keys, bool forced) -> QCoro::Task<std::optional<SecretMap>> {
            // This is what spares the waiting run a second renewal: it comes in with the keys
            // stored by the run before it, which have not ended, and takes them as they are.
            if (!forced && !ended(keys))
                co_return std::nullopt;
            atOnce = std::max(atOnce, ++inFlight);
            // Holds the request open, so that a second one, if let through, would overlap with it
            // and raise `atOnce` to 2. In the second row the later request arrives after
            // `complete()`, so a completed answer has to let it pass at once.
            co_await answer->wait(); // the token request is on its way
            --inFlight;
            const QString token = keys.value(QStringLiteral("refresh_token"));
            // `remove` tells whether the token was still there. A token that comes a second time
            // is counted in `spent` and refused, as a rotating network would do.
            if (!valid.remove(token)) {
                ++spent;
                std::rethrow_exception(tokenEndpointAnswer(400, R"({"error":"invalid_grant"})"));
            }
            const QString next = QStringLiteral("t") + QString::number(++renewals);
            valid.insert(next);
            co_return keysEnding(1h, next, QStringLiteral("a-") + next);
        };

        auto both = [&]() -> QCoro::Task<std::pair<FreshKeys, FreshKeys>> {
            // Two separate engines, so the turn-taking cannot rest on the state of a single one.
            // Both are locals of the coroutine and therefore live until both results are in.
            const auto app = engine();
            const auto background = engine();
            auto first = app->freshSecrets(account, adapter, app->context(app->logger()), true, row.forced);
            auto other = background->freshSecrets(row.otherAccount ? second : account, adapter,
                background->context(background->logger()), true, row.forced);
            // A QCoro task starts running when it is called, so both runs are already under way.
            // This turn of the event loop lets them get as far as the held request or the wait for
            // their turn before the answer is released.
            co_await testing::nextLoopTurn();
            answer->complete();
            FreshKeys a = co_await std::move(first);
            FreshKeys b = co_await std::move(other);
            co_return std::pair { std::move(a), std::move(b) };
        };
        const auto [a, b] = run(both());

        EXPECT_EQ(spent, 0);
        EXPECT_EQ(renewals, row.renewals);
        EXPECT_EQ(atOnce, row.atOnce);
        ASSERT_FALSE(a.error);
        ASSERT_FALSE(b.error);
        ASSERT_TRUE(a.keys && b.keys);
        EXPECT_EQ(a.keys->value(QStringLiteral("access_token")), row.first);
        EXPECT_EQ(b.keys->value(QStringLiteral("access_token")), row.other);
        // With one account the store holds what the second run ended with. In the row of forced
        // renewals the first run's `a-t1` has been replaced by then, so its keys are compared with
        // the store only where the accounts differ.
        EXPECT_EQ(storedKeys(row.otherAccount ? QStringLiteral("a2") : QStringLiteral("a1")), *b.keys);
        if (row.otherAccount) {
            EXPECT_EQ(storedKeys(QStringLiteral("a1")), *a.keys);
        }
        EXPECT_FALSE(ended(*b.keys));
    }
}

} // namespace
} // namespace pelmora
