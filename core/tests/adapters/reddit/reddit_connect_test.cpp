// Connecting Reddit accounts: the installed app's sign-in against a real OAuth 2 server (oauth2-mock-server)
// with the profile read from the fake Reddit API, the hand-off account, renewal and revocation.

#include "adapters/reddit/reddit_adapter.h"

#include "oauth2_mock_server.h"
#include "reddit_fixture.h"
#include "util/form_encoding.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

const std::string basic = "Basic " + QByteArray("p-jcoLKBynTLew:").toBase64().toStdString();

class RedditConnectTest : public WithAuthorizationServer<AdapterTest> {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        RedditSites sites;
        sites.hosts = RedditHosts { .api = QUrl(fake.base()), .web = QUrl(fake.base()) };
        sites.signIn.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        adapter->setHosts(sites);
        adapter->setClock(time.clock());
        fake.on("GET", "/api/v1/me", { fake.fixture(QStringLiteral("GET_api_v1_me.json")) });
    }
    static ConnectInput app(const char* subreddit = "")
    {
        return { { QStringLiteral("client_id"), QStringLiteral(" p-jcoLKBynTLew ") },
            { QStringLiteral("default_subreddit"), QString::fromLatin1(subreddit) } };
    }
    ConnectResult connect(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker)
    {
        return connectOn(*adapter, QStringLiteral("Reddit"), tier, std::move(input), std::move(broker));
    }
    ConnectException connectFails(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return connectRefusedOn(*adapter, QStringLiteral("Reddit"), tier, std::move(input), std::move(broker));
    }
    ConnectedAccount apiAccount() const
    {
        ConnectedAccount a = accountOf(QStringLiteral("reddit-1w72"), QStringLiteral("reddit"), PlatformTier::byokApi,
            QStringLiteral("u/alice_pelmora"));
        a.config = Json { { "clientId", "p-jcoLKBynTLew" }, { "username", "alice_pelmora" } };
        return a;
    }
    SecretMap tokens(std::chrono::seconds left, std::optional<QString> refresh = QStringLiteral("rd-refresh-1")) const
    {
        SecretMap s { { QStringLiteral("access_token"), QStringLiteral("rd-access-1") },
            { QStringLiteral("token_type"), QStringLiteral("bearer") },
            { QStringLiteral("expires_at"), (time.now() + left).toTimestamp() } };
        if (refresh)
            s.insert(QStringLiteral("refresh_token"), *refresh);
        return s;
    }

    std::shared_ptr<RedditAdapter> adapter = std::make_shared<RedditAdapter>();
    FakeReddit fake { server };
};

TEST_F(RedditConnectTest, SignsInThroughARealAuthorizationServerWithBasicAndNoSecret)
{
    RedditSites sites = adapter->hosts();
    sites.signIn.authorizePage = authServer->url(QStringLiteral("/authorize"));
    adapter->setHosts(sites);
    auto broker = std::make_shared<LoopbackBrowserBroker>();
    const auto seen = authServer->tokenCount();
    const ConnectResult result = connect(PlatformTier::openApi, app("https://www.reddit.com/r/pelmora_test/"), broker);

    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["authorization"], basic);
    EXPECT_EQ(token["clientSecret"], nullptr);
    EXPECT_EQ(token["codeVerifier"], nullptr);

    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, u"reddit-1w72");
    EXPECT_EQ(a.tier, PlatformTier::byokApi); // also when the open API was asked for
    EXPECT_EQ(a.displayName, u"u/alice_pelmora");
    EXPECT_EQ(a.handle, u"u/alice_pelmora");
    EXPECT_EQ(a.profileUrl, fake.base() + QStringLiteral("/user/alice_pelmora"));
    EXPECT_EQ(a.config,
        (Json { { "clientId", "p-jcoLKBynTLew" }, { "username", "alice_pelmora" }, { "userId", "1w72" },
            { "defaultSubreddit", "pelmora_test" } }));
    EXPECT_FALSE(result.secrets.value(QStringLiteral("access_token")).isEmpty());
    EXPECT_FALSE(result.secrets.value(QStringLiteral("refresh_token")).isEmpty());

    const auto me = fake.requestsTo("GET", "/api/v1/me");
    ASSERT_EQ(me.size(), 1);
    EXPECT_EQ(me[0].header("User-Agent"), "cross-platform:org.pelmora.app:v0.1.0");
    EXPECT_EQ(me[0].header("Authorization"), "bearer " + result.secrets.value(QStringLiteral("access_token")).toUtf8());
}

