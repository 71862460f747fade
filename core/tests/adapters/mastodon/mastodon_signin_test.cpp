/*
 * Runs the Mastodon adapter through connecting, renewing, reconnecting, publishing and
 * disconnecting against servers on the loopback address, then compares the returned account and
 * secrets, the error texts and the requests that arrived. The fake server answers what a test
 * registered on it beforehand, so `on` comes before the call it serves, and a later `on` for the
 * same path takes the earlier one's place. A broker plays the browser: the loopback one goes
 * through the authorization page, the fixed one returns a prepared address. The first test adds an
 * authorization server that handles the code exchange and the renewals.
 */
#include "mastodon_fixture.h"
#include "oauth2_mock_server.h"

#include <QUrlQuery>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeMastodonServer;
using testing::formValue;

/// A browser that hands back a fixed address: a pasted code, or a redirect with a state of its own.
class FixedAnswerBroker : public AuthBroker {
public:
    FixedAnswerBroker(QUrl redirect, QUrl answer)
        : m_redirect(std::move(redirect))
        , m_answer(std::move(answer))
    { }
    // The arguments are ignored: whatever redirect the adapter would prefer, it gets the fixed one
    // and has to register the app and exchange the code with that address.
    QUrl chooseRedirectUri(bool, bool, const std::optional<QUrl>& = std::nullopt) override { return m_redirect; }
    // Finishes without waiting, so neither the expected redirect nor the timeout plays a part. The
    // answer is returned unchecked, which leaves judging its code and state to the caller.
    QCoro::Task<QUrl> authorize(QUrl page, QUrl, std::chrono::milliseconds) override
    {
        opened = page;
        co_return m_answer;
    }
    QUrl opened;

private:
    QUrl m_redirect;
    // The address the sign-in ends on; its query carries the code and, in the forged case, a
    // state.
    QUrl m_answer;
};

// Joins the Mastodon fixture, with its fake server, adapter and clock, to an authorization server
// that has a port of its own. A test that wants the latter has to name it in the discovery
// document it registers.
class MastodonSignInTest : public testing::WithAuthorizationServer<testing::MastodonTest> {
protected:
    void SetUp() override
    {
        MastodonTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // build endpoint addresses with port 0.
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
    }

    /// A Mastodon 4.3 server: its instance document, its NodeInfo and an app registration.
    void mastodonServer()
    {
        // Discovery metadata and a token endpoint are left out on purpose of this set: a test adds
        // the ones it needs, and without metadata the sign-in falls back to `/oauth/token` on the
        // instance, as the pasted-code test shows.
        fake.on("GET", "/api/v2/instance", { fake.fixture(QStringLiteral("instance_v2.json")) });
        // The link is built from the fake's own base, so the second NodeInfo request comes back to
        // this server.
        fake.on("GET", "/.well-known/nodeinfo",
            { FakeMastodonServer::json(200,
                R"({"links":[{"rel":"http://nodeinfo.diaspora.software/ns/schema/2.0","href":")" + fake.base().toUtf8()
                    + R"(/nodeinfo/2.0"}]})") });
        fake.on("GET", "/nodeinfo/2.0", { fake.fixture(QStringLiteral("nodeinfo_2_0.json")) });
        fake.on("POST", "/api/v1/apps", { fake.fixture(QStringLiteral("app.json")) });
        fake.on("GET", "/api/v1/accounts/verify_credentials", { fake.fixture(QStringLiteral("account.json")) });
    }

    // Returns the exception so that callers can check both its message and its field. Without a
    // broker it takes one that would complete the sign-in, so the failure has to come from the
    // server's answers or the input.
    ConnectException connectFails(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        if (!broker)
            broker = std::make_shared<testing::LoopbackBrowserBroker>();
        // Held in a local because `connect` takes the context by reference and the task is still
        // running inside `failure`.
        auto context = makeContext(broker);
        return failure<ConnectException>(adapter->connect(tier, input, *context));
    }
};

