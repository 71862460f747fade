/*
 * Runs AccountReconnector::reconnect against a scripted adapter, in-memory account and secret
 * stores and a manual clock, then checks the outcome, its message and what was stored. A test
 * stores account "a1", sets what the renewal callback returns or how the adapter's connect ends,
 * and calls reconnect(). With stored keys the renewal comes first and a refusal there leads on to
 * connect; without keys connect runs straight away. Counters in the adapter and the fixture show
 * which path was taken. They keep growing over several reconnects in one test, so later steps must
 * allow for what earlier ones left.
 */
#include "signin/account_reconnector.h"

#include "auth/oauth2.h"
#include "http/http_errors.h"

#include "http/scripted_transport.h"
#include "manual_clock.h"
#include "test_adapter.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::waitForTask;

// An AdapterContext is built with a broker, but Adapter::connect ignores its context, so fixed
// return values are enough here.
class Broker final : public AuthBroker {
public:
    QUrl chooseRedirectUri(bool, bool, const std::optional<QUrl>&) override
    {
        return QUrl(QStringLiteral("http://127.0.0.1:9/cb"));
    }
    QCoro::Task<QUrl> authorize(QUrl, QUrl, std::chrono::milliseconds) override { co_return QUrl(); }
};

class Adapter final : public testing::TestAdapter {
public:
    // Decides how the sign-in ends, by returning a result or by throwing. It starts empty, and
    // calling an empty std::function throws std::bad_function_call, so a test that expects connect
    // to succeed must set it first.
    std::function<ConnectResult()> onConnect;
    int connects = 0;
    int disconnects = 0;
    // Read on every connectSpecs() call, so a test can switch it between two reconnects.
    bool browser = true;
    Adapter()
    {
        // The id equals the platformId that account() sets. The name is the one the expected
        // messages contain, as in "The Mastodon sign-in failed".
        m_descriptor.id = QStringLiteral("mastodon");
        m_descriptor.name = QStringLiteral("Mastodon");
    }
    const PlatformDescriptor& descriptor() const override { return m_descriptor; }
    QList<ConnectSpec> connectSpecs() const override
    {
        ConnectSpec spec;
        spec.tier = PlatformTier::openApi;
        spec.usesBrowser = browser;
        // The field key is the same "instance" that account() puts into config.
        spec.fields = { ConnectField { QStringLiteral("instance"), QStringLiteral("Server"), FieldKind::url, true } };
        return { spec };
    }
    QCoro::Task<ConnectResult> connect(PlatformTier, ConnectInput, AdapterContext&) override
    {
        // Counted before onConnect runs, so a sign-in that throws counts as well. The exception is
        // held by the coroutine's task and reaches whoever awaits it.
        ++connects;
        co_return onConnect();
    }
    QCoro::Task<void> disconnect(ConnectedAccount, SecretMap, AdapterContext&) override
    {
        ++disconnects;
        co_return;
    }

private:
    PlatformDescriptor m_descriptor;
};

// Starts with lastError set, so a test can tell whether a reconnect cleared it. The "keep" entry
// shows whether the stored config survives a merge.
ConnectedAccount account(const char* id, std::optional<QString> handle)
{
    ConnectedAccount a;
    a.id = QString::fromLatin1(id);
    a.platformId = QStringLiteral("mastodon");
    a.displayName = QStringLiteral("Ann");
    a.handle = std::move(handle);
    a.config = { { "instance", "https://example.social" }, { "keep", 1 } };
    a.lastError = QStringLiteral("The sign-in ended.");
    return a;
}

