#include "micropub_fixture.h"

#include "oauth2_mock_server.h"

namespace pelmora::testing {
namespace {

// The site's sign-in at the IndieAuth server of the suite, advertised by metadata or by rels.
class MicropubConnectTest : public MicropubTest {
protected:
    static void SetUpTestSuite() { indieAuth = new IndieAuthServer(); }
    static void TearDownTestSuite()
    {
        delete indieAuth;
        indieAuth = nullptr;
    }
    void SetUp() override
    {
        MicropubTest::SetUp();
        // Each test starts from the server's plain behaviour, handing out the site's token.
        plain();
        advertiseMetadata();
    }
    /// The server's plain behaviour, handing out the site's token.
    void plain() { indieAuth->script(Json { { "reset", true }, { "accessToken", toStd(siteToken) } }); }

    void advertiseMetadata()
    {
        fake.html = "<link rel=indieauth-metadata href=/.well-known/oauth-authorization-server>";
        fake.metadata = fake.recorded(QStringLiteral("indieauth-spec_authorization-server-metadata.json"),
            { { "issuer", indieAuth->issuer().toUtf8() },
                { "authorize", indieAuth->url(QStringLiteral("/authorize")).toUtf8() },
                { "token", indieAuth->url(QStringLiteral("/token")).toUtf8() },
                { "revoke", indieAuth->url(QStringLiteral("/revoke")).toUtf8() } });
    }
    QString me() const { return fake.base() + u'/'; }
    ConnectInput form(const QString& token = QString()) const
    {
        return { { QStringLiteral("me"), me() }, { QStringLiteral("token"), token } };
    }
    ConnectResult connect(ConnectInput input)
    {
        return connectOn(*adapter, QStringLiteral("Micropub"), PlatformTier::openApi, std::move(input), broker);
    }
    ConnectException refused(ConnectInput input)
    {
        return connectRefusedOn(*adapter, QStringLiteral("Micropub"), PlatformTier::openApi, std::move(input), broker);
    }

    inline static IndieAuthServer* indieAuth = nullptr;
    std::shared_ptr<LoopbackBrowserBroker> broker = std::make_shared<LoopbackBrowserBroker>();
};

TEST_F(MicropubConnectTest, SignsInWithPkceAtTheAdvertisedServerAndStoresWhatTheSiteSaid)
{
    indieAuth->script(
        Json { { "profile", Json { { "name", "Aaron Parecki" }, { "photo", "https://example.com/me.jpg" } } } });
    const std::size_t before = indieAuth->tokenRequests().size();
    const ConnectResult result = connect(form());

    const Json authorize = indieAuth->authorizeRequests().back();
    EXPECT_EQ(authorize.value("me", ""), toStd(me()));
    EXPECT_EQ(authorize.value("scope", ""), "create media profile");
    EXPECT_EQ(authorize.value("code_challenge_method", ""), "S256");
    EXPECT_EQ(authorize.value("client_id", ""), "http://127.0.0.1:52771/");
    EXPECT_EQ(authorize.value("response_type", ""), "code");
    ASSERT_GT(indieAuth->tokenRequests().size(), before);
    const Json exchange = indieAuth->tokenRequests().back();
    EXPECT_EQ(exchange.value("grant_type", ""), "authorization_code");
    EXPECT_FALSE(exchange.value("code_verifier", "").empty()) << "the server checked it against the challenge";
    EXPECT_EQ(exchange.value("client_id", ""), "http://127.0.0.1:52771/");

    const ConnectedAccount& account = result.account;
    EXPECT_EQ(account.id, QStringLiteral("micropub:") + me());
    EXPECT_EQ(account.displayName, QStringLiteral("Aaron Parecki (127.0.0.1)"));
    EXPECT_EQ(account.avatarUrl, QStringLiteral("https://example.com/me.jpg"));
    EXPECT_EQ(stringOf(account.config["micropubEndpoint"]), fake.micropub());
    EXPECT_EQ(stringOf(account.config["mediaEndpoint"]), fake.base() + QStringLiteral("/media"));
    EXPECT_EQ(stringOf(account.config["authMethod"]), QStringLiteral("indieauth"));
    EXPECT_EQ(stringOf(account.config["clientId"]), QStringLiteral("http://127.0.0.1:52771/"));
    EXPECT_EQ(stringOf(account.config["issuer"]), indieAuth->issuer());
    EXPECT_EQ(stringOf(account.config["tokenEndpoint"]), indieAuth->url(QStringLiteral("/token")));
    EXPECT_EQ(account.config["syndicateTargets"].size(), 3u) << "the target without a uid is dropped";
    EXPECT_EQ(account.config["syndicateTargets"][2]["name"], "https://news.indieweb.org/")
        << "a uid without a name names it";
    EXPECT_EQ(account.config["postTypes"], Json::parse(R"(["note","article","photo"])"));
    EXPECT_EQ(account.config["microblog"], false);
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), siteToken);
    EXPECT_FALSE(result.secrets.value(QStringLiteral("refresh_token")).isEmpty());
}