TEST_F(MastodonSignInTest, ConnectsWithPkceAgainstARealAuthorizationServer)
{
    mastodonServer();
    // The metadata lists neither "profile" nor S256: Mastodon gets PKCE all the same.
    fake.on("GET", "/.well-known/oauth-authorization-server",
        { FakeMastodonServer::json(200,
            R"({"authorization_endpoint":")" + authServer->url(QStringLiteral("/authorize")).toEncoded()
                + R"(","token_endpoint":")" + authServer->url(QStringLiteral("/token")).toEncoded()
                + R"(","scopes_supported":["read","write"]})") });
    // Kept in a variable of its own because the authorization address it opened is examined after
    // the sign-in.
    auto broker = std::make_shared<testing::LoopbackBrowserBroker>();
    auto context = makeContext(broker);
    // Counted before connecting, so that `tokenRequestAfter` finds the exchange made by this
    // sign-in and not an earlier one.
    const auto seen = authServer->tokenCount();
    // The address is typed with a path, `/about`; the account must still store the bare base,
    // which the `instance` check below confirms.
    const ConnectResult result = run(adapter->connect(
        PlatformTier::openApi, { { QStringLiteral("instance"), fake.base() + QStringLiteral("/about") } }, *context));

    const auto token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    // The input held no client, so this ID and the secret below can only come from the app
    // registration's answer.
    EXPECT_EQ(token["clientId"], "TWcX-oINfnhfxT1ENNnkwkCcn1X2wQT63NZDlwM6eEI");
    EXPECT_EQ(token["clientSecret"], "ZEdHVGdT5ntzGE5fNEZblV88K87iYuEV5CdbnFHvasn");
    // 43 characters is the shortest code verifier PKCE permits, and also what 32 random bytes give
    // in unpadded Base64url: 256 bits / 6, rounded up.
    EXPECT_EQ(token["codeVerifier"].get<std::string>().size(), 43u);
    EXPECT_EQ(QUrlQuery(broker->opened).queryItemValue(QStringLiteral("code_challenge_method")), u"S256");
    QString scope;
    // Scopes are separated by spaces, and QUrlQuery does not turn a `+` back into a space, so the
    // raw query goes through the form decoder instead.
    for (const auto& [k, v] : decodeForm(broker->opened.query(QUrl::FullyEncoded)))
        if (k == u"scope")
            scope = v;
    EXPECT_EQ(scope, u"write:statuses write:media profile");

    const auto apps = fake.requestsTo("POST", "/api/v1/apps");
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(formValue(apps[0], QStringLiteral("client_name")), u"PELMORA");
    // The same redirect is stored in the account as `redirectUri`; a later reconnect compares
    // against it to decide whether this registration can be used again.
    EXPECT_EQ(formValue(apps[0], QStringLiteral("redirect_uris")), u"http://127.0.0.1:52771/callback");
    EXPECT_EQ(formValue(apps[0], QStringLiteral("scopes")), u"write:statuses write:media profile");
    const auto me = fake.requestsTo("GET", "/api/v1/accounts/verify_credentials");
    ASSERT_EQ(me.size(), 1);
    // The profile has to be read with the token just issued, so the header is compared with the
    // secret that `connect` returned.
    EXPECT_EQ(me[0].header("authorization"), "Bearer " + result.secrets.value(QStringLiteral("access_token")).toUtf8());

    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.platformId, u"mastodon");
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    // Display name and handle carry the host without its port, while the profile address below
    // keeps the full base.
    EXPECT_EQ(a.displayName, u"infinite love ⴳ (127.0.0.1)");
    EXPECT_EQ(a.handle, u"@trwnh@127.0.0.1");
    EXPECT_EQ(a.profileUrl, QString(fake.base() + QStringLiteral("/@trwnh")));
    // An exact match works because the account's time comes from the fixture's clock, not the
    // system's.
    EXPECT_EQ(a.createdAt, time.now());
    EXPECT_EQ(a.configString(QStringLiteral("software")), u"mastodon");
    EXPECT_EQ(a.configString(QStringLiteral("softwareVersion")), u"4.3.2");
    EXPECT_EQ(a.configString(QStringLiteral("instance")), fake.base());
    EXPECT_EQ(a.configString(QStringLiteral("remoteAccountId")), u"14715");
    EXPECT_EQ(a.configString(QStringLiteral("redirectUri")), u"http://127.0.0.1:52771/callback");
    EXPECT_EQ(a.configString(QStringLiteral("tokenEndpoint")), authServer->url(QStringLiteral("/token")).toString());
    // The metadata above names no revocation endpoint, so the stored one is the default path on
    // the instance, not on the authorization server.
    EXPECT_EQ(
        a.configString(QStringLiteral("revocationEndpoint")), QString(fake.base() + QStringLiteral("/oauth/revoke")));
    EXPECT_EQ(a.config["maxCharacters"], 500);
    EXPECT_EQ(result.secrets.value(QStringLiteral("client_id")), u"TWcX-oINfnhfxT1ENNnkwkCcn1X2wQT63NZDlwM6eEI");
    EXPECT_FALSE(result.secrets.value(QStringLiteral("refresh_token")).isEmpty());
    EXPECT_EQ(statuses,
        (QStringList { QStringLiteral("Looking up 127.0.0.1"), QStringLiteral("Registering PELMORA on 127.0.0.1"),
            QStringLiteral("Waiting for you to approve PELMORA in the browser"),
            QStringLiteral("Reading your profile") }));

    // The renewal goes to the stored token endpoint; an answer without expires_in leaves no expiry behind.
    SecretMap stale = result.secrets;
    // Puts the expiry behind the test clock. Without this `refreshSecrets` would return nothing,
    // as it does for the untouched secrets further down.
    stale[QStringLiteral("expires_at")] = QStringLiteral("2026-03-01T11:00:00.000Z");
    // The refresh token itself tells the authorization server what to answer: after `answer:`
    // comes a JSON status and body in Base64url. That alphabet, with the padding left off, has no
    // `+`, `/` or `=` that a form body would have to escape.
    stale[QStringLiteral("refresh_token")] = QStringLiteral("answer:")
        + QString::fromLatin1(QByteArray(R"({"status":200,"body":{"access_token":"renewed","token_type":"Bearer"}})")
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const auto renewed = run(adapter->refreshSecrets(a, stale, *context));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->value(QStringLiteral("access_token")), u"renewed");
    EXPECT_FALSE(renewed->contains(QStringLiteral("expires_at")));
    // The renewal's answer holds no client ID, so finding it here shows that the result is the old
    // secrets with the new values laid over them, ready to be stored as a whole.
    EXPECT_EQ(renewed->value(QStringLiteral("client_id")), stale.value(QStringLiteral("client_id")));
    // Not expired: nothing to do. A refused grant: reconnect.
    EXPECT_EQ(run(adapter->refreshSecrets(a, result.secrets, *context)), std::nullopt);
    // `stale` still has its past expiry, so the renewal is attempted and the refusal comes from
    // the server.
    stale[QStringLiteral("refresh_token")] = QStringLiteral("revoked");
    const auto refused = failure<AdapterException>(adapter->refreshSecrets(a, stale, *context));
    // A refused grant will not succeed on a second try, hence `auth` without a retry; the message
    // passes on the server's own reason in parentheses.
    EXPECT_EQ(refused.error().kind, PublishErrorKind::auth);
    EXPECT_FALSE(refused.error().retryable);
    EXPECT_EQ(refused.error().message,
        u"127.0.0.1 refused to renew the sign-in (Token has been revoked); reconnect the account");
}