// Members are initialised in the order they are declared: registry needs adapter, and reconnector
// needs registry, accounts, secrets and clock. Moving reconnector above them would hand it objects
// that are not built yet.
struct ReconnectTest : ::testing::Test {
    testing::ManualClock clock { DateTime::utc(2026, 12, 16, 12) };
    std::shared_ptr<Adapter> adapter = std::make_shared<Adapter>();
    std::shared_ptr<AdapterRegistry> registry
        = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { adapter });
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    SignInRenewalOutcome renewal;
    int renews = 0;
    int noted = 0;
    AdapterContextPtr context = std::make_shared<AdapterContext>(std::make_shared<Broker>(), nullptr);

    // Both callbacks capture the fixture and read it only when called, so a test can assign
    // renewal after construction and change it between two reconnects.
    AccountReconnector reconnector { registry, accounts, secrets,
        [this](const QString&) -> QCoro::Task<SignInRenewalOutcome> {
            ++renews;
            co_return renewal;
        },
        [this](const ConnectedAccount&, const SecretMap&) -> QCoro::Task<void> {
            ++noted;
            co_return;
        },
        clock.clock() };

    ReconnectOutcome reconnect() { return waitForTask(reconnector.reconnect(QStringLiteral("a1"), context)); }
    // An empty map skips the secret write, which leaves a new account without keys and sends
    // reconnect straight to connect. It does not delete keys that an earlier call stored under the
    // same id.
    void store(
        const ConnectedAccount& a, SecretMap keys = { { QStringLiteral("access_token"), QStringLiteral("old") } })
    {
        waitForTask(accounts->upsert(a));
        if (!keys.isEmpty())
            waitForTask(secrets->write(a.id, keys));
    }
    static PublishError error(PublishErrorKind kind, bool retryable, std::optional<bool> notAllowed = std::nullopt)
    {
        PublishError e;
        e.kind = kind;
        e.retryable = retryable;
        e.notAllowed = notAllowed;
        return e;
    }
};

TEST_F(ReconnectTest, GoneAccountsAndHandOffs)
{
    // Nothing has been stored yet, so "a1" is unknown.
    EXPECT_EQ(reconnect().message, QStringLiteral("This account is no longer in PELMORA."));
    ConnectedAccount other = account("a1", QStringLiteral("@ann"));
    // No adapter is registered under this id; the account exists but cannot be signed in, which
    // gives a failed outcome and not an exception.
    other.platformId = QStringLiteral("removed");
    store(other);
    EXPECT_EQ(reconnect().result, ReconnectResult::failed);
    ConnectedAccount handoff = account("a1", QStringLiteral("@ann"));
    handoff.tier = PlatformTier::handoff;
    store(handoff);
    EXPECT_EQ(reconnect().result, ReconnectResult::needsForm);
    // The last two accounts had stored keys, yet all three attempts ended before the renewal
    // callback.
    EXPECT_EQ(renews, 0);
}

TEST_F(ReconnectTest, ARenewalWithTheStoredKeysClearsTheLastError)
{
    store(account("a1", QStringLiteral("@ann")));
    renewal.renewed = true;
    const auto out = reconnect();
    EXPECT_EQ(out.result, ReconnectResult::renewed);
    // The error must be gone from the returned account and, in the next check, from the repository
    // too.
    EXPECT_EQ(out.account->lastError, std::nullopt);
    EXPECT_EQ(waitForTask(accounts->get(QStringLiteral("a1")))->lastError, std::nullopt);
    EXPECT_EQ(adapter->connects, 0);
}

TEST_F(ReconnectTest, RenewalErrorsDecideBetweenUnreachableAndTheBrowser)
{
    store(account("a1", QStringLiteral("@ann")));
    // A network error ends the attempt here. onConnect is still empty, and the connect count of 0
    // confirms that no browser sign-in was tried.
    renewal.error = error(PublishErrorKind::network, true);
    const auto out = reconnect();
    EXPECT_EQ(out.result, ReconnectResult::unreachable);
    EXPECT_EQ(
        out.message, QStringLiteral("Could not reach Mastodon right now. Nothing was changed. Try again in a moment."));
    EXPECT_EQ(adapter->connects, 0);
    // A refusal (even a retryable one) goes on to the browser sign-in.
    renewal.error = error(PublishErrorKind::auth, true);
    adapter->onConnect = [] {
        return ConnectResult { account("a1", QStringLiteral("@ann")),
            { { QStringLiteral("access_token"), QStringLiteral("new") } } };
    };
    EXPECT_EQ(reconnect().result, ReconnectResult::reconnected);
    EXPECT_EQ(adapter->connects, 1);
}

