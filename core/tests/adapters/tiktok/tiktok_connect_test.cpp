// Connecting TikTok accounts: the developer app's sign-in through a real OAuth 2 server behind TikTok's form
// of it (client key, hexadecimal PKCE challenge judged by the server and by sha256sum), the profile read from
// the fake API, the hand-off account, renewal, revocation, the checks a post gets and the hand-off plan.

#include "adapters/tiktok/tiktok_adapter.h"

#include "oauth2_mock_server.h"
#include "tiktok_fixture.h"

#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

/// A broker that offers one redirect and records whether a browser was opened.
class OfferingBroker : public LoopbackBrowserBroker {
public:
    explicit OfferingBroker(QUrl redirect)
        : m_redirect(std::move(redirect))
    { }
    // Gives the same redirect whatever the adapter asks for, so a test can offer one that TikTok
    // would not take. What was asked is kept in `offered`.
    QUrl chooseRedirectUri(bool customScheme, bool loopback, const std::optional<QUrl>&) override
    {
        offered = { customScheme, loopback };
        return m_redirect;
    }
    // Counts before handing over to the base class, so an attempt that fails later still counts.
    // Zero therefore means that the adapter never got as far as the browser.
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirect, std::chrono::milliseconds limit) override
    {
        ++opens;
        co_return co_await LoopbackBrowserBroker::authorize(std::move(authorizationUrl), std::move(redirect), limit);
    }
    // First whether a custom scheme would do, then whether a loopback address would.
    std::pair<bool, bool> offered;
    int opens = 0;

private:
    QUrl m_redirect;
};

