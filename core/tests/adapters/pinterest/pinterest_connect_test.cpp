// Connecting a Pinterest account: the browser sign-in through a real OAuth 2 server (oauth2-mock-server), a
// pasted sandbox token, the board found or made in the sandbox, the renewal of the sign-in and the reconnect
// input, against the fake API v5 (tests/fixtures/pinterest).

#include "adapters/pinterest/pinterest_adapter.h"

#include "oauth2_mock_server.h"
#include "pinterest_fixture.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

/// The answer of a token request the authorization server is told to give for a refresh token.
QString scriptedRefresh(int status, const Json& body)
{
    const Json answer { { "status", status }, { "body", body } };
    return QStringLiteral("answer:")
        + QString::fromLatin1(QByteArray::fromStdString(answer.dump())
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

class PinterestConnectTest : public WithAuthorizationServer<AdapterTest> {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        PinterestSites sites;
        sites.hosts.api = QUrl(fake.base());
        sites.hosts.sandbox = QUrl(fake.base());
        sites.hosts.web = QUrl(fake.base());
        sites.signIn.authorizePage = authServer->url(QStringLiteral("/authorize"));
        sites.signIn.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        adapter->setHosts(sites);
        adapter->setClock(time.clock());
        fake.on("GET", "/user_account", { fake.fixture(QStringLiteral("user_account-get.json")) });
        boards("boards-list-last.json");
    }
    void boards(const char* fixture)
    {
        fake.on("GET", "/boards", { fake.fixture(QString::fromLatin1(fixture), 200, { { "bookmark", "" } }) });
    }
    ConnectResult connect(ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        auto context = contextFor(QStringLiteral("Pinterest"), {}, std::move(broker));
        return run(adapter->connect(PlatformTier::byokApi, std::move(input), *context));
    }
    ConnectException connectFails(ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        auto context = contextFor(QStringLiteral("Pinterest"), {}, std::move(broker));
        return failure<ConnectException>(adapter->connect(PlatformTier::byokApi, std::move(input), *context));
    }
    static ConnectInput token(const char* board = "", const char* level = "trial")
    {
        return { { QStringLiteral("appId"), QStringLiteral(" 1234567 ") },
            { QStringLiteral("sandboxToken"), QStringLiteral("pin-access-1") },
            { QStringLiteral("board"), QString::fromUtf8(board) },
            { QStringLiteral("accessLevel"), QString::fromLatin1(level) } };
    }
    ConnectedAccount browserAccount() const
    {
        ConnectedAccount a;
        a.id = QStringLiteral("pinterest:549755885175");
        a.platformId = QStringLiteral("pinterest");
        a.tier = PlatformTier::byokApi;
        a.config = Json { { "appId", "1234567" }, { "accessLevel", "standard" }, { "environment", "production" },
            { "redirectUri", "http://localhost:52771/callback" }, { "boardId", "549755885175" },
            { "boardName", "My Recipes!" } };
        return a;
    }
    SecretMap signedIn(std::chrono::seconds left, std::optional<std::chrono::seconds> renewedAgo,
        QString refresh = QStringLiteral("pin-refresh-1")) const
    {
        SecretMap s { { QStringLiteral("access_token"), QStringLiteral("pin-access-1") },
            { QStringLiteral("refresh_token"), refresh }, { QStringLiteral("app_secret"), QStringLiteral("s3cret") },
            { QStringLiteral("expires_at"), (time.now() + left).toTimestamp() } };
        if (renewedAgo)
            s.insert(QStringLiteral("last_renewed_at"), (time.now() - *renewedAgo).toTimestamp());
        return s;
    }
    std::optional<SecretMap> refresh(const ConnectedAccount& a, const SecretMap& s)
    {
        auto context = contextFor(QStringLiteral("Pinterest"));
        return run(adapter->refreshSecrets(a, s, *context));
    }

    std::shared_ptr<PinterestAdapter> adapter = std::make_shared<PinterestAdapter>();
    FakePinterest fake { server, [this] { return time.now(); } };
};

TEST_F(PinterestConnectTest, TheBrowserSignInUsesBasicAuthNoPkceAndTheLocalhostRedirect)
{
    auto broker = std::make_shared<LoopbackBrowserBroker>();
    boards("boards-list.json");
    const auto seen = authServer->tokenCount();
    ConnectInput input { { QStringLiteral("appId"), QStringLiteral("1234567") },
        { QStringLiteral("appSecret"), QStringLiteral("s3cret") },
        { QStringLiteral("board"), QStringLiteral("my recipes!") },
        { QStringLiteral("accessLevel"), QStringLiteral("Standard ") } };
    const ConnectResult result = connect(input, broker);

    const Json request = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(request["grant"], "authorization_code");
    EXPECT_EQ(request["authorization"], "Basic " + QByteArray("1234567:s3cret").toBase64().toStdString());
    EXPECT_EQ(request["codeVerifier"], nullptr);
    EXPECT_EQ(request["redirectUri"], "http://localhost:52771/callback");
    const QUrlQuery asked(broker->opened);
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
        u"boards:read,boards:write,pins:read,pins:write,user_accounts:read");
    EXPECT_FALSE(asked.hasQueryItem(QStringLiteral("code_challenge")));

    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, u"pinterest:549755885175");
    EXPECT_EQ(a.displayName, u"Pelmora Kitchen (My Recipes!)");
    EXPECT_EQ(a.handle, u"pelmora_kitchen");
    EXPECT_EQ(a.profileUrl, fake.base() + QStringLiteral("/pelmora_kitchen/"));
    EXPECT_EQ(a.config,
        (Json { { "appId", "1234567" }, { "accessLevel", "standard" }, { "environment", "production" },
            { "redirectUri", "http://localhost:52771/callback" }, { "boardId", "549755885175" },
            { "boardName", "My Recipes!" }, { "username", "pelmora_kitchen" }, { "accountType", "BUSINESS" } }));
    EXPECT_EQ(result.secrets.value(QStringLiteral("app_secret")), u"s3cret");
    EXPECT_EQ(result.secrets.value(QStringLiteral("refresh_expires_source")), u"computed");
    EXPECT_EQ(
        result.secrets.value(QStringLiteral("refresh_expires_at")), (time.now() + 5'184'000s).toUtc().toIso8601());
}

