/*
 * Runs the adapter's sign-in from start to end: connecting, asking how long a token lasts, and
 * renewing it. Two local servers answer: an authorization server handles the authorize page and
 * the token endpoint, and the LinkedIn fake handles the profile and the token introspection.
 * connect checks the form, opens the browser through the broker, trades the code for tokens and
 * then reads the profile to build the account. The tests compare token counts and recorded
 * requests before and after a call to show which of these steps were reached.
 */
#include "linkedin_fixture.h"
#include "oauth2_mock_server.h"

#include "auth/sign_in_policies.h"
#include "util/form_encoding.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeLinkedInServer;

// The blanks around the id and the secret are deliberate: the tests expect "li-client" and
// "li-secret", so the adapter has to trim them. An empty version stands for a field left blank,
// for which 202609 is stored.
ConnectInput app(const char* version = "")
{
    return { { QStringLiteral("clientId"), QStringLiteral(" li-client ") },
        { QStringLiteral("clientSecret"), QStringLiteral(" li-secret ") },
        { QStringLiteral("apiVersion"), QString::fromLatin1(version) } };
}

// Joins the LinkedIn fixture with an authorization server, so the browser step and the token
// request are real HTTP exchanges on loopback.
class LinkedInConnectTest : public testing::WithAuthorizationServer<testing::LinkedInTest> {
protected:
    void SetUp() override
    {
        LinkedInTest::SetUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, which could not
        // sign in without this server.
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        // Changes two addresses in a copy and hands it back, so the other hosts keep pointing
        // where the base fixture put them.
        LinkedInHosts hosts = adapter->hosts();
        hosts.authorizePage = authServer->url(QStringLiteral("/authorize"));
        hosts.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        adapter->setHosts(hosts);
    }
    // Sets the profile answer from the recorded one, less the named fields. Only the keys of drop
    // are used; the values are ignored, which is why callers pass empty strings. A later call
    // replaces the earlier answer, so one test can go through several profiles.
    void userInfo(std::map<QByteArray, QByteArray> drop = {})
    {
        QByteArray body = fake.fixture(QStringLiteral("sign-in-with-linkedin-v2_userinfo.json")).body;
        Json info = Json::parse(body.toStdString());
        for (const auto& [key, unused] : drop)
            info.erase(key.toStdString());
        fake.on("GET", "/v2/userinfo", { FakeLinkedInServer::json(200, QByteArray::fromStdString(info.dump())) });
    }
    ConnectResult connect(ConnectInput input)
    {
        // The local context outlives the coroutine because run finishes it before this function
        // returns.
        auto context = makeContext(std::make_shared<testing::LoopbackBrowserBroker>());
        return run(adapter->connect(PlatformTier::byokApi, std::move(input), *context));
    }
    // Takes the tier as well, so that tiers LinkedIn does not offer can be tried. Nothing but a
    // ConnectException counts as the expected failure.
    ConnectException connectFails(PlatformTier tier, ConnectInput input)
    {
        auto context = makeContext(std::make_shared<testing::LoopbackBrowserBroker>());
        return failure<ConnectException>(adapter->connect(tier, std::move(input), *context));
    }
    void introspection(Behaviour answer) { fake.on("POST", "/oauth/v2/introspectToken", { std::move(answer) }); }
};