// Two servers stand behind the adapter: a sign-in server shared by the whole suite, and the fake
// API that each test gets anew. As the first one is shared, its count of token requests runs on
// from test to test, and a test must note the count before it acts.
class TikTokConnectTest : public AdapterTest {
protected:
    // Started once for the suite and not per test. The pointer is owned here and deleted after the
    // last test.
    static void SetUpTestSuite() { signIn = new TikTokSignInServer(); }
    static void TearDownTestSuite()
    {
        delete signIn;
        signIn = nullptr;
    }
    void SetUp() override
    {
        AdapterTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start gives this one message instead of a string of connection errors.
        ASSERT_NE(signIn->port(), 0) << "the sign-in server did not start";
        TikTokSites sites;
        sites.hosts = TikTokHosts { .api = QUrl(fake.base()), .web = QUrl(fake.base()) };
        // The page and the token endpoint go to the OAuth server, while profile and revocation
        // stay with the fake API.
        sites.signIn.authorizePage = signIn->url(QStringLiteral("/v2/auth/authorize/"));
        sites.signIn.tokenEndpoint = signIn->url(QStringLiteral("/v2/oauth/token/"));
        adapter->setHosts(sites);
        // The adapter takes the time from the test's clock, the same one that tokens() counts
        // from. With the system clock the minute limits below would not be exact.
        adapter->setClock(time.clock());
    }
    // The spaces around both values are on purpose: the tests expect the trimmed key in the
    // address and the trimmed secret in the token request and the stored secrets.
    static ConnectInput app()
    {
        return { { QStringLiteral("client_key"), QStringLiteral(" awx3k9c2m1p7q8z4 ") },
            { QStringLiteral("client_secret"), QStringLiteral(" s3cr3t ") } };
    }
    ConnectResult connect(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker)
    {
        return connectOn(*adapter, QStringLiteral("TikTok"), tier, std::move(input), std::move(broker));
    }
    // The counterpart of connect() for input that must be refused. The broker may be left out
    // where the refusal comes before one is needed.
    ConnectException connectFails(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return connectRefusedOn(*adapter, QStringLiteral("TikTok"), tier, std::move(input), std::move(broker));
    }
    /// The API's user info answers the token the sign-in server handed out, whatever it is.
    void acceptAnyToken(const QString& userFixture = QStringLiteral("get_user_info.json"))
    {
        // The lambda outlives this function, so it takes the fixture name by value. It looks only
        // at the path and at the "Bearer " prefix, because the token is made up by the other
        // server and is not known here. Anything else gets a 404.
        server.handler([this, userFixture](const ReceivedRequest& r) {
            if (ScriptedRoutes::pathOf(r) == "/v2/user/info/" && r.header("Authorization").startsWith("Bearer ")) {
                userInfoTarget = r.target;
                return fake.fixture(userFixture);
            }
            return Behaviour::reply(404);
        });
    }
    // An account as it looks after sign-in, with the client key in the config. The client secret
    // is not there; it comes with the secrets from tokens().
    ConnectedAccount apiAccount() const
    {
        ConnectedAccount a = accountOf(
            QStringLiteral("tt-1"), QStringLiteral("tiktok"), PlatformTier::byokApi, QStringLiteral("Tik Toker"));
        a.config = Json { { "clientKey", "awx3k9c2m1p7q8z4" } };
        return a;
    }
    // Secrets whose access token ends `left` from the test's now; a negative value makes one that
    // has already ended. For `refresh`, nullopt leaves the key out, while an empty string stores
    // an empty token. The early renewal test uses the latter.
    SecretMap tokens(std::chrono::seconds left, std::optional<QString> refresh = QStringLiteral("rft.1")) const
    {
        SecretMap s { { QStringLiteral("access_token"), QStringLiteral("act.1") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") },
            { QStringLiteral("client_secret"), QStringLiteral("s3cr3t") },
            { QStringLiteral("expires_at"), (time.now() + left).toTimestamp() } };
        if (refresh)
            s.insert(QStringLiteral("refresh_token"), *refresh);
        return s;
    }

    static TikTokSignInServer* signIn;
    std::shared_ptr<TikTokAdapter> adapter = std::make_shared<TikTokAdapter>();
    FakeTikTok fake { server };
    QByteArray userInfoTarget;
};

// A static data member that is not inline needs this definition outside the class; the server
// itself is made in SetUpTestSuite().
TikTokSignInServer* TikTokConnectTest::signIn = nullptr;

// Follows the whole way: the broker opens the page, the sign-in server gives a code and then
// tokens, and the profile comes from the fake API. The checks go through the same stages and end
// with what is stored.
TEST_F(TikTokConnectTest, SignsInWithAHexadecimalChallengeThatTheServerAndSha256sumAccept)
{
    acceptAnyToken();
    auto broker = std::make_shared<OfferingBroker>(QUrl(QStringLiteral("http://127.0.0.1:52771/callback")));
    // Taken before connecting, so that tokenRequestAfter() finds this sign-in's request and not
    // one left by an earlier test.
    const auto seen = signIn->tokenCount();
    const ConnectResult result = connect(PlatformTier::byokApi, app(), broker);

    // The adapter must ask for a loopback redirect and rule out a custom scheme.
    EXPECT_EQ(broker->offered, std::make_pair(false, true));
    const QUrlQuery opened(broker->opened);
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("client_key")), QStringLiteral("awx3k9c2m1p7q8z4"));
    const Json token = signIn->tokenRequestAfter(seen);
    const QString verifier = QString::fromStdString(token.value("codeVerifier", ""));
    ASSERT_FALSE(verifier.isEmpty());
    // The challenge went out with the address, the verifier only later with the code. Hashing the
    // second has to give the first, or the server could not match the two requests.
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("code_challenge")), sha256sum(verifier));
    // The names are compared as an array, so both the set of fields and their order are fixed.
    EXPECT_EQ(token["keys"],
        Json::parse(R"(["client_key","client_secret","code","grant_type","redirect_uri","code_verifier"])"));
    EXPECT_EQ(token["clientSecret"], "s3cr3t");
    EXPECT_EQ(token["redirectUri"], "http://127.0.0.1:52771/callback");
    EXPECT_EQ(token["accept"], "application/json");
    // The full target is compared, so a field added to or dropped from the profile request shows
    // up here.
    EXPECT_EQ(userInfoTarget, "/v2/user/info/?fields=open_id,display_name,avatar_url");

    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.platformId, QStringLiteral("tiktok"));
    EXPECT_EQ(a.tier, PlatformTier::byokApi);
    EXPECT_EQ(a.displayName, QStringLiteral("Tik Toker"));
    EXPECT_TRUE(a.avatarUrl && a.avatarUrl->startsWith(u"https://"));
    // The whole config is compared, so nothing beyond the client key and the open id may be
    // written to it.
    EXPECT_EQ(
        a.config, Json({ { "clientKey", "awx3k9c2m1p7q8z4" }, { "openId", "723f24d7-e717-40f8-a2b6-cb8464cd23b4" } }));
    EXPECT_EQ(result.secrets.value(QStringLiteral("client_secret")), QStringLiteral("s3cr3t"));
    EXPECT_FALSE(result.secrets.value(QStringLiteral("access_token")).isEmpty());
    // 31,536,000 seconds are 365 days, counted from the test's clock.
    EXPECT_EQ(result.secrets.value(QStringLiteral("refresh_expires_at")), (time.now() + 31536000s).toTimestamp());
    EXPECT_EQ(result.secrets.value(QStringLiteral("open_id")), QStringLiteral("723f24d7-e717-40f8-a2b6-cb8464cd23b4"));
    EXPECT_FALSE(a.config.dump().find("s3cr3t") != std::string::npos) << "the secret stays out of the config";
}