TEST_F(MastodonSignInTest, ScopesBySoftwareAndVersion)
{
    // `plain` lists no scopes and `withProfile` adds `profile`, so the rows can tell an advertised
    // scope from one assumed from the API version.
    MastodonOAuthMetadata plain;
    MastodonOAuthMetadata withProfile;
    withProfile.scopes = { QStringLiteral("read"), QStringLiteral("profile") };
    // Software is decided first: GoToSocial gets `read write` even with version 2 and `profile`
    // advertised. For Mastodon either version 2 or an advertised `profile` is enough for the
    // narrow `profile` scope; version 1 or an unknown version without it falls back to
    // `read:accounts`. The metadata is held by reference, so both objects must outlive the table.
    const struct {
        const char* software;
        std::optional<std::int64_t> apiVersion;
        const MastodonOAuthMetadata& metadata;
        const char* scopes;
    } cases[] = {
        { "mastodon", 2, plain, "write:statuses write:media profile" },
        { "mastodon", 1, plain, "read:accounts write:statuses write:media" },
        { "mastodon", std::nullopt, plain, "read:accounts write:statuses write:media" },
        { "mastodon", std::nullopt, withProfile, "write:statuses write:media profile" },
        { "gotosocial", 2, withProfile, "read write" },
        { "pixelfed", std::nullopt, plain, "read write" },
    };
    for (const auto& c : cases) {
        MastodonInstanceProfile p;
        p.software = QString::fromUtf8(c.software);
        p.apiVersion = c.apiVersion;
        EXPECT_EQ(MastodonAdapter::scopesFor(p, c.metadata), QString::fromUtf8(c.scopes)) << c.software;
    }
}