TEST_F(LinkedInConnectTest, SignsInWithOpenIdConnectAgainstARealAuthorizationServer)
{
    userInfo();
    // Kept in a variable because the address it opened is examined afterwards.
    auto broker = std::make_shared<testing::LoopbackBrowserBroker>();
    auto context = makeContext(broker);
    // Marks the place in the server's list of token requests, so that the one made by this sign-in
    // can be picked out below.
    const auto seen = authServer->tokenCount();
    const ConnectResult result = run(adapter->connect(PlatformTier::byokApi, app(), *context));

    QString scope;
    bool pkce = false;
    // The query is taken fully encoded because decodeForm does the decoding; text decoded
    // beforehand would be decoded twice.
    for (const auto& [k, v] : decodeForm(broker->opened.query(QUrl::FullyEncoded))) {
        if (k == u"scope")
            scope = v;
        if (k == u"code_challenge")
            pkce = true;
    }
    EXPECT_EQ(scope, u"openid profile w_member_social");
    EXPECT_FALSE(pkce);
    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["clientId"], "li-client");
    EXPECT_EQ(token["clientSecret"], "li-secret");
    // The secret travels in the form, not in an Authorization header. The missing code verifier
    // fits the missing code challenge above: a server that saw one without the other would refuse
    // the exchange.
    EXPECT_EQ(token["authorization"], nullptr);
    EXPECT_EQ(token["codeVerifier"], nullptr);
    EXPECT_EQ(token["redirectUri"], "http://127.0.0.1:52771/callback");
    // The profile is asked for with the token just issued, not with one from the fixture.
    EXPECT_EQ(fake.requestsTo("GET", "/v2/userinfo").first().header("authorization"),
        "Bearer " + result.secrets.value(QStringLiteral("access_token")).toUtf8());

    const ConnectedAccount& a = result.account;
    // The id joins the platform and the member id from the profile's "sub", so connecting the same
    // member again gives the same id.
    EXPECT_EQ(a.id, u"linkedin:782bbtaQ");
    EXPECT_EQ(a.platformId, u"linkedin");
    EXPECT_EQ(a.tier, PlatformTier::byokApi);
    EXPECT_EQ(a.displayName, u"Pelmora Tester");
    EXPECT_EQ(a.avatarUrl, u"http://127.0.0.1:1/dms/image/C5603AQ/profile-displayphoto");
    EXPECT_FALSE(a.handle);
    EXPECT_FALSE(a.profileUrl);
    EXPECT_EQ(a.createdAt, time.now());
    // The client secret is not part of the config, which is compared as a whole; it is stored
    // among the secrets. The redirect address is the same one that was sent with the token
    // request.
    EXPECT_EQ(a.config, Json::parse(R"({"clientId":"li-client","apiVersion":"202609","sub":"782bbtaQ",
            "personUrn":"urn:li:person:782bbtaQ","redirectUri":"http://127.0.0.1:52771/callback"})"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("client_secret")), u"li-secret");
    // The authorization server gave a refresh token: its end is reckoned a year from now.
    ASSERT_FALSE(result.secrets.value(QStringLiteral("refresh_token")).isEmpty());
    // 365 days of 24 hours are 8760 hours. The source "computed" marks the date as reckoned here
    // and not told by the server.
    EXPECT_EQ(result.secrets.value(QStringLiteral("refresh_expires_at")), (time.now() + 8760h).toTimestamp());
    EXPECT_EQ(result.secrets.value(QStringLiteral("refresh_expires_source")), u"computed");
    EXPECT_EQ(adapter->signInPolicyFor(a), SignInPolicies::linkedInFor(a));

    // Without a refresh token no end of one is stored.
    const SecretMap plain = LinkedInAdapter::withPartnerRefreshEnd(
        { { QStringLiteral("access_token"), QStringLiteral("a") } }, time.now());
    EXPECT_FALSE(plain.contains(QStringLiteral("refresh_expires_at")));
    EXPECT_FALSE(plain.contains(QStringLiteral("refresh_expires_source")));
}