// With this profile, the account is named "TikTok" and the open id is the one from the token
// answer. The redirect uses "localhost", which is accepted just like 127.0.0.1.
TEST_F(TikTokConnectTest, TheOpenIdComesFromTheTokenAnswerWhenTheProfileLacksIt)
{
    acceptAnyToken(QStringLiteral("get_user_info_without_open_id.json"));
    auto broker = std::make_shared<OfferingBroker>(QUrl(QStringLiteral("http://localhost:52771/callback")));
    const ConnectResult result = connect(PlatformTier::byokApi, app(), broker);
    EXPECT_EQ(result.account.displayName, QStringLiteral("TikTok"));
    EXPECT_EQ(result.account.config.value("openId", ""), "723f24d7-e717-40f8-a2b6-cb8464cd23b4");
}

TEST_F(TikTokConnectTest, RefusesWhatTikTokCannotTakeBeforeAnyBrowserOpens)
{
    // One reason for refusal each: no web address at all, a loopback address without a port, a
    // custom scheme, and a host that is not the local machine.
    for (const char* redirect : { "urn:ietf:wg:oauth:2.0:oob", "http://127.0.0.1/callback", "pelmora://callback",
             "http://example.com:52771/callback" }) {
        SCOPED_TRACE(redirect);
        auto broker = std::make_shared<OfferingBroker>(QUrl(QString::fromLatin1(redirect)));
        const auto e = connectFails(PlatformTier::byokApi, app(), broker);
        // Only the start is compared, since the message goes on with the redirect that was
        // offered.
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("TikTok only accepts http://127.0.0.1:PORT redirects for apps like PELMORA (got ")))
            << e.message().toStdString();
        EXPECT_EQ(broker->opens, 0);
    }
    // This redirect is acceptable, so the refusals that follow are due to the missing input. The
    // broker is shared by both, and its count is checked once at the end.
    auto broker = std::make_shared<OfferingBroker>(QUrl(QStringLiteral("http://127.0.0.1:52771/callback")));
    const auto noKey
        = connectFails(PlatformTier::byokApi, { { QStringLiteral("client_secret"), QStringLiteral("x") } }, broker);
    EXPECT_EQ(noKey.message(), QStringLiteral("Enter the client key of your TikTok app"));
    EXPECT_EQ(noKey.field(), QStringLiteral("client_key"));
    const auto noSecret
        = connectFails(PlatformTier::byokApi, { { QStringLiteral("client_key"), QStringLiteral("k") } }, broker);
    EXPECT_EQ(noSecret.field(), QStringLiteral("client_secret"));
    // The input is complete here; the tier alone is the reason for the refusal.
    EXPECT_EQ(connectFails(PlatformTier::openApi, app()).message(),
        QStringLiteral("TikTok does not support the Open API tier"));
    EXPECT_EQ(broker->opens, 0);
}