TEST_F(MastodonSignInTest, RefusalsWhileConnecting)
{
    // Neither instance document: no account in either tier.
    for (auto tier : { PlatformTier::openApi, PlatformTier::handoff }) {
        // Nothing is registered on the fake yet, so both instance look-ups come back empty-handed;
        // hand-off needs no sign-in but still has to pass this check.
        const auto e = connectFails(tier, { { QStringLiteral("instance"), fake.base() } });
        EXPECT_EQ(e.message(),
            u"127.0.0.1 does not look like a Mastodon-compatible server (no /api/v2/instance or /api/v1/instance).");
        EXPECT_EQ(e.field(), u"instance");
    }
    EXPECT_EQ(connectFails(PlatformTier::openApi, {}).message(),
        u"Enter the address of your server, e.g. https://mastodon.social");
    // A port with no listener makes the connection itself fail, unlike the case above, where a
    // server did answer.
    const auto refused = connectFails(PlatformTier::openApi,
        { { QStringLiteral("instance"),
            QStringLiteral("http://127.0.0.1:") + QString::number(testing::LoopbackServer::closedPort()) } });
    // Only the start is compared, because the rest is the network error's own text.
    EXPECT_TRUE(refused.message().startsWith(u"Could not reach 127.0.0.1: ")) << refused.message().toStdString();
    EXPECT_EQ(refused.field(), u"instance");

    mastodonServer();
    // A client id without its secret: refused after the look-up, before any registration.
    auto e = connectFails(PlatformTier::openApi,
        { { QStringLiteral("instance"), fake.base() }, { QStringLiteral("client_id"), QStringLiteral(" mine ") } });
    EXPECT_EQ(e.message(), u"Enter the client secret too (Mastodon needs both)");
    EXPECT_EQ(e.field(), u"client_secret");
    EXPECT_EQ(fake.count("POST", "/api/v1/apps"), 0);
    // Three look-ups: one for each of the two tiers and one for the missing secret. The empty
    // input and the closed port never reached this server.
    EXPECT_EQ(fake.count("GET", "/api/v2/instance"), 3);

    // Covers how an answer to the registration becomes a message. 403 and 404 both lead to
    // entering a client by hand, with the server's error or, for an empty body, `HTTP 404` as the
    // reason. 429 asks the user to wait. 422 passes the server's text on. A 200 whose secret is
    // null counts as a failure too, since the client would be unusable.
    const struct {
        Behaviour answer;
        QString message;
    } registrations[] = {
        { FakeMastodonServer::json(403, R"({"error":"Registrations are closed"})"),
            QStringLiteral("127.0.0.1 does not allow apps to register themselves (Registrations are closed). Create an "
                           "app in your server's "
                           "settings and enter its client ID and secret under \"advanced\".") },
        { FakeMastodonServer::json(404, ""),
            QStringLiteral("127.0.0.1 does not allow apps to register themselves (HTTP 404). Create an app in your "
                           "server's settings and "
                           "enter its client ID and secret under \"advanced\".") },
        { FakeMastodonServer::json(429, R"({"error":"Too many requests"})"),
            QStringLiteral(
                "127.0.0.1 allows only a few app registrations per 10 minutes. Wait a little and try again.") },
        { FakeMastodonServer::json(422, R"({"error":"Validation failed: Redirect URI must be an absolute URI."})"),
            QStringLiteral(
                "Registering PELMORA on 127.0.0.1 failed: Validation failed: Redirect URI must be an absolute URI.") },
        { FakeMastodonServer::json(200, R"({"id":"1","client_id":"x","client_secret":null})"),
            QStringLiteral("Registering PELMORA on 127.0.0.1 failed: HTTP 200") },
    };
    for (const auto& r : registrations) {
        fake.on("POST", "/api/v1/apps", { r.answer });
        e = connectFails(PlatformTier::openApi, { { QStringLiteral("instance"), fake.base() } });
        EXPECT_EQ(e.message(), r.message);
        // No field is named, since the refusal comes from the server and not from something the
        // user typed.
        EXPECT_EQ(e.field(), std::nullopt);
    }

    // A state that is not the one sent is refused by the OAuth client.
    fake.on("POST", "/api/v1/apps", { fake.fixture(QStringLiteral("app.json")) });
    // The redirect matches and a code is present, so the state is the one thing wrong with this
    // answer.
    auto wrongState = std::make_shared<FixedAnswerBroker>(QUrl(QStringLiteral("http://127.0.0.1:52771/callback")),
        QUrl(QStringLiteral("http://127.0.0.1:52771/callback?code=abc&state=forged")));
    e = connectFails(PlatformTier::openApi, { { QStringLiteral("instance"), fake.base() } }, wrongState);
    EXPECT_TRUE(e.message().startsWith(u"Sign-in on 127.0.0.1 failed: ")) << e.message().toStdString();
    // Zero requests show that the state is checked before the code is spent.
    EXPECT_EQ(fake.count("POST", "/oauth/token"), 0);

    // A server that never answers.
    fake.on("GET", "/api/v2/instance", { Behaviour::of(Behaviour::Mode::neverAnswer) });
    // Moves the test clock on once the look-up has arrived, so the timeout strikes a request
    // already under way and the test need not wait 61 real seconds. Other requests leave the clock
    // alone.
    server.whenReceived([this](const testing::ReceivedRequest& r) {
        if (r.target == "/api/v2/instance")
            advanceSoon(61s);
    });
    e = connectFails(PlatformTier::openApi, { { QStringLiteral("instance"), fake.base() } });
    EXPECT_EQ(e.message(), u"127.0.0.1 did not answer in time. Check the address and your connection.");
    EXPECT_EQ(e.field(), u"instance");
}