// Covers what a successful browser sign-in takes from the fresh account and what it keeps from the
// stored one.
TEST_F(ReconnectTest, ABrowserReconnectStoresStampedKeysAndMergesTheAccount)
{
    store(account("a1", QStringLiteral("@Ann")), {});
    adapter->onConnect = [] {
        // The fresh id differs from "a1" on purpose: the accounts match by handle, where "@Ann"
        // and "  @ann " count as equal because case and outer spaces are ignored.
        ConnectedAccount fresh = account("remote-id", QStringLiteral("  @ann "));
        fresh.displayName = QStringLiteral("Ann B.");
        fresh.handle = QStringLiteral("  @ann ");
        fresh.config = { { "instance", "https://example.social" }, { "new", true } };
        fresh.lastError.reset();
        return ConnectResult { fresh, { { QStringLiteral("access_token"), QStringLiteral("new") } } };
    };
    const auto out = reconnect();
    EXPECT_EQ(renews, 0); // no keys: straight to the browser
    ASSERT_EQ(out.result, ReconnectResult::reconnected);
    // The stored id stays, so whatever refers to "a1" remains valid, while the display name comes
    // from the fresh account.
    EXPECT_EQ(out.account->id, QStringLiteral("a1"));
    EXPECT_EQ(out.account->displayName, QStringLiteral("Ann B."));
    // Config is merged by key: "keep" exists only in the stored account, "new" only in the fresh
    // one, and both are in the result.
    EXPECT_EQ(out.account->config, (Json { { "instance", "https://example.social" }, { "keep", 1 }, { "new", true } }));
    EXPECT_EQ(out.account->lastError, std::nullopt);
    // The adapter returned no such key. The reconnector adds it from its clock, which the fixture
    // set to noon UTC on that day.
    EXPECT_EQ(waitForTask(secrets->read(QStringLiteral("a1")))->value(QStringLiteral("last_renewed_at")),
        QStringLiteral("2026-12-16T12:00:00.000Z"));
    EXPECT_EQ(noted, 1);
}