TEST_F(RedditConnectTest, TheLoopbackUsesTheFullPageAndTheCustomSchemeTheCompactOne)
{
    const struct {
        const char* redirect;
        const char* page;
    } cases[] = {
        { "http://127.0.0.1:52771/callback", "/api/v1/authorize" },
        { "pelmora://callback", "/api/v1/authorize.compact" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirect);
        auto broker = std::make_shared<ApprovingBroker>(QUrl(QString::fromLatin1(c.redirect)));
        connect(PlatformTier::byokApi, app(), broker);
        EXPECT_EQ(broker->offered, std::make_pair(true, true));
        EXPECT_EQ(broker->opened.path(), QString::fromLatin1(c.page));
        const QUrlQuery query(broker->opened);
        const TextPairs asked = decodeForm(broker->opened.query(QUrl::FullyEncoded));
        EXPECT_TRUE(
            asked.contains({ QStringLiteral("scope"), QStringLiteral("identity submit read mysubreddits flair") }));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("duration")), u"permanent");
        EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), u"p-jcoLKBynTLew");
        EXPECT_FALSE(query.hasQueryItem(QStringLiteral("code_challenge")));
    }
}

TEST_F(RedditConnectTest, FormsAreCheckedBeforeAnySignIn)
{
    const QList<RefusedConnect> cases = {
        { PlatformTier::byokApi, { { QStringLiteral("client_id"), QStringLiteral("  ") } },
            QStringLiteral("Paste the client ID of your Reddit installed app"), QStringLiteral("client_id") },
        { PlatformTier::byokApi, app("r/"),
            QStringLiteral("That is not a valid subreddit name (3-21 letters, digits or _)"),
            QStringLiteral("default_subreddit") },
        { PlatformTier::handoff, { { QStringLiteral("default_subreddit"), QStringLiteral("a") } },
            QStringLiteral("That is not a valid subreddit name (3-21 letters, digits or _)"),
            QStringLiteral("default_subreddit") },
        { PlatformTier::handoff, { { QStringLiteral("username"), QStringLiteral("u/ab") } },
            QStringLiteral("Reddit usernames have 3-20 letters, digits, - or _"), QStringLiteral("username") },
        { PlatformTier::webSession, app(),
            QStringLiteral("Reddit does not support the Web session (experimental) tier in PELMORA"), std::nullopt },
    };
    expectConnectRefusals(cases,
        [this](PlatformTier caseTier, const ConnectInput& caseForm) { return connectFails(caseTier, caseForm); });
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RedditConnectTest, AHandOffAccountKeepsOnlyItsNameAndSubreddit)
{
    const ConnectResult r = connect(PlatformTier::handoff,
        { { QStringLiteral("username"), QStringLiteral(" /u/alice_pelmora ") },
            { QStringLiteral("default_subreddit"), QStringLiteral("/user/alice_pelmora/") } },
        nullptr);
    EXPECT_TRUE(r.account.id.startsWith(u"reddit-handoff-"));
    EXPECT_EQ(r.account.tier, PlatformTier::handoff);
    EXPECT_EQ(r.account.displayName, u"u/alice_pelmora (hand-off)");
    EXPECT_EQ(r.account.handle, u"u/alice_pelmora");
    EXPECT_EQ(r.account.config, (Json { { "username", "alice_pelmora" }, { "defaultSubreddit", "u_alice_pelmora" } }));
    EXPECT_TRUE(r.secrets.isEmpty());

    const ConnectResult plain = connect(PlatformTier::handoff, {}, nullptr);
    EXPECT_EQ(plain.account.displayName, u"Reddit (hand-off)");
    EXPECT_FALSE(plain.account.handle.has_value());
    EXPECT_EQ(plain.account.config, Json::object());
}

