// Connecting Tumblr accounts: the browser sign-in against a real OAuth 2 server (oauth2-mock-server) with the
// blogs read from the fake Tumblr API, the redirect Tumblr registers ("localhost", the app's scheme with its
// slash), the four pasted OAuth 1.0a keys, the blog chosen, the forms' checks, the hand-off account, and the
// renewal of a browser sign-in.

#include "tumblr_fixture.h"

#include "oauth2_mock_server.h"
#include "util/form_encoding.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

/// A browser that comes back with the request's own state and an error of the authorization server.
class RefusingBroker : public ApprovingBroker {
public:
    RefusingBroker(QString error, QString description)
        : ApprovingBroker(QUrl(QStringLiteral("http://127.0.0.1:52771/callback")))
        , m_error(std::move(error))
        , m_description(std::move(description))
    { }
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirect, std::chrono::milliseconds) override
    {
        opened = authorizationUrl;
        QUrl back = redirect;
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("error"), m_error);
        query.addQueryItem(QStringLiteral("error_description"), m_description);
        query.addQueryItem(
            QStringLiteral("state"), QUrlQuery(authorizationUrl).queryItemValue(QStringLiteral("state")));
        back.setQuery(query);
        co_return back;
    }

private:
    QString m_error;
    QString m_description;
};

class TumblrConnectTest : public WithAuthorizationServer<TumblrTest> {
protected:
    void SetUp() override
    {
        TumblrTest::SetUp();
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        TumblrSites sites = adapter->hosts();
        sites.signIn.authorizePage = authServer->url(QStringLiteral("/authorize"));
        sites.signIn.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        adapter->setHosts(sites);
        fake.on("GET", "/user/info", { fake.fixture(QStringLiteral("user_info.json")) });
    }
    static ConnectInput app(const char* blog = "")
    {
        return { { QStringLiteral("consumerKey"), QStringLiteral(" ck-1 ") },
            { QStringLiteral("consumerSecret"), QStringLiteral(" cs-1 ") },
            { QStringLiteral("blog"), QString::fromUtf8(blog) } };
    }
    static ConnectInput keys(const char* blog = "")
    {
        ConnectInput input = app(blog);
        input.insert(QStringLiteral("oauthToken"), QStringLiteral("tok-1"));
        input.insert(QStringLiteral("oauthTokenSecret"), QStringLiteral("tsec-1"));
        return input;
    }
    ConnectResult connect(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return connectOn(*adapter, QStringLiteral("Tumblr"), tier, std::move(input), std::move(broker));
    }
    ConnectException connectFails(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return connectRefusedOn(*adapter, QStringLiteral("Tumblr"), tier, std::move(input), std::move(broker));
    }
};

TEST_F(TumblrConnectTest, SignsInThroughARealAuthorizationServerWithTheSecretInTheBody)
{
    auto broker = std::make_shared<LoopbackBrowserBroker>();
    const auto seen = authServer->tokenCount();
    const ConnectResult result = connect(PlatformTier::byokApi, app(), broker);

    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["clientId"], "ck-1");
    EXPECT_EQ(token["clientSecret"], "cs-1");
    EXPECT_EQ(token["codeVerifier"], nullptr);
    // The loopback address Tumblr lets an app register: "localhost", never 127.0.0.1.
    EXPECT_EQ(token["redirectUri"], "http://localhost:52771/callback");
    const QUrlQuery asked(broker->opened);
    const TextPairs form = decodeForm(broker->opened.query(QUrl::FullyEncoded));
    EXPECT_TRUE(form.contains({ QStringLiteral("scope"), QStringLiteral("basic write offline_access") }));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("client_id")), u"ck-1");
    EXPECT_FALSE(asked.hasQueryItem(QStringLiteral("code_challenge")));

    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, u"tumblr:t:Qx9-ab_C");
    EXPECT_EQ(a.tier, PlatformTier::byokApi);
    EXPECT_EQ(a.displayName, u"PELMORA test blog (pelmora)");
    EXPECT_EQ(a.handle, u"pelmora");
    EXPECT_EQ(a.profileUrl, u"https://pelmora.tumblr.com/");
    EXPECT_EQ(a.config,
        (Json { { "consumerKey", "ck-1" }, { "blogName", "pelmora" }, { "blogUuid", "t:Qx9-ab_C" },
            { "blogUrl", "https://pelmora.tumblr.com/" }, { "userName", "pelmora-person" },
            { "blogNames", { "pelmora-notes", "pelmora" } }, { "authMode", "oauth2" },
            { "redirectUri", "http://localhost:52771/callback" } }))
        << a.config.dump();
    EXPECT_EQ(result.secrets.value(QStringLiteral("consumer_secret")), u"cs-1");
    const QString access = result.secrets.value(QStringLiteral("access_token"));
    EXPECT_FALSE(access.isEmpty());
    EXPECT_FALSE(result.secrets.value(QStringLiteral("refresh_token")).isEmpty());

    const auto info = fake.requestsTo("GET", "/user/info");
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info[0].header("Authorization"), "Bearer " + access.toUtf8());
}