TEST_F(PinterestConnectTest, ASandboxTokenConnectsWithoutASecretAndEndsInThirtyDays)
{
    const ConnectResult result = connect(token());
    EXPECT_EQ(result.account.config["authMethod"], "token");
    EXPECT_EQ(result.account.config["environment"], "sandbox");
    EXPECT_EQ(result.secrets.value(QStringLiteral("expires_at")), (time.now() + 2'592'000s).toUtc().toIso8601());
    EXPECT_EQ(result.secrets.value(QStringLiteral("expires_at_source")), u"computed");
    EXPECT_FALSE(result.secrets.contains(QStringLiteral("app_secret")));
    EXPECT_FALSE(result.secrets.contains(QStringLiteral("refresh_token")));
    // One board, none typed: that board.
    EXPECT_EQ(result.account.config["boardId"], "549755885177");
    EXPECT_EQ(fake.count("/boards"), 0);
}

TEST_F(PinterestConnectTest, TheSandboxBoardIsFoundByNameOrMade)
{
    fake.on("POST", "/boards", { fake.fixture(QStringLiteral("boards-create.json"), 201, { { "name", "PELMORA" } }) });
    fake.on("GET", "/boards", { FakePinterest::json(200, R"({"items": [], "bookmark": null})") });
    EXPECT_EQ(connect(token()).account.config["boardName"], "PELMORA");
    EXPECT_EQ(connect(token("549755885175")).account.config["boardName"], "PELMORA");
    const auto made = fake.bodiesOf("/boards");
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(
        made[0], (Json { { "name", "PELMORA" }, { "description", "Test Pins from PELMORA (Pinterest API Sandbox)" } }));

    boards("boards-list.json");
    EXPECT_EQ(connect(token("MY RECIPES!")).account.config["boardId"], "549755885175");
    EXPECT_EQ(fake.count("/boards"), 2);
}

