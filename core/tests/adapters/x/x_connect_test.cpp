/*
 * Runs the X adapter's connect step against two local servers: an OAuth 2 authorization server for
 * the browser sign-in and the scripted X API inherited from XTest for the account lookup. A test
 * scripts /2/users/me when the flow should get that far, calls connect with a tier and a map of
 * input fields, and then reads the returned account and secrets or the ConnectException. SetUp has
 * to point the adapter at the authorization server before a browser sign-in starts. The loopback
 * broker takes the browser's place and keeps the address it was asked to open.
 */
#include "oauth2_mock_server.h"
#include "x_fixture.h"

#include "auth/sign_in_policies.h"

#include <QUrlQuery>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeXServer;

// A complete set of four keys. The API key is padded with spaces so that a test can see it stored
// trimmed, and passing another token changes the access token alone.
ConnectInput keys(const char* token = "2244994945-AbCdEf")
{
    return { { QStringLiteral("api_key"), QStringLiteral(" ck ") },
        { QStringLiteral("api_key_secret"), QStringLiteral("cs") },
        { QStringLiteral("access_token"), QString::fromLatin1(token) },
        { QStringLiteral("access_token_secret"), QStringLiteral("ts") } };
}

class XConnectTest : public testing::WithAuthorizationServer<testing::XTest> {
protected:
    // The base SetUp comes first because it installs the API and web hosts. They are read back and
    // only the two OAuth addresses are changed; starting from an empty XHosts here would drop the
    // fake API.
    void SetUp() override
    {
        XTest::SetUp();
        // A fatal failure leaves SetUp at once and the test body is not run, so no address is ever
        // built from port 0.
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        XHosts hosts = adapter->hosts();
        hosts.authorizePage = authServer->url(QStringLiteral("/authorize"));
        hosts.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        adapter->setHosts(hosts);
    }
    // The two arguments reach the adapter by different routes: the subscription is part of the
    // JSON body, the access level is a response header.
    void me(const QByteArray& subscription = "None", const QByteArray& access = "read-write")
    {
        fake.on("/2/users/me",
            { fake.fixture(QStringLiteral("users_get-my-user.json"), 200, { { "subscription", subscription } },
                { { "x-access-level", access } }) },
            "GET");
    }
    // The context is held in a local so that it lives until the connect attempt has ended. The
    // broker is passed even where pasted keys make no use of it, so one helper serves both ways of
    // signing in.
    ConnectException connectFails(PlatformTier tier, ConnectInput input)
    {
        auto context = makeContext(std::make_shared<testing::LoopbackBrowserBroker>());
        return failure<ConnectException>(adapter->connect(tier, std::move(input), *context));
    }
};