// Tumblr's apps register "localhost", which resolves to either loopback: the sign-in works as well with an
// authorization server on ::1.
TEST_F(TumblrConnectTest, SignsInWithAnAuthorizationServerOnTheIPv6Loopback)
{
    AuthorizationServer six(QStringLiteral("::1"));
    ASSERT_NE(six.port(), 0) << "the authorization server did not start on ::1";
    TumblrSites sites = adapter->hosts();
    sites.signIn.authorizePage = six.url(QStringLiteral("/authorize"));
    sites.signIn.tokenEndpoint = six.url(QStringLiteral("/token"));
    adapter->setHosts(sites);
    auto broker = std::make_shared<LoopbackBrowserBroker>();
    const auto seen = six.tokenCount();
    const ConnectResult result = connect(PlatformTier::byokApi, app(), broker);
    EXPECT_EQ(broker->opened.host(), u"::1");
    const Json token = six.tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["redirectUri"], "http://localhost:52771/callback");
    EXPECT_FALSE(result.secrets.value(QStringLiteral("access_token")).isEmpty());
    EXPECT_EQ(result.account.id, u"tumblr:t:Qx9-ab_C");
}

TEST_F(TumblrConnectTest, TheRedirectTumblrRegisters)
{
    const struct {
        const char* chosen;
        const char* typed;
        const char* used;
    } cases[] = {
        { "http://127.0.0.1:52771/callback", "", "http://localhost:52771/callback" },
        { "pelmora://callback", "", "pelmora://callback/" },
        { "http://127.0.0.1:52771/callback", " http://127.0.0.1:52771/callback ", "http://127.0.0.1:52771/callback" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        auto broker = std::make_shared<ApprovingBroker>(QUrl(QString::fromLatin1(c.chosen)));
        ConnectInput input = app();
        input.insert(QStringLiteral("redirectUri"), QString::fromLatin1(c.typed));
        const ConnectResult result = connect(PlatformTier::byokApi, input, broker);
        EXPECT_EQ(QUrlQuery(broker->opened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
            QString::fromLatin1(c.used));
        EXPECT_EQ(result.account.config["redirectUri"], c.used);
        if (!*c.typed) {
            EXPECT_EQ(broker->offered, std::make_pair(true, true));
        }
    }
}

TEST_F(TumblrConnectTest, ARefusedSignInNamesTheAddressToRegister)
{
    auto broker
        = std::make_shared<RefusingBroker>(QStringLiteral("invalid_request"), QStringLiteral("redirect_uri mismatch"));
    const ConnectException e = connectFails(PlatformTier::byokApi, app(), broker);
    EXPECT_EQ(e.message(),
        u"Tumblr refused the return address PELMORA asked for: http://localhost:52771/callback. In your app at "
        "tumblr.com/oauth/apps, \"OAuth2 redirect URLs\" must contain exactly that address (same host, port and "
        "path). Save the app, then connect again. If your app lists http://127.0.0.1:52771/callback instead, type "
        "that into \"Redirect URI (advanced)\". Tumblr said: \"invalid_request: redirect_uri mismatch\".");
    EXPECT_EQ(fake.count("GET", "/user/info"), 0);
    const auto denied = std::make_shared<RefusingBroker>(QStringLiteral("access_denied"), QStringLiteral("no"));
    EXPECT_EQ(
        connectFails(PlatformTier::byokApi, app(), denied).message(), u"You did not allow PELMORA to access Tumblr.");
    const auto client = std::make_shared<RefusingBroker>(QStringLiteral("invalid_client"), QString());
    EXPECT_EQ(connectFails(PlatformTier::byokApi, app(), client).message(),
        u"Tumblr did not accept the Consumer Key / Secret Key. Copy both again from tumblr.com/oauth/apps. Tumblr "
        "said: \"invalid_client\".");
}

TEST_F(TumblrConnectTest, PastedKeysSignTheUserInfoRequest)
{
    const ConnectResult result = connect(PlatformTier::byokApi, keys("pelmora-notes"));
    EXPECT_EQ(result.account.id, u"tumblr:t:NoTes-1");
    EXPECT_EQ(result.account.displayName, u"Notes (pelmora-notes)");
    EXPECT_EQ(result.account.config["authMode"], "oauth1");
    EXPECT_FALSE(result.account.config.contains("redirectUri"));
    EXPECT_EQ(result.secrets, oauth1Keys());
    const auto info = fake.requestsTo("GET", "/user/info");
    ASSERT_EQ(info.size(), 1);
    const QByteArray authorization = info[0].header("Authorization");
    EXPECT_TRUE(authorization.startsWith("OAuth ")) << authorization.toStdString();
    EXPECT_TRUE(authorization.contains("oauth_signature_method=\"HMAC-SHA1\"")) << authorization.toStdString();

    fake.on("GET", "/user/info",
        { FakeTumblr::json(
            401, R"({"meta":{"status":401,"msg":"Unauthorized"},"errors":[{"title":"Unauthorized"}]})") });
    EXPECT_EQ(connectFails(PlatformTier::byokApi, keys()).message(),
        u"Tumblr did not accept the keys. Tumblr said: \"Unauthorized\". The OAuth Token and Token Secret must come "
        "from the API console for this same app (same Consumer Key and Secret Key): copy all four again. Also check "
        "that this device's date and time are right; Tumblr refuses signed requests from a clock that is off.");
    fake.on("GET", "/user/info", { FakeTumblr::json(500, "") });
    EXPECT_EQ(connectFails(PlatformTier::byokApi, keys()).message(),
        u"Tumblr refused to list your blogs with these keys (HTTP 500). Try again.");
}

TEST_F(TumblrConnectTest, TheBlogThePersonNamed)
{
    const struct {
        const char* typed;
        const char* id;
    } cases[] = {
        { "", "tumblr:t:Qx9-ab_C" },
        { "HTTPS://Pelmora-Notes.tumblr.com/post/1", "tumblr:t:NoTes-1" },
        { "@pelmora-notes", "tumblr:t:NoTes-1" },
        { "t:qx9-ab_c", "tumblr:t:Qx9-ab_C" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(connect(PlatformTier::byokApi, keys(c.typed)).account.id, QString::fromLatin1(c.id));
    }
    const ConnectException e = connectFails(PlatformTier::byokApi, keys("Nobody"));
    EXPECT_EQ(e.message(), u"You have no blog called \"Nobody\". Your blogs: pelmora-notes, pelmora");
    EXPECT_EQ(e.field(), u"blog");

    // A single blog without a "primary" flag is still the main one; a user without blogs cannot post.
    fake.on("GET", "/user/info",
        { FakeTumblr::json(200, R"({"response":{"user":{"name":"u","blogs":[{"name":"solo"}]}}})") });
    const ConnectResult solo = connect(PlatformTier::byokApi, keys());
    EXPECT_EQ(solo.account.id, u"tumblr:solo");
    EXPECT_EQ(solo.account.profileUrl, u"https://solo.tumblr.com/");
    fake.on("GET", "/user/info", { FakeTumblr::json(200, R"({"response":{"user":{"name":"u","blogs":[]}}})") });
    EXPECT_EQ(connectFails(PlatformTier::byokApi, keys()).message(), u"Your Tumblr account has no blogs to post to");
}

TEST_F(TumblrConnectTest, FormsAreCheckedBeforeAnyRequest)
{
    ConnectInput noKey = app();
    noKey[QStringLiteral("consumerKey")] = QStringLiteral(" ");
    ConnectInput noSecret = app();
    noSecret.remove(QStringLiteral("consumerSecret"));
    ConnectInput tokenOnly = app();
    tokenOnly[QStringLiteral("oauthToken")] = QStringLiteral("t");
    ConnectInput secretOnly = app();
    secretOnly[QStringLiteral("oauthTokenSecret")] = QStringLiteral("s");
    ConnectInput badRedirect = app();
    badRedirect[QStringLiteral("redirectUri")] = QStringLiteral("localhost:52771/callback here");
    const QList<RefusedConnect> cases = {
        { PlatformTier::byokApi, noKey, QStringLiteral("Enter the OAuth Consumer Key of your Tumblr app"),
            QStringLiteral("consumerKey") },
        { PlatformTier::byokApi, noSecret, QStringLiteral("Enter the Secret Key of your Tumblr app"),
            QStringLiteral("consumerSecret") },
        { PlatformTier::byokApi, tokenOnly,
            QStringLiteral("Paste the OAuth Token Secret too, or clear the Token to sign in with the browser"),
            QStringLiteral("oauthTokenSecret") },
        { PlatformTier::byokApi, secretOnly,
            QStringLiteral("Paste the OAuth Token too, or clear the Token Secret to sign in with the browser"),
            QStringLiteral("oauthToken") },
        { PlatformTier::byokApi, badRedirect,
            QStringLiteral("The redirect URI must be a full address such as http://localhost:52771/callback"),
            QStringLiteral("redirectUri") },
        { PlatformTier::openApi, app(), QStringLiteral("Tumblr does not support the Open API tier"), std::nullopt },
    };
    expectConnectRefusals(cases,
        [this](PlatformTier caseTier, const ConnectInput& caseForm) { return connectFails(caseTier, caseForm); });
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TumblrConnectTest, AHandoffAccountNeedsNothing)
{
    const ConnectResult named
        = connect(PlatformTier::handoff, { { QStringLiteral("displayName"), QStringLiteral(" My blog ") } });
    EXPECT_EQ(named.account.displayName, u"My blog");
    EXPECT_TRUE(named.account.id.startsWith(u"tumblr:handoff:"));
    EXPECT_EQ(named.account.tier, PlatformTier::handoff);
    EXPECT_TRUE(named.secrets.isEmpty());
    EXPECT_EQ(connect(PlatformTier::handoff, {}).account.displayName, u"Tumblr (hand-off)");
    EXPECT_FALSE(adapter->rotatesRefreshTokensFor(named.account));
    EXPECT_FALSE(adapter->rotatesRefreshTokensFor(oauth1Account()));
    EXPECT_TRUE(adapter->rotatesRefreshTokensFor(oauth2Account()));
    EXPECT_EQ(adapter->reconnectFieldSources().value(QStringLiteral("blog")), u"blogName");
}

TEST_F(TumblrConnectTest, ABrowserSignInIsRenewedWithinItsLastTwoMinutes)
{
    auto context = contextFor(QStringLiteral("Tumblr"));
    // Ten minutes left: nothing to do; OAuth 1.0a keys never renew.
    EXPECT_FALSE(run(adapter->refreshSecrets(oauth2Account(), tokens(10min), *context)).has_value());
    EXPECT_FALSE(run(adapter->refreshSecrets(oauth1Account(), oauth1Keys(), *context)).has_value());

    const auto seen = authServer->tokenCount();
    const auto renewed = run(adapter->refreshSecrets(oauth2Account(), tokens(60s), *context));
    ASSERT_TRUE(renewed.has_value());
    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "refresh_token");
    EXPECT_EQ(token["clientId"], "ck-1");
    EXPECT_EQ(token["clientSecret"], "cs-1");
    EXPECT_NE(renewed->value(QStringLiteral("access_token")), u"tb-access-1");
    EXPECT_EQ(renewed->value(QStringLiteral("consumer_secret")), u"cs-1");

    const AdapterException revoked = failure<AdapterException>(
        adapter->refreshSecrets(oauth2Account(), tokens(60s, QStringLiteral("revoked")), *context));
    EXPECT_EQ(revoked.error().kind, K::auth);
    EXPECT_EQ(revoked.error().message,
        u"Tumblr refused to renew the sign-in (Token has been revoked); reconnect the account");
    const AdapterException ended
        = failure<AdapterException>(adapter->refreshSecrets(oauth2Account(), tokens(60s, std::nullopt), *context));
    EXPECT_EQ(ended.error().message,
        u"Your Tumblr sign-in has expired (not renewed for about 42 days, or revoked). Reconnect Tumblr in Accounts.");
}

} // namespace
} // namespace pelmora::testing