TEST_F(LinkedInConnectTest, TheFormIsCheckedBeforeTheBrowserOpens)
{
    ConnectInput noId = app();
    // Blanks alone count as empty once trimmed. The secret below is missing altogether, so both
    // ways of leaving a field out are covered.
    noId[QStringLiteral("clientId")] = QStringLiteral("  ");
    ConnectInput noSecret = app();
    noSecret.remove(QStringLiteral("clientSecret"));
    // The last member names the form field the message belongs to. A refused tier is not the fault
    // of a field, so it has none. "2026-09" has a hyphen and "20269" one digit too few, and both
    // get the same sentence.
    const QList<testing::RefusedConnect> cases = {
        { PlatformTier::byokApi, noId, QStringLiteral("Enter the Client ID from your LinkedIn app"),
            QStringLiteral("clientId") },
        { PlatformTier::byokApi, noSecret, QStringLiteral("Enter the Primary Client Secret from your LinkedIn app"),
            QStringLiteral("clientSecret") },
        { PlatformTier::byokApi, app("2026-09"),
            QStringLiteral("The API version must look like 202609 (year and month)"), QStringLiteral("apiVersion") },
        { PlatformTier::byokApi, app("20269"), QStringLiteral("The API version must look like 202609 (year and month)"),
            QStringLiteral("apiVersion") },
        { PlatformTier::openApi, app(), QStringLiteral("LinkedIn does not support the Open API tier"), std::nullopt },
        { PlatformTier::webSession, app(),
            QStringLiteral("LinkedIn does not support the Web session (experimental) tier"), std::nullopt },
    };
    const auto seen = authServer->tokenCount();
    expectConnectRefusals(cases,
        [this](PlatformTier caseTier, const ConnectInput& caseForm) { return connectFails(caseTier, caseForm); });
    // No token was asked for and the fake got no request, so the refusals came from the form
    // alone.
    EXPECT_EQ(authServer->tokenCount(), seen);
    EXPECT_TRUE(server.requests().isEmpty());

    // A version of the right shape is kept.
    userInfo();
    EXPECT_EQ(connect(app("202701")).account.configString(QStringLiteral("apiVersion")), u"202701");

    // Without a browser there is no sign-in.
    auto context = makeContext();
    EXPECT_EQ(failure<ConnectException>(adapter->connect(PlatformTier::byokApi, app(), *context)).message(),
        u"Connecting LinkedIn needs a browser sign-in, which is not available here");
}