TEST_F(XConnectTest, SignsInWithPkceAgainstARealAuthorizationServer)
{
    me("PremiumPlus");
    auto broker = std::make_shared<testing::LoopbackBrowserBroker>();
    auto context = makeContext(broker);
    // Taken before connecting, so that tokenRequestAfter(seen) finds the token request made by
    // this sign-in.
    const auto seen = authServer->tokenCount();
    const ConnectResult result = run(adapter->connect(
        PlatformTier::byokApi, { { QStringLiteral("client_id"), QStringLiteral(" client-1 ") } }, *context));

    const QUrlQuery page(broker->opened);
    EXPECT_EQ(page.queryItemValue(QStringLiteral("code_challenge_method")), u"S256");
    // A form may write a space as a plus sign, which QUrlQuery would leave as a plus. The scopes
    // are therefore decoded as form data from the still encoded query.
    QString scope;
    for (const auto& [k, v] : decodeForm(broker->opened.query(QUrl::FullyEncoded)))
        if (k == u"scope")
            scope = v;
    EXPECT_EQ(scope, u"tweet.read tweet.write users.read media.write offline.access");
    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["clientId"], "client-1");
    // Without a client secret there is no Authorization header; the client names itself in the
    // form, and the code verifier ties the token request to the sign-in page. 43 characters is the
    // shortest verifier PKCE allows.
    EXPECT_EQ(token["authorization"], nullptr);
    EXPECT_EQ(token["codeVerifier"].get<std::string>().size(), 43u);
    // The account lookup already uses the token just issued, so the account details belong to that
    // token.
    EXPECT_EQ(fake.requestsTo("/2/users/me", "GET").first().header("authorization"),
        "Bearer " + result.secrets.value(QStringLiteral("access_token")).toUtf8());

    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, u"x-2244994945");
    EXPECT_EQ(a.displayName, u"Pelmora Tester (@pelmora_test)");
    EXPECT_EQ(a.handle, u"@pelmora_test");
    // Built from the web host set in XTest::SetUp and the handle without its "@".
    EXPECT_EQ(a.profileUrl, u"http://127.0.0.1:1/pelmora_test");
    EXPECT_EQ(a.configString(QStringLiteral("authMode")), u"oauth2");
    EXPECT_EQ(a.configString(QStringLiteral("clientId")), u"client-1");
    EXPECT_EQ(a.configString(QStringLiteral("subscriptionTier")), u"premium_plus");
    EXPECT_EQ(a.configString(QStringLiteral("subscriptionSource")), u"detected");
    // For a client without a secret the flag is absent, not stored as false.
    EXPECT_FALSE(a.config.contains("confidentialClient"));
    EXPECT_FALSE(result.secrets.value(QStringLiteral("refresh_token")).isEmpty());
    EXPECT_TRUE(adapter->rotatesRefreshTokensFor(a));
    // The limit follows the detected subscription: "PremiumPlus" from the lookup became
    // premium_plus in the config, and that gives 25,000 characters.
    EXPECT_EQ(adapter->descriptorForAccount(a).text.limit, 25'000);

    // Renewal: not yet due gives nothing; an expired token is renewed with the stored Client ID.
    EXPECT_EQ(run(adapter->refreshSecrets(a, result.secrets, *context)), std::nullopt);
    // Only the expiry differs from the secrets that needed no renewal a moment ago, so it alone
    // causes the token request.
    SecretMap stale = result.secrets;
    stale[QStringLiteral("expires_at")] = QStringLiteral("2020-01-01T00:00:00.000Z");
    const auto before = authServer->tokenCount();
    const auto renewed = run(adapter->refreshSecrets(a, stale, *context));
    ASSERT_TRUE(renewed);
    EXPECT_FALSE(renewed->value(QStringLiteral("access_token")).isEmpty());
    EXPECT_NE(renewed->value(QStringLiteral("expires_at")), stale.value(QStringLiteral("expires_at")));
    EXPECT_EQ(authServer->tokenRequestAfter(before)["grant"], "refresh_token");
    // The expiry is still in the past, so a renewal is attempted and refused. That throws, which
    // keeps a lost sign-in apart from the nullopt that means nothing was due.
    stale[QStringLiteral("refresh_token")] = QStringLiteral("revoked");
    EXPECT_THROW(run(adapter->refreshSecrets(a, stale, *context)), OAuthException);
}

TEST_F(XConnectTest, AConfidentialAppSendsItsSecretWithBasicAuth)
{
    me();
    auto context = makeContext(std::make_shared<testing::LoopbackBrowserBroker>());
    const auto seen = authServer->tokenCount();
    const ConnectResult result = run(adapter->connect(PlatformTier::byokApi,
        { { QStringLiteral("client_id"), QStringLiteral("client-2") },
            { QStringLiteral("client_secret"), QStringLiteral("s3cret") } },
        *context));
    const Json token = authServer->tokenRequestAfter(seen);
    // The header is "Basic " plus the base64 of id, colon and secret. The client id is expected in
    // the form as well.
    EXPECT_EQ(token["authorization"], "Basic " + QByteArray("client-2:s3cret").toBase64().toStdString());
    EXPECT_EQ(token["clientId"], "client-2");
    EXPECT_EQ(result.account.config["confidentialClient"], true);
    // The secret is kept among the secrets; the account config gets the confidentialClient flag.
    EXPECT_EQ(result.secrets.value(QStringLiteral("client_secret")), u"s3cret");
}

TEST_F(XConnectTest, ARefusedBrowserSignInSaysWhatToFix)
{
    // The refusal is requested through the query of the authorize address, percent-encoded because
    // the reason contains a space. The adapter has to keep this query when it adds its own
    // parameters, or the reason would not come back in the message.
    XHosts hosts = adapter->hosts();
    QUrl refusing = *hosts.authorizePage;
    refusing.setQuery(QStringLiteral("refuse=")
        + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("invalid redirect_uri"))));
    hosts.authorizePage = refusing;
    adapter->setHosts(hosts);
    const ConnectException e
        = connectFails(PlatformTier::byokApi, { { QStringLiteral("client_id"), QStringLiteral("client-1") } });
    EXPECT_EQ(e.message(),
        QStringLiteral("X refused the sign-in: invalid redirect_uri. Add http://127.0.0.1:52771/callback to the "
                       "Callback URLs of your X app (exact match)."));
}