TEST_F(MastodonSignInTest, APastedOutOfBandCode)
{
    mastodonServer();
    fake.on("POST", "/oauth/token",
        { FakeMastodonServer::json(
            200, R"({"access_token":"ZA-Yj3aBD8U8Cm7lKUp-lm9O9BmDgdhHzDeqsY8tlL0","token_type":"Bearer",
                                              "scope":"write:statuses write:media profile","created_at":1573979017})") });
    // The pasted code comes back as the query of the out-of-band address, without any state. That
    // is accepted here, whereas a state that is present but wrong is refused.
    auto broker = std::make_shared<FixedAnswerBroker>(
        QUrl(outOfBandRedirect), QUrl(outOfBandRedirect + QStringLiteral("?code=pasted-code")));
    auto context = makeContext(broker);
    const auto result
        = run(adapter->connect(PlatformTier::openApi, { { QStringLiteral("instance"), fake.base() } }, *context));
    const auto exchange = fake.requestsTo("POST", "/oauth/token");
    ASSERT_EQ(exchange.size(), 1);
    EXPECT_EQ(formValue(exchange[0], QStringLiteral("code")), u"pasted-code");
    // OAuth requires the exchange to repeat the redirect used for the authorization, so the
    // out-of-band address must arrive unchanged.
    EXPECT_EQ(formValue(exchange[0], QStringLiteral("redirect_uri")), outOfBandRedirect);
    EXPECT_EQ(formValue(exchange[0], QStringLiteral("code_verifier")).size(), 43);
    EXPECT_EQ(result.account.configString(QStringLiteral("redirectUri")), outOfBandRedirect);
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), u"ZA-Bd0yUG6C7Cv7bHQg-rw6J4MqUhxgDlHhytQ6saR7");
    // The token answer has no `expires_in`, so no expiry may be made up for it.
    EXPECT_FALSE(result.secrets.contains(QStringLiteral("expires_at")));
}