// A sign-in that succeeds for a different person must leave the stored account and its keys as
// they were.
TEST_F(ReconnectTest, AnotherAccountIsRevokedAndNothingChanges)
{
    struct Case {
        std::optional<QString> oldHandle;
        std::optional<QString> newHandle;
        const char* message;
    };
    // The message names each side by its handle, or by its display name if the handle is missing
    // or empty. In the third case the stored side is "@ann" while the new side falls back to
    // "Bob".
    const Case cases[] = {
        { QStringLiteral("@ann"), QStringLiteral("@bob"),
            "You signed in to Mastodon as @bob. Sign in as @ann to reconnect this account. Nothing was changed." },
        // Two accounts without handles are not the same account just because neither has one.
        { std::nullopt, QString(),
            "You signed in to Mastodon as Bob. Sign in as Ann to reconnect this account. Nothing was changed." },
        { QStringLiteral("@ann"), std::nullopt,
            "You signed in to Mastodon as Bob. Sign in as @ann to reconnect this account. Nothing was changed." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        store(account("a1", c.oldHandle), {});
        adapter->onConnect = [&] {
            ConnectedAccount other = account("b9", c.newHandle);
            other.displayName = QStringLiteral("Bob");
            return ConnectResult { other, { { QStringLiteral("access_token"), QStringLiteral("theirs") } } };
        };
        // The adapter is shared by all cases, so the check compares with the count before this
        // reconnect and not with a fixed number.
        const int revoked = adapter->disconnects;
        const auto out = reconnect();
        EXPECT_EQ(out.result, ReconnectResult::otherAccount);
        EXPECT_EQ(out.message, QString::fromUtf8(c.message));
        // The sign-in that was not wanted is disconnected exactly once.
        EXPECT_EQ(adapter->disconnects, revoked + 1);
        // The account was stored without keys, so a value here would mean the other person's token
        // had been saved under "a1".
        EXPECT_EQ(waitForTask(secrets->read(QStringLiteral("a1"))), std::nullopt);
    }
    // Equal ids are enough, even when only one side has a handle.
    EXPECT_TRUE(AccountReconnector::sameAccount(account("x", std::nullopt), account("x", QStringLiteral("@z"))));
}

// Each way connect can throw maps to a result and a text. The account has no keys, so every case
// reaches connect.
TEST_F(ReconnectTest, ConnectFailuresBecomeOutcomes)
{
    store(account("a1", QStringLiteral("@ann")), {});
    struct Case {
        std::function<ConnectResult()> fail;
        ReconnectResult result;
        std::optional<QString> message;
    };
    // A cancelled sign-in carries no message, and a ConnectException passes its own text on. For
    // an unexpected exception the message shows the type, "runtime_error", but not its text
    // "boom".
    const Case cases[] = {
        { []() -> ConnectResult { throw AuthCancelled(QStringLiteral("Cancelled.")); }, ReconnectResult::cancelled,
            std::nullopt },
        { []() -> ConnectResult {
             throw ConnectException(QStringLiteral("Check the server address."), QStringLiteral("instance"));
         },
            ReconnectResult::needsForm, QStringLiteral("Check the server address.") },
        { []() -> ConnectResult {
             // The description, "The code expired", is preferred over the error code. The next
             // case has no description and shows "invalid_grant" instead. "Refused." appears in
             // neither message.
             throw OAuthException(
                 QStringLiteral("Refused."), QStringLiteral("invalid_grant"), QStringLiteral("The code expired"));
         },
            ReconnectResult::failed, QStringLiteral("The Mastodon sign-in failed: The code expired") },
        { []() -> ConnectResult { throw OAuthException(QStringLiteral("Refused."), QStringLiteral("invalid_grant")); },
            ReconnectResult::failed, QStringLiteral("The Mastodon sign-in failed: invalid_grant") },
        { []() -> ConnectResult {
             // Gives the same result and text as a network error during renewal.
             throw ConnectionFailed(
                 QStringLiteral("No route."), QUrl(QStringLiteral("https://example.social")), QString(), true);
         },
            ReconnectResult::unreachable,
            QStringLiteral("Could not reach Mastodon right now. Nothing was changed. Try again in a moment.") },
        { []() -> ConnectResult { throw std::runtime_error("boom"); }, ReconnectResult::failed,
            QStringLiteral("The Mastodon sign-in did not finish (runtime_error).") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.value_or(QStringLiteral("-")).toStdString());
        adapter->onConnect = c.fail;
        const auto out = reconnect();
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.message, c.message);
    }
    // A network whose form has no browser sign-in needs the form.
    adapter->browser = false;
    // onConnect still throws the last case's runtime_error, which would give failed. Getting
    // needsForm shows that the missing browser sign-in is noticed before connect runs.
    EXPECT_EQ(reconnect().result, ReconnectResult::needsForm);
}