TEST_F(PinterestConnectTest, ConnectFailuresMarkTheFieldToFix)
{
    fake.on("GET", "/user_account", { fake.fixture(QStringLiteral("error-unauthorized.json"), 401) });
    const ConnectException refused = connectFails(token());
    EXPECT_EQ(refused.field(), u"sandboxToken");
    EXPECT_TRUE(refused.message().startsWith(u"Pinterest did not accept this sandbox token."));

    fake.on("GET", "/user_account", { Behaviour::reply(500) });
    const ConnectException down = connectFails(token());
    EXPECT_FALSE(down.field());
    EXPECT_EQ(down.message(), u"Signed in, but Pinterest: Pinterest is having trouble (HTTP 500)");

    EXPECT_EQ(connectFails({ { QStringLiteral("appId"), QStringLiteral(" ") } }).field(), u"appId");
    EXPECT_EQ(connectFails({ { QStringLiteral("appId"), QStringLiteral("1") } }).field(), u"appSecret");
}

TEST_F(PinterestConnectTest, AProductionBoardMustBeNamedWhenThereAreSeveral)
{
    QByteArray twelve = "{\"items\": [";
    for (int i = 1; i <= 12; ++i)
        twelve += (i > 1 ? "," : "") + QByteArray("{\"id\": \"") + QByteArray::number(i) + "\", \"name\": \"B"
            + QByteArray::number(i) + "\"}";
    twelve += "], \"bookmark\": null}";
    const QList<PinterestBoard> none;
    QList<PinterestBoard> many;
    for (int i = 1; i <= 12; ++i)
        many.append({ QString::number(i), QStringLiteral("B%1").arg(i) });
    try {
        adapter->resolveBoard(many, QString());
        ADD_FAILURE();
    } catch (const ConnectException& e) {
        EXPECT_EQ(e.message(),
            u"Type the board to post to. Your boards: \"B1\", \"B2\", \"B3\", \"B4\", \"B5\", \"B6\", \"B7\", \"B8\", "
            u"\"B9\", \"B10\"");
        EXPECT_EQ(e.field(), u"board");
    }
    EXPECT_THROW(adapter->resolveBoard(none, QString()), ConnectException);
    EXPECT_EQ(adapter->resolveBoard({ many.first() }, QString()).id, u"1");
}

TEST_F(PinterestConnectTest, BoardsAreMatchedByIdNameSlugOrAPastedAddress)
{
    const QList<PinterestBoard> boards { { QStringLiteral("11"), QStringLiteral("My Recipes!") },
        { QStringLiteral("12"), QStringLiteral("Dad’s Food") } };
    const struct {
        const char* wanted;
        const char* id;
    } cases[] = { { "12", "12" }, { "my recipes!", "11" }, { "my-recipes", "11" }, { "dads-food", "12" },
        { "https://www.pinterest.com/pelmora_kitchen/my-recipes/", "11" }, { "Tea", nullptr } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const auto found = PinterestAdapter::findBoard(boards, QString::fromUtf8(c.wanted));
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt,
            c.id ? std::optional<QString>(QString::fromLatin1(c.id)) : std::nullopt);
    }
    EXPECT_EQ(PinterestAdapter::slug(QStringLiteral("Dad’s Food")), u"dads-food");
    EXPECT_EQ(PinterestAdapter::sandboxBoardNameFor(QStringLiteral("https://x.test/b")), u"PELMORA");
    EXPECT_EQ(PinterestAdapter::sandboxBoardNameFor(QStringLiteral(" Tea ")), u"Tea");
}