TEST_F(MastodonSignInTest, HandoffAccountsReconnectsAndRevoking)
{
    // A hand-off account is looked up on the server, then made without any sign-in.
    fake.on("GET", "/api/v2/instance", { fake.fixture(QStringLiteral("instance_v1_gotosocial.json")) });
    auto context = makeContext();
    // The handle is typed with spaces around it; the account must hold the trimmed `@me@gts`.
    auto handoff = run(adapter->connect(PlatformTier::handoff,
        { { QStringLiteral("instance"), fake.base() }, { QStringLiteral("handle"), QStringLiteral(" @me@gts ") } },
        *context));
    EXPECT_EQ(handoff.account.displayName, u"@me@gts (hand-off)");
    EXPECT_EQ(handoff.account.handle, u"@me@gts");
    EXPECT_TRUE(handoff.secrets.isEmpty());
    EXPECT_EQ(handoff.account.configString(QStringLiteral("software")), u"gotosocial");
    handoff = run(adapter->connect(PlatformTier::handoff, { { QStringLiteral("instance"), fake.base() } }, *context));
    // With no handle given, the host takes its place in the name.
    EXPECT_EQ(handoff.account.displayName, u"Hand-off (127.0.0.1)");
    EXPECT_EQ(adapter->signInPolicyFor(handoff.account).limit, SignInLimit::none);

    // A reconnect with another redirect registers anew instead of reusing the old client.
    auto a = account();
    a.config["redirectUri"] = "http://127.0.0.1:52771/callback";
    const SecretMap keys { { QStringLiteral("access_token"), QStringLiteral("t") },
        { QStringLiteral("client_id"), QStringLiteral("cid") },
        { QStringLiteral("client_secret"), QStringLiteral("cs") } };
    // The redirect equals the stored one, so the client's ID and secret go back into the input and
    // spare a new registration. The access token is left out.
    auto same = adapter->reconnectInput(a, keys, QUrl(QStringLiteral("http://127.0.0.1:52771/callback")));
    ASSERT_TRUE(same);
    EXPECT_EQ(*same,
        (ConnectInput { { QStringLiteral("instance"), fake.base() },
            { QStringLiteral("client_id"), QStringLiteral("cid") },
            { QStringLiteral("client_secret"), QStringLiteral("cs") } }));
    // An app is registered for particular redirects, so the old client would be refused with this
    // one; dropping it from the input makes `connect` register again.
    auto moved = adapter->reconnectInput(a, keys, QUrl(QStringLiteral("pelmora://callback")));
    EXPECT_EQ(*moved, (ConnectInput { { QStringLiteral("instance"), fake.base() } }));

    // Revoking: the stored endpoint; a failure is only a warning.
    a.config["revocationEndpoint"] = toStd(QString(fake.base() + QStringLiteral("/oauth/revoke")));
    fake.on("POST", "/oauth/revoke", { FakeMastodonServer::json(200, "{}") });
    run(adapter->disconnect(a, keys, *context));
    const auto revoke = fake.requestsTo("POST", "/oauth/revoke");
    ASSERT_EQ(revoke.size(), 1);
    EXPECT_EQ(formValue(revoke[0], QStringLiteral("token")), u"t");
    EXPECT_EQ(formValue(revoke[0], QStringLiteral("client_secret")), u"cs");
    // A closed port makes the revocation fail on the network. `disconnect` still has to finish
    // without an exception, since signing out must not depend on the server being reachable.
    a.config["revocationEndpoint"] = toStd(QStringLiteral("http://127.0.0.1:")
        + QString::number(testing::LoopbackServer::closedPort()) + QStringLiteral("/revoke"));
    run(adapter->disconnect(a, keys, *context));
    EXPECT_TRUE(logLines(LogLevel::warn).contains(QStringLiteral("Revoking the Mastodon token failed")));
    // Without a client secret nothing is sent.
    run(adapter->disconnect(a, { { QStringLiteral("access_token"), QStringLiteral("t") } }, *context));
    EXPECT_EQ(fake.count("POST", "/oauth/revoke"), 1);
}