TEST_F(XConnectTest, ConnectsWithFourPastedKeys)
{
    me("Basic");
    // No broker is given, since pasted keys open no browser.
    auto context = makeContext();
    const ConnectResult result = run(adapter->connect(PlatformTier::byokApi, keys(), *context));
    EXPECT_EQ(result.account.configString(QStringLiteral("authMode")), u"oauth1");
    EXPECT_EQ(result.account.configString(QStringLiteral("userId")), u"2244994945");
    EXPECT_EQ(result.account.configString(QStringLiteral("subscriptionTier")), u"basic");
    // The pasted " ck " is trimmed and stored under a different name from the input field.
    EXPECT_EQ(result.secrets.value(QStringLiteral("oauth1_consumer_key")), u"ck");
    EXPECT_TRUE(fake.requestsTo("/2/users/me", "GET").first().header("authorization").startsWith("OAuth "));
    EXPECT_FALSE(adapter->rotatesRefreshTokensFor(result.account));
    // Pasted keys have no refresh token to rotate, so their policy carries a fixed end instead.
    EXPECT_EQ(adapter->signInPolicyFor(result.account).fixedEnd, SignInPolicies::xKeysEnd());
}

TEST_F(XConnectTest, RefusesIncompleteWrongOrReadOnlyKeys)
{
    // Here start is the beginning of the expected message, and field is the input the error points
    // to.
    struct Case {
        const char* name;
        ConnectInput input;
        QString start;
        std::optional<QString> field;
    };
    // A value of spaces only counts as not filled in.
    ConnectInput missing = keys();
    missing[QStringLiteral("api_key_secret")] = QStringLiteral("  ");
    const Case cases[] = {
        { "a key missing", missing,
            QStringLiteral("Paste the API Key Secret too: the keys only work as a set of four."),
            QStringLiteral("api_key_secret") },
        { "the Bearer Token", keys("AAAAAAAAAAAAAAAAAAAAAMLheAAAAAAA0%2BuSeid"),
            QStringLiteral("That is the Bearer Token. Paste the Access Token instead"),
            QStringLiteral("access_token") },
        { "no keys and no client id", {},
            QStringLiteral("Paste the four keys (API Key and Secret, Access Token and Secret), or"),
            QStringLiteral("client_id") },
    };
    // /2/users/me is not scripted yet, so these messages come from checking the input and not from
    // an answer by X.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectException e = connectFails(PlatformTier::byokApi, c.input);
        EXPECT_TRUE(e.message().startsWith(c.start)) << e.message().toStdString();
        EXPECT_EQ(e.field(), c.field);
    }

    // The keys are now well formed and the lookup succeeds; the access level header alone makes
    // connect refuse them.
    me("None", "read");
    const ConnectException readOnly = connectFails(PlatformTier::byokApi, keys());
    EXPECT_TRUE(readOnly.message().startsWith(QStringLiteral("These keys can only read (X reports \"read\")")));
    EXPECT_EQ(readOnly.field(), u"access_token");

    fake.on("/2/users/me", { fake.error(QStringLiteral("unauthorized"), 401) }, "GET");
    EXPECT_TRUE(connectFails(PlatformTier::byokApi, keys())
                    .message()
                    .startsWith(QStringLiteral("X did not accept the keys (X said: Unauthorized).")));
    // The same complete keys are refused on a tier that X does not offer.
    EXPECT_TRUE(
        connectFails(PlatformTier::openApi, keys()).message().startsWith(QStringLiteral("X does not support the ")));
}

TEST_F(XConnectTest, HandOffNeedsOnlyAUsername)
{
    auto context = makeContext();
    const ConnectResult result = run(adapter->connect(PlatformTier::handoff,
        { { QStringLiteral("handle"), QStringLiteral(" @pelmora_test ") },
            { QStringLiteral("subscriptionTier"), QStringLiteral("premium") } },
        *context));
    EXPECT_TRUE(result.account.id.startsWith(QStringLiteral("x-handoff-")));
    EXPECT_EQ(result.account.displayName, u"@pelmora_test (hand-off)");
    EXPECT_TRUE(result.secrets.isEmpty());
    // The bad handle below is refused with its field named, just as a bad key is.
    EXPECT_EQ(adapter->connectSpecs().size(), 2);
    EXPECT_EQ(
        connectFails(PlatformTier::handoff, { { QStringLiteral("handle"), QStringLiteral("has space") } }).field(),
        u"handle");
    // Covers both connects above: neither the accepted nor the refused username led to an API
    // call.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace pelmora