TEST_F(PinterestConnectTest, ATokenIsRenewedWhenDueOrWhenItsLastRenewalIsAWeekOld)
{
    const struct {
        const char* name;
        std::chrono::seconds left;
        std::optional<std::chrono::seconds> renewedAgo;
        bool renews;
    } cases[] = {
        { "ends in 4 days, renewed 8 days ago", 4 * 86400s, 8 * 86400s, true },
        { "ends in 4 days, renewed 6 days ago", 4 * 86400s, 6 * 86400s, false },
        { "ends in 2 days", 2 * 86400s, 1 * 86400s, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto renewed = refresh(browserAccount(), signedIn(c.left, c.renewedAgo));
        EXPECT_EQ(renewed.has_value(), c.renews);
        if (renewed) {
            EXPECT_EQ(renewed->value(QStringLiteral("app_secret")), u"s3cret");
            EXPECT_NE(renewed->value(QStringLiteral("access_token")), u"pin-access-1");
        }
    }
}

TEST_F(PinterestConnectTest, AFailedEarlyRenewalOnlyLogsAndADueOneAsksToReconnect)
{
    const QString revoked = scriptedRefresh(400, Json { { "error", "invalid_grant" } });
    EXPECT_FALSE(refresh(browserAccount(), signedIn(4 * 86400s, 8 * 86400s, revoked)));
    EXPECT_TRUE(logLines(LogLevel::warn).join(u'\n').contains(u"The early Pinterest renewal failed"));

    auto context = contextFor(QStringLiteral("Pinterest"));
    const AdapterException due = failure<AdapterException>(
        adapter->refreshSecrets(browserAccount(), signedIn(3600s, std::nullopt, revoked), *context));
    EXPECT_EQ(due.error().kind, K::auth);
    EXPECT_EQ(due.error().message,
        u"Your Pinterest sign-in has expired (it lapses 60 days after its last renewal). Reconnect Pinterest in "
        u"Accounts.");
}

TEST_F(PinterestConnectTest, AnAccountThatMustMoveToTheSandboxIsNotRenewedButReconnected)
{
    ConnectedAccount moving = browserAccount();
    moving.config = Json { { "appId", "1234567" }, { "accessLevel", "trial" },
        { "redirectUri", "http://127.0.0.1:52771/callback" }, { "boardId", "549755885175" },
        { "boardName", "My Recipes!" } };
    auto context = contextFor(QStringLiteral("Pinterest"));
    const AdapterException e
        = failure<AdapterException>(adapter->renewSignInNow(moving, signedIn(3600s, std::nullopt), *context));
    EXPECT_TRUE(
        e.error().message.startsWith(u"Pinterest lets apps with Trial access create Pins only in its API Sandbox"));
    EXPECT_EQ(server.requests().size(), 0);

    const auto input = adapter->reconnectInput(moving, signedIn(3600s, std::nullopt), QUrl());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->value(QStringLiteral("board")), u"My Recipes!");
    EXPECT_EQ(input->value(QStringLiteral("redirectHost")), u"127.0.0.1");
    EXPECT_EQ(input->value(QStringLiteral("appId")), u"1234567");
}

TEST_F(PinterestConnectTest, AHandOffAccountNeedsNoSetup)
{
    auto context = contextFor(QStringLiteral("Pinterest"));
    const ConnectResult r = run(
        adapter->connect(PlatformTier::handoff, { { QStringLiteral("displayName"), QStringLiteral(" ") } }, *context));
    EXPECT_EQ(r.account.displayName, u"Pinterest (hand-off)");
    EXPECT_TRUE(r.account.id.startsWith(u"pinterest:handoff:"));
    EXPECT_TRUE(r.secrets.isEmpty());
    const ConnectException e = failure<ConnectException>(adapter->connect(PlatformTier::openApi, {}, *context));
    EXPECT_EQ(e.message(), u"Pinterest does not support the Open API tier");
}

} // namespace
} // namespace pelmora::testing