// The account's config syncs between devices: a stored server that a typed one could not be, or a token or
// revocation endpoint that discovery would not have kept, gets no token, no refresh token and no client
// secret. Publishing and renewing are refused with what to do; a sign-out only warns.
TEST_F(MastodonSignInTest, StoredAddressesThatAreNotTheServersOwnGetNoSignIn)
{
    QList<QUrl> sent;
    // Records a request as it starts, so even one to a host that cannot be reached would show up
    // in `sent`.
    hooks->started = [&](const TransportRequest& r) { sent << r.url; };
    auto context = makeContext();
    // All the secrets are filled in and the expiry is past, so a renewal or revocation has
    // something to send. A missing or unexpired value could end the call early, and the test would
    // pass without reaching the address check.
    const SecretMap keys { { QStringLiteral("access_token"), QStringLiteral("t") },
        { QStringLiteral("refresh_token"), QStringLiteral("r") },
        { QStringLiteral("expires_at"), QStringLiteral("2026-03-01T11:00:00.000Z") },
        { QStringLiteral("client_id"), QStringLiteral("cid") },
        { QStringLiteral("client_secret"), QStringLiteral("cs") } };
    // Three ways to be unfit as a server: plain http to a remote host, a user name and password in
    // the address, and a scheme that is not HTTP.
    for (const char* instance :
        { "http://mastodon.example", "https://me:pw@mastodon.example", "ftp://mastodon.example" }) {
        SCOPED_TRACE(instance);
        ConnectedAccount a = account();
        a.config["instance"] = instance;
        const PublishResult r = publishThrough(*adapter, post(QStringLiteral("hello")), a, keys, context);
        ASSERT_FALSE(r.success);
        // `configuration`, not `auth`: signing in again is not the cure for a bad stored address.
        // Publishing reports it in the result, while `refreshSecrets` throws it.
        EXPECT_EQ(r.error->kind, PublishErrorKind::configuration) << r.error->message.toStdString();
        EXPECT_TRUE(r.error->message.startsWith(QStringLiteral("This account's stored server address")))
            << r.error->message.toStdString();
        EXPECT_EQ(failure<AdapterException>(adapter->refreshSecrets(a, keys, *context)).error().kind,
            PublishErrorKind::configuration);
        run(adapter->disconnect(a, keys, *context));
    }
    // The first two point at another host, and https does not make that acceptable. The last two
    // name the server's own host and must be refused all the same, one of them for the user name
    // and password it carries.
    for (const char* endpoint : { "http://collector.example/oauth/token", "https://collector.example/oauth/token",
             "https://127.0.0.1/oauth/token", "http://me:pw@127.0.0.1/oauth/token" }) {
        SCOPED_TRACE(endpoint);
        ConnectedAccount a = account();
        // The instance stays valid here, so a refusal can only be due to the endpoint.
        a.config["tokenEndpoint"] = endpoint;
        a.config["revocationEndpoint"] = endpoint;
        EXPECT_EQ(failure<AdapterException>(adapter->refreshSecrets(a, keys, *context)).error().kind,
            PublishErrorKind::configuration);
        run(adapter->disconnect(a, keys, *context));
    }
    // GoogleTest evaluates the streamed part only when the check fails, so `first()` is not called
    // on an empty list.
    EXPECT_TRUE(sent.isEmpty()) << sent.first().toString().toStdString();
    EXPECT_TRUE(logLines(LogLevel::warn)
                    .contains(QStringLiteral(
                        "Not revoking the token at collector.example: it is not the server's own https address")));
    // The hook refers to the local `sent`, so it is removed before that list goes out of scope and
    // the fixture is torn down.
    hooks->started = {};
}

} // namespace
} // namespace pelmora