TEST_F(MicropubConnectTest, AnotherMeIsTakenOnlyWhenItSignsInAtTheSameServer)
{
    const QString alice = fake.base() + QStringLiteral("/alice/");
    fake.pages["/alice/"] = fake.html + "<link rel=micropub href=/alice/micropub>";
    indieAuth->script(Json { { "me", toStd(alice) } });
    const ConnectResult same = connect(form());
    EXPECT_EQ(same.account.id, QStringLiteral("micropub:") + alice);
    EXPECT_EQ(stringOf(same.account.config["me"]), alice);
    EXPECT_EQ(same.account.handle, QStringLiteral("127.0.0.1/alice/"));

    const QString mallory = fake.base() + QStringLiteral("/mallory/");
    fake.pages["/mallory/"]
        = "<link rel=authorization_endpoint href=https://elsewhere.example/auth>"
          "<link rel=token_endpoint href=https://elsewhere.example/token><link rel=micropub href=/m>";
    indieAuth->script(Json { { "me", toStd(mallory) } });
    const ConnectException other = refused(form());
    EXPECT_EQ(other.message(),
        QStringLiteral("The sign-in returned 127.0.0.1, which does not use the same IndieAuth "
                       "server as 127.0.0.1. Connect with %1 instead.")
            .arg(mallory));
}