TEST_F(TikTokConnectTest, ARefusedSignInIsWordedInTheForm)
{
    auto broker
        = std::make_shared<MadeUpAnswerBroker>(QStringLiteral("?error=access_denied&error_description=User+cancelled"));
    // The made-up answer lacks the request's state, so it is refused before its error is even read.
    const auto e = connectFails(PlatformTier::byokApi, app(), broker);
    // Only the prefix is fixed; what follows depends on which check turned the answer down.
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("TikTok sign-in failed: "))) << e.message().toStdString();
}

// No broker is passed, as a hand-off account has no sign-in. A name of nothing but spaces counts
// as none and gives "TikTok"; other names are trimmed. The ids must differ, so that several such
// accounts can exist side by side.
TEST_F(TikTokConnectTest, AHandOffAccountNeedsNothing)
{
    const ConnectResult blank
        = connect(PlatformTier::handoff, { { QStringLiteral("display_name"), QStringLiteral("  ") } }, nullptr);
    EXPECT_EQ(blank.account.displayName, QStringLiteral("TikTok"));
    EXPECT_TRUE(blank.secrets.isEmpty());
    EXPECT_EQ(blank.account.tier, PlatformTier::handoff);
    const ConnectResult named
        = connect(PlatformTier::handoff, { { QStringLiteral("display_name"), QStringLiteral(" Rowan ") } }, nullptr);
    EXPECT_EQ(named.account.displayName, QStringLiteral("Rowan"));
    EXPECT_NE(named.account.id, blank.account.id);
}