TEST(RedditSignIn, RefusalsAreWorded)
{
    const QUrl redirect(QStringLiteral("http://127.0.0.1:52771/callback"));
    const struct {
        OAuthException refusal;
        QString message;
    } cases[] = {
        { OAuthException(QStringLiteral("refused"), QStringLiteral("access_denied")),
            QStringLiteral("You did not allow PELMORA on Reddit; press Connect to try again.") },
        { OAuthException(
              QStringLiteral("refused"), QStringLiteral("invalid_request"), QStringLiteral("redirect_uri mismatch")),
            QStringLiteral(
                "Reddit refused the sign-in: redirect_uri mismatch. Set the redirect uri of your installed app "
                "to exactly http://127.0.0.1:52771/callback.") },
        { OAuthException(QStringLiteral("HTTP 401"), std::nullopt, std::nullopt, 401),
            QStringLiteral(
                "Reddit refused the sign-in: HTTP 401. Check the client ID, that the app type is \"installed "
                "app\", and that your app is approved for API access (Reddit requires approval for new apps "
                "since November 2025).") },
        { OAuthException(QStringLiteral("refused"), QStringLiteral("server_error")),
            QStringLiteral("Reddit refused the sign-in: server_error") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedditAdapter::oauthHint(c.refusal, redirect), c.message);
    EXPECT_EQ(RedditAdapter::basicAuth(QStringLiteral("abc")), u"Basic YWJjOg==");
    EXPECT_EQ(RedditAdapter::userAgent(QStringLiteral(" android "), QStringLiteral("bob")),
        u"android:org.pelmora.app:v0.1.0 (by /u/bob)");
}

TEST_F(RedditConnectTest, RenewalRenewsOnlyWhatIsDueAndKeepsTheRefreshToken)
{
    auto context = contextFor(QStringLiteral("Reddit"));
    // Ten minutes left: nothing to renew, and no request.
    const auto seen = authServer->tokenCount();
    EXPECT_FALSE(run(adapter->refreshSecrets(apiAccount(), tokens(600s), *context)).has_value());

    const auto renewed = run(adapter->refreshSecrets(apiAccount(), tokens(60s), *context));
    ASSERT_TRUE(renewed.has_value());
    const Json request = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(request["grant"], "refresh_token");
    EXPECT_EQ(request["authorization"], basic);
    EXPECT_NE(renewed->value(QStringLiteral("access_token")), u"rd-access-1");
    EXPECT_FALSE(renewed->value(QStringLiteral("refresh_token")).isEmpty());
    EXPECT_EQ(authServer->tokenCount(), seen + 1);

    struct Case {
        SecretMap secrets;
        ConnectedAccount account;
        QString message;
    } cases[] = {
        { tokens(-60s, std::nullopt), apiAccount(),
            QStringLiteral("The Reddit sign-in expired and cannot be renewed; reconnect the account") },
        { SecretMap {}, apiAccount(), QStringLiteral("No Reddit sign-in stored for this account; reconnect it") },
        { tokens(-60s),
            [this] {
                ConnectedAccount a = apiAccount();
                a.config = Json::object();
                return a;
            }(),
            QStringLiteral("This Reddit account has no client ID stored; reconnect it") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const AdapterException e = failure<AdapterException>(adapter->refreshSecrets(c.account, c.secrets, *context));
        EXPECT_EQ(e.error().kind, K::auth);
        EXPECT_EQ(e.error().message, c.message);
    }
    const AdapterException revoked = failure<AdapterException>(
        adapter->refreshSecrets(apiAccount(), tokens(-60s, QStringLiteral("revoked")), *context));
    EXPECT_EQ(revoked.error().kind, K::auth);
    EXPECT_FALSE(revoked.error().retryable);
}

TEST_F(RedditConnectTest, DisconnectRevokesAndAFailedRevocationOnlyWarns)
{
    fake.on("POST", "/api/v1/revoke_token", { Behaviour::reply(204), FakeReddit::json(500, "{}") });
    auto context = contextFor(QStringLiteral("Reddit"));
    run(adapter->disconnect(apiAccount(), tokens(3600s), *context));
    const auto requests = fake.requestsTo("POST", "/api/v1/revoke_token");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(decodeForm(QString::fromUtf8(requests[0].body)),
        (TextPairs { { QStringLiteral("token"), QStringLiteral("rd-refresh-1") },
            { QStringLiteral("token_type_hint"), QStringLiteral("refresh_token") } }));
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray(basic.c_str()));
    EXPECT_TRUE(logLines(LogLevel::warn).isEmpty());

    run(adapter->disconnect(apiAccount(), tokens(3600s, std::nullopt), *context));
    const auto again = fake.requestsTo("POST", "/api/v1/revoke_token");
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(decodeForm(QString::fromUtf8(again[1].body)).last().second, u"access_token");
    EXPECT_EQ(logLines(LogLevel::warn),
        QStringList { QStringLiteral("Could not revoke the Reddit token for u/alice_pelmora") });

    ConnectedAccount handoff = testing::atTier(apiAccount(), PlatformTier::handoff);
    run(adapter->disconnect(handoff, tokens(3600s), *context));
    EXPECT_EQ(fake.count("POST", "/api/v1/revoke_token"), 2);
}

} // namespace
} // namespace pelmora::testing