TEST_F(MicropubConnectTest, WhatTheSignInServerGetsWrongIsRefusedWithAClearError)
{
    struct Case {
        const char* name;
        Json script;
        QString message;
        std::optional<QString> field;
    };
    const Case cases[] = {
        { "no me", Json { { "me", nullptr } },
            QStringLiteral("Your sign-in server did not say which site you signed in as (no \"me\"), so PELMORA cannot "
                           "tell it is 127.0.0.1. Please try again, or paste an app token."),
            std::nullopt },
        { "an answer from another issuer", Json { { "iss", "https://evil.example/" } },
            QStringLiteral(
                "The sign-in answer came from a different server than expected (issuer mismatch). Please try "
                "again."),
            std::nullopt },
        { "no iss where the metadata promised one", Json { { "iss", nullptr } },
            QStringLiteral(
                "The sign-in answer came from a different server than expected (issuer mismatch). Please try "
                "again."),
            std::nullopt },
        { "an expired code", Json { { "tokenError", "invalid_grant" } },
            QStringLiteral("Your token endpoint refused the sign-in: The code has expired"), std::nullopt },
        { "a token without create", Json { { "scope", "media profile" } },
            QStringLiteral("Your site did not allow PELMORA to create posts (scope \"create\"). Sign in again and "
                           "approve creating posts."),
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        indieAuth->script(c.script);
        const ConnectException e = refused(form());
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
        plain();
    }
}

TEST_F(MicropubConnectTest, ARefusedApprovalIsACancelledSignIn)
{
    indieAuth->script(Json { { "refuse", "access_denied" } });
    auto context = contextFor(QStringLiteral("Micropub"), {}, broker);
    const AuthCancelled cancelled = failure<AuthCancelled>(adapter->connect(PlatformTier::openApi, form(), *context));
    EXPECT_EQ(cancelled.message(), QStringLiteral("You did not approve PELMORA on your site"));
}

TEST_F(MicropubConnectTest, AConfigurationQueryThatFailsIsSkippedUnlessItRefusesTheToken)
{
    fake.config = Behaviour::reply(500, "oops");
    const ConnectResult result = connect(form());
    EXPECT_FALSE(result.account.config.contains("mediaEndpoint"));
    EXPECT_EQ(result.account.config["syndicateTargets"], Json::array());
    EXPECT_TRUE(
        logLines(LogLevel::info).contains(QStringLiteral("q=config failed with HTTP 500; continuing without it")));

    const ConnectException wrongToken = refused(form(QStringLiteral("not-the-token")));
    EXPECT_EQ(wrongToken.message(),
        QStringLiteral("Your Micropub endpoint rejected the token. Create a new one and try again."));
    EXPECT_EQ(wrongToken.field(), QStringLiteral("token"));
}

TEST_F(MicropubConnectTest, APastedTokenSkipsTheSignIn)
{
    const std::size_t before = indieAuth->authorizeRequests().size();
    const ConnectResult result = connect(form(siteToken));
    EXPECT_EQ(indieAuth->authorizeRequests().size(), before);
    EXPECT_EQ(stringOf(result.account.config["authMethod"]), QStringLiteral("token"));
    EXPECT_FALSE(result.account.config.contains("clientId"));
    EXPECT_EQ(stringOf(result.account.config["tokenEndpoint"]), indieAuth->url(QStringLiteral("/token")));
    EXPECT_EQ(result.secrets.value(QStringLiteral("token_type")), QStringLiteral("Bearer"));
    EXPECT_FALSE(result.secrets.contains(QStringLiteral("expires_at")));
}

TEST_F(MicropubConnectTest, SitesThatCannotBeConnected)
{
    fake.linkHeader.clear();
    fake.html = "<p>No rels here</p>";
    fake.metadata.clear();
    expectConnectRefusals(
        {
            RefusedConnect { PlatformTier::openApi, form(),
                QStringLiteral("127.0.0.1 does not advertise IndieAuth (no authorization or token endpoint). Install "
                               "IndieAuth on your site, or paste an app token."),
                QStringLiteral("me") },
            RefusedConnect { PlatformTier::openApi, form(siteToken),
                QStringLiteral("127.0.0.1 does not advertise a Micropub endpoint (rel=\"micropub\")."),
                QStringLiteral("me") },
            RefusedConnect { PlatformTier::openApi,
                { { QStringLiteral("me"), me() },
                    { QStringLiteral("clientId"), QStringLiteral("https://app.example/#x") } },
                QStringLiteral("127.0.0.1 does not advertise IndieAuth (no authorization or token endpoint). Install "
                               "IndieAuth on your site, or paste an app token."),
                QStringLiteral("me") },
        },
        [this](PlatformTier, ConnectInput input) { return refused(std::move(input)); });
    advertiseMetadata();
    const ConnectException badClient = refused(
        { { QStringLiteral("me"), me() }, { QStringLiteral("clientId"), QStringLiteral("https://app.example/#x") } });
    EXPECT_EQ(badClient.message(), QStringLiteral("The client id must be an http(s) URL without a #fragment"));
    EXPECT_EQ(badClient.field(), QStringLiteral("clientId"));
}

TEST_F(MicropubConnectTest, AnExpiredTokenIsRenewedAtTheStoredTokenEndpoint)
{
    const ConnectResult connected = connect(form());
    SecretMap expired = connected.secrets;
    expired.insert(QStringLiteral("expires_at"), DateTime::utc(2020, 1, 1).toTimestamp());
    auto context = makeContext();
    indieAuth->script(Json { { "accessToken", "renewed-token" }, { "noExpiry", true } });
    const std::optional<SecretMap> renewed = run(adapter->refreshSecrets(connected.account, expired, *context));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->value(QStringLiteral("access_token")), QStringLiteral("renewed-token"));
    EXPECT_FALSE(renewed->contains(QStringLiteral("expires_at"))) << "no stale end is kept";
    const Json refresh = indieAuth->tokenRequests().back();
    EXPECT_EQ(refresh.value("grant_type", ""), "refresh_token");
    EXPECT_EQ(refresh.value("client_id", ""), "http://127.0.0.1:52771/");

    // A token with no known end is not renewed.
    EXPECT_FALSE(run(adapter->refreshSecrets(connected.account, secrets(), *context)));
}

TEST_F(MicropubConnectTest, RemovingAnIndieAuthAccountRevokesItsTokenAndNeverFails)
{
    const ConnectResult connected = connect(form());
    auto context = makeContext();
    run(adapter->disconnect(connected.account, connected.secrets, *context));
    // The server's revocation route reads no form body, so it is its arrival that is checked.
    EXPECT_FALSE(indieAuth->revocationsAfter(0).empty());

    // A revocation endpoint that is away only leaves a warning.
    ConnectedAccount away = connected.account;
    away.config["revocationEndpoint"]
        = toStd(QStringLiteral("http://127.0.0.1:%1/revoke").arg(LoopbackServer::closedPort()));
    run(adapter->disconnect(away, connected.secrets, *context));
    EXPECT_TRUE(logLines(LogLevel::warn).last().startsWith(QStringLiteral("Could not revoke the Micropub token: ")));
}

} // namespace
} // namespace pelmora::testing