// Eleven minutes before the end nothing is renewed and the result is empty; at nine minutes a new
// set of secrets comes back. The rest covers the cases where renewal cannot work, each with its
// own message.
TEST_F(TikTokConnectTest, RenewsOnlyWithinTenMinutesOfTheEnd)
{
    auto context = contextFor(QStringLiteral("TikTok"));
    EXPECT_FALSE(run(adapter->refreshSecrets(apiAccount(), tokens(11min), *context)));
    const auto seen = signIn->tokenCount();
    const auto renewed = run(adapter->refreshSecrets(apiAccount(), tokens(9min), *context));
    ASSERT_TRUE(renewed);
    const Json request = signIn->tokenRequestAfter(seen);
    // A renewal has no redirect and no verifier; the four names are compared in order.
    EXPECT_EQ(request["keys"], Json::parse(R"(["client_key","client_secret","grant_type","refresh_token"])"));
    EXPECT_EQ(request["clientKey"], "awx3k9c2m1p7q8z4");
    EXPECT_EQ(request["refreshToken"], "rft.1");
    EXPECT_NE(renewed->value(QStringLiteral("access_token")), QStringLiteral("act.1"));
    // The secret was passed in and must be part of the result, or the next renewal would have
    // nothing to identify the app with.
    EXPECT_EQ(renewed->value(QStringLiteral("client_secret")), QStringLiteral("s3cr3t"));
    EXPECT_TRUE(renewed->contains(QStringLiteral("refresh_expires_at")));
    EXPECT_TRUE(logLines(LogLevel::info).contains(QStringLiteral("Refreshing TikTok access token")));

    SecretMap ended = tokens(9min);
    // The refresh token ended one second ago, so the adapter must ask for a new sign-in.
    ended.insert(QStringLiteral("refresh_expires_at"), (time.now() - 1s).toTimestamp());
    const auto expired = failure<AdapterException>(adapter->refreshSecrets(apiAccount(), ended, *context)).error();
    EXPECT_EQ(expired.message, QStringLiteral("TikTok sign-in expired; reconnect the account"));
    EXPECT_EQ(expired.kind, K::auth);
    ConnectedAccount keyless = apiAccount();
    // Without "clientKey" in the config the renewal cannot be put together, even though the stored
    // tokens are complete.
    keyless.config = Json::object();
    EXPECT_EQ(failure<AdapterException>(adapter->refreshSecrets(keyless, tokens(9min), *context)).error().message,
        QStringLiteral("TikTok client key/secret missing; reconnect the account"));
    EXPECT_EQ(failure<AdapterException>(adapter->refreshSecrets(apiAccount(), {}, *context)).error().message,
        QStringLiteral("No TikTok token stored; reconnect the account"));

    // The sign-in server takes its answer from the refresh token itself: "answer:" followed by the
    // wanted status and body as base64url JSON. That scripts a refusal for this one request
    // without touching the state of the shared server.
    const Json refused = Json { { "status", 400 }, { "body", { { "error", "invalid_grant" } } } };
    const QString scripted = QStringLiteral("answer:")
        + QString::fromLatin1(QByteArray::fromStdString(refused.dump())
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const auto grant
        = failure<AdapterException>(adapter->refreshSecrets(apiAccount(), tokens(1min, scripted), *context)).error();
    EXPECT_EQ(grant.message, QStringLiteral("TikTok refused the sign-in (invalid_grant). Reconnect the account."));
}

// Both ends of the window are tried: 100 seconds is less than two minutes, 700 is more than ten,
// and 300 lies between. Inside the window it still takes a refresh token that is not empty and has
// not ended, and an account that is not a hand-off one.
TEST_F(TikTokConnectTest, RenewsEarlyOnlyBetweenTwoAndTenMinutesBefore)
{
    const DateTime now = time.now();
    EXPECT_FALSE(adapter->renewsEarly(apiAccount(), tokens(100s), now));
    EXPECT_FALSE(adapter->renewsEarly(apiAccount(), tokens(-10s), now));
    EXPECT_TRUE(adapter->renewsEarly(apiAccount(), tokens(300s), now));
    EXPECT_FALSE(adapter->renewsEarly(apiAccount(), tokens(700s), now));
    // An empty refresh token is present as a key but cannot renew anything, so it counts as none.
    EXPECT_FALSE(adapter->renewsEarly(apiAccount(), tokens(300s, QString()), now));
    SecretMap ended = tokens(300s);
    ended.insert(QStringLiteral("refresh_expires_at"), (now - 1s).toTimestamp());
    EXPECT_FALSE(adapter->renewsEarly(apiAccount(), ended, now));
    ConnectedAccount handoff = testing::atTier(apiAccount(), PlatformTier::handoff);
    EXPECT_FALSE(adapter->renewsEarly(handoff, tokens(300s), now));
}

// Three disconnects: one that reaches the fake, one that cannot connect, and one for a hand-off
// account. The counter is read at the end, so it covers all three.
TEST_F(TikTokConnectTest, RevokesOnDisconnectAndNeverFails)
{
    // TikTok's revoke endpoint takes the form without a bearer token.
    int revokes = 0;
    // Answers and counts every request, whatever its path. The counter is captured by reference
    // and has to outlive the disconnects below.
    server.handler([&revokes](const ReceivedRequest&) {
        ++revokes;
        return Behaviour::reply(200, "{}");
    });
    auto context = contextFor(QStringLiteral("TikTok"));
    run(adapter->disconnect(apiAccount(), tokens(1h), *context));
    const auto sent = fake.requestsTo("/v2/oauth/revoke/");
    ASSERT_EQ(sent.size(), 1);
    // The exact body, with the app's key and secret and the access token, in this order.
    EXPECT_EQ(sent[0].body, "client_key=awx3k9c2m1p7q8z4&client_secret=s3cr3t&token=act.1");
    EXPECT_TRUE(sent[0].header("Authorization").isEmpty());

    // TikTok out of reach: the disconnect goes on, with a warning.
    TikTokSites unreachable = adapter->hosts();
    unreachable.hosts.api = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort()));
    adapter->setHosts(unreachable);
    // An exception thrown by the disconnect would end the test here, so reaching the next line is
    // part of the check.
    run(adapter->disconnect(apiAccount(), tokens(1h), *context));
    // The size is tested first, and `&&` stops there if it is not 1, so first() is not called on
    // an empty list.
    EXPECT_TRUE(logLines(LogLevel::warn).size() == 1
        && logLines(LogLevel::warn).first().startsWith(QStringLiteral("TikTok token revoke failed: ")))
        << logLines(LogLevel::warn).join(u'\n').toStdString();
    ConnectedAccount handoff = testing::atTier(apiAccount(), PlatformTier::handoff);
    // Makes the API reachable again before the last disconnect. With the closed port still set,
    // the count would stay at 1 for the wrong reason.
    adapter->setHosts(TikTokSites { .hosts = TikTokHosts { .api = QUrl(fake.base()), .web = QUrl(fake.base()) } });
    run(adapter->disconnect(handoff, tokens(1h), *context));
    EXPECT_EQ(revokes, 1) << "a hand-off account revokes nothing";
}