TEST_F(LinkedInConnectTest, ARefusedSignInSaysWhatToFix)
{
    // The server's description picks the sentence: one about the redirect address, one about a
    // scope, one about the client id. The last row matches none of these and falls back to the
    // general sentence, which quotes the error code and the description.
    const QList<std::pair<QString, QString>> cases = {
        { QStringLiteral("The redirect_uri does not match the registered value"),
            QStringLiteral("LinkedIn rejected the redirect URL. Add exactly http://127.0.0.1:52771/callback to your "
                           "app's Auth tab (\"Authorized redirect URLs for your app\") and try again.") },
        { QStringLiteral("Scope \"w_member_social\" is not authorized for your application"),
            QStringLiteral("Your LinkedIn app is missing a permission. Add the products \"Share on LinkedIn\" and "
                           "\"Sign In with LinkedIn using OpenID Connect\" on the Products tab, then try again.") },
        { QStringLiteral("invalid client id"),
            QStringLiteral(
                "LinkedIn did not accept the Client ID / Client Secret. Copy both again from the Auth tab.") },
        { QStringLiteral("The user cancelled LinkedIn login"),
            QStringLiteral("LinkedIn sign-in failed (access_denied: The user cancelled LinkedIn login)") },
    };
    // Kept aside so that each row adds its query to the plain page and not to the one the row
    // before left on the adapter.
    const QUrl page = *adapter->hosts().authorizePage;
    for (const auto& [said, message] : cases) {
        SCOPED_TRACE(said.toStdString());
        LinkedInHosts hosts = adapter->hosts();
        QUrl refusing = page;
        // The descriptions hold spaces and quotes, so they are percent-encoded before they become
        // a query value.
        refusing.setQuery(QStringLiteral("refuse=") + QString::fromLatin1(QUrl::toPercentEncoding(said)));
        hosts.authorizePage = refusing;
        adapter->setHosts(hosts);
        EXPECT_EQ(connectFails(PlatformTier::byokApi, app()).message(), message);
    }
    // A refused sign-in stops before the profile is read.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LinkedInConnectTest, TheProfileGivesTheNameAndTheMemberId)
{
    // Without "name" the given name is used alone, as the family name is gone too. With that
    // removed as well, the next profile falls back to "LinkedIn member". A missing picture leaves
    // the avatar unset and does not stop the sign-in.
    userInfo({ { "name", "" }, { "family_name", "" } });
    EXPECT_EQ(connect(app()).account.displayName, u"Pelmora");
    userInfo({ { "name", "" }, { "family_name", "" }, { "given_name", "" }, { "picture", "" } });
    const ConnectedAccount bare = connect(app()).account;
    EXPECT_EQ(bare.displayName, u"LinkedIn member");
    EXPECT_FALSE(bare.avatarUrl);

    // The member id has no fallback: the account id and the person URN are built from it, so
    // connecting fails.
    userInfo({ { "sub", "" } });
    EXPECT_EQ(connectFails(PlatformTier::byokApi, app()).message(),
        u"LinkedIn did not return your member id; try connecting again");
    // The token was already issued when this 403 arrives, hence a message that begins with "Signed
    // in, but".
    fake.on("GET", "/v2/userinfo", { fake.error(QStringLiteral("access-denied"), 403) });
    EXPECT_EQ(connectFails(PlatformTier::byokApi, app()).message(),
        u"Signed in, but LinkedIn refused to share your profile (HTTP 403). Make sure \"Sign In with LinkedIn using "
        u"OpenID Connect\" is added to your app.");
}

TEST_F(LinkedInConnectTest, AHandOffAccountNeedsOnlyALabel)
{
    // No broker is given, as this tier opens no browser.
    auto context = makeContext();
    const ConnectResult named = run(adapter->connect(
        PlatformTier::handoff, { { QStringLiteral("displayName"), QStringLiteral(" Work profile ") } }, *context));
    EXPECT_TRUE(named.account.id.startsWith(u"linkedin:handoff:"));
    // The prefix is followed by 36 characters that differ from one account to the next, so several
    // hand-off accounts can stand side by side, unlike the other tier, where the member id
    // decides.
    EXPECT_EQ(named.account.id.size(), QStringLiteral("linkedin:handoff:").size() + 36);
    EXPECT_EQ(named.account.displayName, u"Work profile");
    EXPECT_EQ(named.account.tier, PlatformTier::handoff);
    EXPECT_TRUE(named.secrets.isEmpty());
    EXPECT_TRUE(named.account.config.empty());
    const ConnectResult unnamed = run(adapter->connect(PlatformTier::handoff, {}, *context));
    EXPECT_EQ(unnamed.account.displayName, u"LinkedIn (hand-off)");
    EXPECT_NE(unnamed.account.id, named.account.id);
    EXPECT_FALSE(adapter->canReadSignIn(unnamed.account));
}

TEST_F(LinkedInConnectTest, TheServerSaysHowLongTheSignInLasts)
{
    auto context = makeContext();
    // An empty map stands for the fixture's usual secrets, so this helper cannot be used to try a
    // sign-in without any keys.
    const auto read = [&](SecretMap keys = {}) {
        return run(adapter->readSignIn(account(), keys.isEmpty() ? secrets() : keys, *context));
    };
    introspection(fake.fixture(QStringLiteral("token-introspection_active.json"), 200,
        { { "active", "true" }, { "clientId", "li-client" }, { "expiresAt", "1795000000" } }));
    auto r = read();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isValid);
    EXPECT_EQ(r->readAt, time.now());
    // The server counts seconds and DateTime is given microseconds: 1,795,000,000 times 1,000,000.
    EXPECT_EQ(r->expiresAt, DateTime::fromMicrosecondsSinceEpoch(1'795'000'000'000'000, true));
    const auto sent = decodeForm(QString::fromUtf8(fake.requestsTo("POST", "/oauth/v2/introspectToken").last().body));
    EXPECT_EQ(sent,
        (TextPairs { { QStringLiteral("client_id"), QStringLiteral("li-client") },
            { QStringLiteral("client_secret"), QStringLiteral("li-secret") },
            { QStringLiteral("token"), QStringLiteral("li-access-1") } }));

    // An inactive token still gives a reading, one that says the sign-in is not valid. Its expiry
    // of 0 is not turned into a date in 1970 but left unset.
    introspection(fake.fixture(QStringLiteral("token-introspection_active.json"), 200,
        { { "active", "false" }, { "clientId", "li-client" }, { "expiresAt", "0" } }));
    r = read();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isValid);
    EXPECT_FALSE(r->expiresAt);

    // A refused or cut-off answer gives no reading at all, which is different from a reading that
    // says "not valid": a failed question must not pass for an ended sign-in.
    introspection(fake.error(QStringLiteral("unauthorized"), 401));
    EXPECT_FALSE(read());
    introspection(Behaviour::of(Behaviour::Mode::truncated, 5));
    EXPECT_FALSE(read());

    // Without the app's secret there is nothing to ask with.
    const int asked = fake.count("POST", "/oauth/v2/introspectToken");
    // The other keys stay in the map, so it is not empty and the helper passes it on as it is.
    SecretMap noSecret = secrets();
    noSecret.remove(QStringLiteral("client_secret"));
    EXPECT_FALSE(read(noSecret));
    EXPECT_EQ(fake.count("POST", "/oauth/v2/introspectToken"), asked);
}

TEST_F(LinkedInConnectTest, ASignInIsRenewedOnlyWhenExpiredAndRenewable)
{
    auto context = makeContext();
    const auto before = authServer->tokenCount();
    // No value means there is nothing new to store: the access token has not run out, so the
    // server is not asked.
    EXPECT_EQ(run(adapter->refreshSecrets(account(), secrets(), *context)), std::nullopt);
    EXPECT_EQ(authServer->tokenCount(), before);

    SecretMap expired = secrets();
    // Expired one hour ago and with no refresh token, so reconnecting is the one way on.
    expired[QStringLiteral("expires_at")] = (time.now() - 1h).toTimestamp();
    auto e = failure<AdapterException>(adapter->refreshSecrets(account(), expired, *context)).error();
    EXPECT_EQ(e.kind, PublishErrorKind::auth);
    EXPECT_EQ(e.message,
        u"Your LinkedIn sign-in has expired (LinkedIn tokens last 60 days). Reconnect LinkedIn in Accounts.");
    // With no keys at all the sentence differs: nothing has expired, there is just no sign-in.
    e = failure<AdapterException>(adapter->refreshSecrets(account(), {}, *context)).error();
    EXPECT_EQ(e.message, u"LinkedIn is not signed in. Reconnect LinkedIn in Accounts.");

    // An app that LinkedIn gives refresh tokens renews once the access token ran out; the rest of the keys stay.
    expired[QStringLiteral("refresh_token")] = QStringLiteral("li-refresh-1");
    expired[QStringLiteral("refresh_expires_at")] = QStringLiteral("2027-03-01T12:00:00.000Z");
    const auto renewed = run(adapter->refreshSecrets(account(), expired, *context));
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->value(QStringLiteral("access_token")), u"li-access-1");
    EXPECT_EQ(renewed->value(QStringLiteral("client_secret")), u"li-secret");
    // Renewing does not start another year: the end of the refresh token stays the date stored
    // before.
    EXPECT_EQ(renewed->value(QStringLiteral("refresh_expires_at")), u"2027-03-01T12:00:00.000Z");
    const Json grant = authServer->tokenRequestAfter(before);
    EXPECT_EQ(grant["grant"], "refresh_token");
    EXPECT_EQ(grant["clientSecret"], "li-secret");

    // A refused grant asks to reconnect.
    expired[QStringLiteral("refresh_token")] = QStringLiteral("revoked");
    e = failure<AdapterException>(adapter->refreshSecrets(account(), expired, *context)).error();
    EXPECT_EQ(e.kind, PublishErrorKind::auth);
    EXPECT_EQ(e.message,
        u"Your LinkedIn sign-in has expired (LinkedIn tokens last 60 days). Reconnect LinkedIn in Accounts.");
    EXPECT_TRUE(e.raw);

    // A hand-off account holds no tokens. Empty keys are normal for it, so it gets no value where
    // the other tier raised "not signed in" above.
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    EXPECT_EQ(run(adapter->refreshSecrets(handoff, {}, *context)), std::nullopt);
}

} // namespace
} // namespace pelmora