TEST_F(ReconnectTest, UnreadableKeysAndFailingRenewals)
{
    class BrokenStore final : public SecretStore {
    public:
        QCoro::Task<std::optional<SecretMap>> read(const QString&) override
        {
            // The co_return below is never reached, but it makes read() a coroutine, so the
            // exception is kept in the task and appears when it is awaited. Without it the
            // exception would leave the call itself.
            throw std::runtime_error("locked");
            co_return std::nullopt;
        }
        QCoro::Task<void> write(const QString&, const SecretMap&) override { co_return; }
        QCoro::Task<void> delete_(const QString&) override { co_return; }
    };
    store(account("a1", QStringLiteral("@ann")));
    AccountReconnector locked(
        registry, accounts, std::make_shared<BrokenStore>(),
        [](const QString&) -> QCoro::Task<SignInRenewalOutcome> { co_return SignInRenewalOutcome {}; },
        [](const ConnectedAccount&, const SecretMap&) -> QCoro::Task<void> { co_return; });
    // Unreadable keys are reported as such. Treating them as absent would have started a browser
    // sign-in.
    EXPECT_EQ(waitForTask(locked.reconnect(QStringLiteral("a1"), context)).message,
        QStringLiteral("Could not read this account's keys on this device. Unlock the keychain and try again."));
    // Here the renewal throws, where other tests let it return an error. The keys are readable, so
    // the callback is reached, and its text "engine down" stays out of the message.
    AccountReconnector throwing(
        registry, accounts, secrets,
        [](const QString&) -> QCoro::Task<SignInRenewalOutcome> {
            throw std::runtime_error("engine down");
            co_return SignInRenewalOutcome {};
        },
        [](const ConnectedAccount&, const SecretMap&) -> QCoro::Task<void> { co_return; });
    EXPECT_EQ(waitForTask(throwing.reconnect(QStringLiteral("a1"), context)).message,
        QStringLiteral("Could not renew the Mastodon sign-in."));
}

// The reconnect text is shown to the person: a token the token endpoint echoed never reaches it.
TEST_F(ReconnectTest, TheFailureTextHoldsNoSecretOfTheServersAnswer)
{
    store(account("a1", QStringLiteral("@ann")), {});
    struct Answer {
        int status;
        QByteArray body;
        const char* message;
    };
    // The first answer has status 200 but no access token, so it is refused too. Its JSON string
    // values become "…" while the key names stay. In the second, only the token inside the
    // description is replaced. The third has text after the JSON object, so the whole body is
    // shown with the client_secret value replaced.
    const Answer answers[] = {
        { 200, R"({"refresh_token":"sekrit-r1","token_type":"Bearer"})",
            R"(The Mastodon sign-in failed: {"refresh_token":"…","token_type":"…"})" },
        { 400, R"({"error":"invalid_grant","error_description":"Invalid refresh token: sekrit-r2"})",
            "The Mastodon sign-in failed: Invalid refresh token: …" },
        { 401, R"({"error":"invalid_client"} client_secret=sekrit-c1)",
            R"(The Mastodon sign-in failed: {"error":"invalid_client"} client_secret=…)" },
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.message);
        // The sign-in the adapter runs: a real token request answered by the script.
        auto transport = std::make_shared<testing::ScriptedTransport>([&a](const TransportRequest&, int) {
            testing::ScriptedTransport::Step step;
            step.status = a.status;
            step.body = a.body;
            return step;
        });
        auto http = std::make_shared<PelmoraHttp>(HttpClientSetup { transport, {}, {}, std::nullopt });
        OAuth2Client client;
        // The endpoint's query holds a secret as well, and none of the expected texts contains any
        // part of this address.
        client.tokenEndpoint = QUrl(QStringLiteral("https://example.social/oauth/token?client_secret=sekrit-q1"));
        client.clientId = QStringLiteral("app");
        // Keeps the exception with its real type, so the reconnector handles exactly what the
        // token request threw.
        std::exception_ptr refused;
        try {
            waitForTask(client.refresh(http, clock.now(), QStringLiteral("sekrit-r0")));
        } catch (...) {
            refused = std::current_exception();
        }
        // Must stop the test if the refresh succeeded: rethrowing a null exception_ptr is
        // undefined behaviour.
        ASSERT_TRUE(refused);
        adapter->onConnect = [refused]() -> ConnectResult { std::rethrow_exception(refused); };
        const auto out = reconnect();
        EXPECT_EQ(out.result, ReconnectResult::failed);
        EXPECT_EQ(out.message.value_or(QString()).toStdString(), std::string(a.message));
    }
}

} // namespace
} // namespace pelmora