// An MP4 of ten seconds and 1000 bytes, so that only the dimensions vary between cases. Zero for
// both is a marker that the validation test turns into "unknown".
MediaAttachment video(int width, int height)
{
    MediaAttachment m;
    m.id = QStringLiteral("v");
    m.path = QStringLiteral("/media/v.mp4");
    m.mimeType = QStringLiteral("video/mp4");
    m.sizeBytes = 1000;
    m.width = width;
    m.height = height;
    m.durationMs = 10000;
    return m;
}

// Each row lists the complete set of TikTok codes in the expected order, so an extra issue fails
// just like a missing one. The last row has the same kind of extras as the API rows but goes to a
// hand-off account, where only the resolution is reported.
TEST_F(TikTokConnectTest, ChecksWhatTikTokRefuses)
{
    ConnectedAccount handoff = testing::atTier(apiAccount(), PlatformTier::handoff);
    struct Case {
        const char* name;
        MediaList media;
        Json extra;
        std::optional<QString> title;
        QString text;
        bool api;
        QStringList expected;
    };
    const MediaAttachment photo = media(QStringLiteral("p"));
    // A 4097 by 200 video gives one resolution issue and not one for each side. The branded row
    // sets no privacy level and still gets both codes about private posts, so a missing level is
    // treated as private.
    const std::vector<Case> cases = {
        { "too wide, once", { video(4097, 200) }, Json::object(), std::nullopt, QStringLiteral("hi"), false,
            { QStringLiteral("tiktok.video_resolution") } },
        { "no dimensions", { video(0, 0) }, Json::object(), std::nullopt, QStringLiteral("hi"), false, {} },
        { "private and branded", { video(1080, 1920) }, Json { { "brandContent", true } }, std::nullopt,
            QStringLiteral("hi"), true,
            { QStringLiteral("tiktok.private_only"), QStringLiteral("tiktok.branded_private") } },
        { "unknown level", { video(1080, 1920) }, Json { { "privacyLevel", "FRIENDS" } }, std::nullopt,
            QStringLiteral("hi"), true, { QStringLiteral("tiktok.privacy_invalid") } },
        { "photos", { photo }, Json { { "privacyLevel", "PUBLIC_TO_EVERYONE" } }, std::nullopt, QStringLiteral("hi"),
            true, { QStringLiteral("tiktok.photo_needs_host") } },
        { "a draft with a caption and a title", { video(1080, 1920) },
            Json { { "privacyLevel", "PUBLIC_TO_EVERYONE" }, { "postMode", "draft" } }, QStringLiteral("Title"),
            QStringLiteral("caption"), true,
            { QStringLiteral("tiktok.title_ignored"), QStringLiteral("tiktok.draft_no_caption") } },
        { "hand-off gets only the resolution", { video(200, 1920), photo }, Json { { "brandContent", true } },
            QStringLiteral("T"), QStringLiteral("x"), false, { QStringLiteral("tiktok.video_resolution") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(c.text);
        v.media = c.media;
        // Takes the first attachment, so every row needs at least one. Zero stands for no
        // dimensions: the values are reset on the post's own copy, since the rows are const, and
        // the check must then stay silent.
        if (c.media.first().width == 0) {
            v.media[0].width.reset();
            v.media[0].height.reset();
        }
        v.extra = c.extra;
        v.title = c.title;
        // Only codes that begin with "tiktok." are compared, so issues from more general checks do
        // not disturb the rows.
        EXPECT_EQ(issueCodes(adapter->validate(v, c.api ? apiAccount() : handoff), u"tiktok."), c.expected);
    }
}

// The media decide the plan: a lone photo leads to the photo tab, a photo with a video to the
// video tab, and no media to manual steps. The address is built from the web host set in SetUp(),
// hence the fake's base.
TEST_F(TikTokConnectTest, HandsOffToTheAppOrTikTokStudio)
{
    // The spaces around the caption are there to show that the text to copy and the text to share
    // are both trimmed.
    PostVariant one = post(QStringLiteral("  caption #tag  "));
    one.media = { media(QStringLiteral("p")) };
    const auto photo = adapter->buildHandoff(one, apiAccount());
    ASSERT_TRUE(photo);
    EXPECT_TRUE(photo->instructions.contains(QStringLiteral("TikTok Studio's photo upload")))
        << photo->instructions.toStdString();
    EXPECT_TRUE(
        photo->instructions.contains(QStringLiteral("drag the photo onto it (or click **Select** and pick it)")));
    EXPECT_EQ(photo->webUrl, fake.base() + QStringLiteral("/tiktokstudio/upload?tab=photo"));
    EXPECT_EQ(photo->copyText, QStringLiteral("caption #tag"));
    EXPECT_EQ(photo->shareText, QStringLiteral("caption #tag"));
    EXPECT_EQ(photo->androidPackage, QStringLiteral("com.zhiliaoapp.musically"));
    EXPECT_EQ(photo->appUrl, QStringLiteral("snssdk1233://"));
    EXPECT_EQ(photo->method, HandoffMethod::shareSheet);

    PostVariant mixed = post(QString());
    // The photo stands first, and the video tab is still chosen, so the order of the attachments
    // does not matter here.
    mixed.media = { media(QStringLiteral("p")), video(1080, 1920) };
    const auto both = adapter->buildHandoff(mixed, apiAccount());
    EXPECT_TRUE(
        both->instructions.contains(QStringLiteral("TikTok Studio's video upload: use **Save media to Downloads** "
                                                   "and drag the video onto it (or click **Select** and pick them)")))
        << both->instructions.toStdString();
    EXPECT_EQ(both->webUrl, fake.base() + QStringLiteral("/tiktokstudio/upload?tab=video"));
    // With an empty caption there is no text to copy at all, which is not the same as an empty
    // one.
    EXPECT_FALSE(both->copyText);

    // Text alone gives nothing to share to TikTok, so the method changes to manual and the first
    // step says what is lacking.
    const auto none = adapter->buildHandoff(post(QStringLiteral("words")), apiAccount());
    EXPECT_EQ(none->method, HandoffMethod::manual);
    EXPECT_TRUE(none->instructions.startsWith(QStringLiteral("1. TikTok posts need a video or photos")));
}

} // namespace
} // namespace pelmora::testing
