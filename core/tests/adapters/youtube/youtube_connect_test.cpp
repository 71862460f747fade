// Connecting YouTube accounts: the person's own Google client through a real OAuth 2 server
// (oauth2-mock-server, with PKCE) and through Google's token answer as "Using OAuth 2.0 for Mobile & Desktop
// Apps" documents it (the fake's /token), the channel read from the fake Data API, the hand-off account, and
// the renewal of the access token.

#include "oauth2_mock_server.h"
#include "youtube_fixture.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace youtube_test;
using K = PublishErrorKind;

/// A browser that approves at once with a code as Google writes them.
std::shared_ptr<ApprovingBroker> googleApproval(QUrl redirect = QUrl(QStringLiteral("http://127.0.0.1:52771/callback")))
{
    // The redirect is the address this broker offers the adapter; a test can pass a different one
    // to see how the adapter reacts to it.
    return std::make_shared<ApprovingBroker>(std::move(redirect), QStringLiteral("4/code"));
}

// Offers two ways to sign in: the real authorization server, once a test points the sign-in pages
// at it, or the fake's /token after googleToken(). The channel is read from the fake in both
// cases.
class YouTubeConnectTest : public WithAuthorizationServer<YouTubeTest> {
protected:
    void channel(const char* longUploads)
    {
        // Fills the longUploads value into the recorded channel answer. Call this before
        // connect(), which reads the channel as part of connecting.
        fake.on("GET", "/youtube/v3/channels",
            { fake.fixture(QStringLiteral("channels_list_mine.json"), 200, { { "longUploads", longUploads } }) });
    }
    void googleToken(const QByteArray& scope)
    {
        // The scope is pasted into the JSON as it is, and it decides whether the grant is accepted
        // and whether videos can be deleted later. The refresh token's lifetime of 604,799 seconds
        // is one second short of seven days.
        fake.on("POST", "/token",
            { FakeYouTube::json(200,
                R"({"access_token": "ya29.token", "expires_in": 3599, "refresh_token": "1//refresh", "scope": ")"
                    + scope + R"(", "token_type": "Bearer", "refresh_token_expires_in": 604799})") });
    }
    static ConnectInput client(const char* secret = "")
    {
        // The spaces around the ID are deliberate: the tests expect the trimmed form both in the
        // token request and in the stored config.
        return { { QStringLiteral("client_id"), QStringLiteral("  1234-abc.apps.googleusercontent.com ") },
            { QStringLiteral("client_secret"), QString::fromLatin1(secret) } };
    }
    ConnectResult connect(ConnectInput input, std::shared_ptr<AuthBroker> broker)
    {
        // The context is a local that lives until run() has finished the task. Tests keep their
        // own shared pointer to the broker, so they can look at what was opened afterwards.
        auto context = contextFor(QStringLiteral("YouTube"), {}, std::move(broker));
        return run(adapter.connect(PlatformTier::byokApi, std::move(input), *context));
    }
    ConnectException connectFails(ConnectInput input, std::shared_ptr<AuthBroker> broker)
    {
        auto context = contextFor(QStringLiteral("YouTube"), {}, std::move(broker));
        // Expects the connection to end in a ConnectException and hands it back, so a test can
        // check its sentence and the field it points to.
        return failure<ConnectException>(adapter.connect(PlatformTier::byokApi, std::move(input), *context));
    }
};

// Enough to upload and to read the channel, but neither scope permits deleting, hence the false
// canDeleteVideos below.
const QByteArray uploadAndRead = "https://www.googleapis.com/auth/youtube.upload "
                                 "https://www.googleapis.com/auth/youtube.readonly";

TEST_F(YouTubeConnectTest, ARealServerSignInSendsThePkceVerifierAndAGrantWithoutUploadIsRefused)
{
    // Port 0 means that the authorization server did not start; the rest of the test would then
    // fail for the wrong reason.
    ASSERT_NE(authServer->port(), 0);
    YouTubeSites sites = adapter.hosts();
    // Only the two sign-in pages move to the real server. The other hosts stay as they were, so a
    // channel request would still reach the fake, which the last expectation depends on.
    sites.signIn = SignInPages { .authorizePage = authServer->url(QStringLiteral("/authorize")),
        .tokenEndpoint = authServer->url(QStringLiteral("/token")) };
    adapter.setHosts(sites);
    auto broker = std::make_shared<LoopbackBrowserBroker>();
    // Taken before connecting, so that the lookup below finds the token request made by this
    // sign-in and not an earlier one on the same server.
    const auto seen = authServer->tokenCount();
    const ConnectException refused = connectFails(client(), broker);
    // The server grants its own "dummy" scope, not YouTube's upload.
    EXPECT_EQ(refused.message(),
        QStringLiteral("Google did not grant the YouTube upload permission. Connect again and "
                       "tick every YouTube box on the consent screen."));
    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["clientId"], "1234-abc.apps.googleusercontent.com");
    EXPECT_EQ(token["clientSecret"], nullptr);
    EXPECT_TRUE(token["codeVerifier"].is_string());
    const QUrlQuery asked(broker->opened);
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // Google returns a refresh token only for offline access, and on a repeated sign-in only when
    // consent is asked for again. Without both, a reconnected account could not renew its token.
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("prompt")), QStringLiteral("consent"));
    // The granted scope is checked before the channel is read, so a refused grant costs no Data
    // API call.
    EXPECT_TRUE(fake.requestsTo("GET", "/youtube/v3/channels").isEmpty());
}

TEST_F(YouTubeConnectTest, TheChannelNamesTheAccountAndAStandardChannelGetsFifteenMinutes)
{
    // Both answers must be in place before connect(), which fetches the token first and then uses
    // it to read the channel.
    channel("eligible");
    googleToken(uploadAndRead);
    auto broker = googleApproval();
    const ConnectResult r = connect(client(), broker);
    EXPECT_EQ(broker->offered, (std::pair<bool, bool> { false, true }));
    const ConnectedAccount& a = r.account;
    EXPECT_EQ(a.id, QStringLiteral("youtube:UC_x5XG1OV2P6uZZ5FSM9Ttw"));
    EXPECT_EQ(a.displayName, QStringLiteral("Rowan Makes"));
    EXPECT_EQ(a.handle, QStringLiteral("@rowanmakes"));
    EXPECT_EQ(a.avatarUrl, QStringLiteral("https://yt3.ggpht.com/avatar=s88"));
    EXPECT_EQ(a.config["clientId"], "1234-abc.apps.googleusercontent.com");
    EXPECT_EQ(a.config["canDeleteVideos"], false);
    EXPECT_EQ(a.config["subscriptionTier"], "free");
    EXPECT_EQ(a.config["redirectUri"], "http://127.0.0.1:52771/callback");
    EXPECT_FALSE(r.secrets.contains(QStringLiteral("client_secret")));
    // The lifetime in the token answer is turned into a point in time on the test clock, which the
    // renewal later compares with the current time.
    EXPECT_EQ(r.secrets.value(QStringLiteral("refresh_expires_at")),
        time.now().add(std::chrono::seconds(604799)).toTimestamp());
    // "eligible" means that the channel could unlock long uploads but has not done so, so the
    // limit stays at 15 x 60 = 900 seconds.
    EXPECT_EQ(adapter.descriptorForAccount(a).media.videoMaxSeconds, 900);
    const auto token = fake.requestsTo("POST", "/token").first();
    EXPECT_FALSE(token.body.contains("client_secret"));
    EXPECT_TRUE(token.body.contains("code_verifier="));
    EXPECT_EQ(fake.requestsTo("GET", "/youtube/v3/channels").first().header("authorization"), "Bearer ya29.token");
}

TEST_F(YouTubeConnectTest, ClientIdsAndRedirectsGoogleWillRefuseAreCaughtBeforeTheBrowser)
{
    // The ID lacks Google's suffix. The error also names the input field, so the form can mark the
    // right box.
    ConnectInput wrong { { QStringLiteral("client_id"), QStringLiteral("1234-abc") } };
    const auto suffix = connectFails(wrong, googleApproval());
    EXPECT_EQ(suffix.field(), QStringLiteral("client_id"));
    EXPECT_EQ(
        suffix.message(), QStringLiteral("A Google Client ID ends in \".apps.googleusercontent.com\"; copy it again"));

    auto outOfBand = googleApproval(QUrl(QStringLiteral("urn:ietf:wg:oauth:2.0:oob")));
    const auto redirect = connectFails(client(), outOfBand);
    EXPECT_TRUE(redirect.message().startsWith(u"Google only accepts http://127.0.0.1 sign-ins for \"Desktop app\" "
                                              u"clients (this device offered urn:ietf:wg:oauth:2.0:oob)"));
    // The broker was never asked to open a page: the redirect is checked first, and the person
    // does not end up on a Google error page.
    EXPECT_TRUE(outOfBand->opened.isEmpty());
}

TEST_F(YouTubeConnectTest, TheTokenIsRenewedOnlyWithinFiveMinutesOfItsEnd)
{
    googleToken(uploadAndRead);
    SecretMap soon = keys();
    // One second inside the five minutes (300 seconds), so the token is renewed; 301 seconds
    // further down is one second outside and gives no new secrets.
    soon[QStringLiteral("expires_at")] = time.now().add(std::chrono::seconds(299)).toTimestamp();
    const auto renewed = run(adapter.refreshSecrets(account(), soon, *contextFor(QStringLiteral("YouTube"))));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->value(QStringLiteral("access_token")), QStringLiteral("ya29.token"));
    EXPECT_EQ(fake.count("POST", "/token"), 1);

    SecretMap later = keys();
    later[QStringLiteral("expires_at")] = time.now().add(std::chrono::seconds(301)).toTimestamp();
    EXPECT_FALSE(run(adapter.refreshSecrets(account(), later, *contextFor(QStringLiteral("YouTube")))));

    // The access token in this map is still due for renewal, so only the expired refresh token can
    // stop it.
    soon[QStringLiteral("refresh_expires_at")] = time.now().add(-std::chrono::microseconds(1s)).toTimestamp();
    const auto ended
        = failure<AdapterException>(adapter.refreshSecrets(account(), soon, *contextFor(QStringLiteral("YouTube"))));
    EXPECT_EQ(ended.error().kind, K::auth);
    EXPECT_TRUE(ended.error().message.startsWith(u"Your Google sign-in for YouTube expired or was revoked."));
    // Still the one request from the first renewal: an expired refresh token is reported as a
    // sign-in error without asking Google.
    EXPECT_EQ(fake.count("POST", "/token"), 1);
}

TEST_F(YouTubeConnectTest, AHandOffAccountNeedsNothingButAName)
{
    // Both pointers are null, so connecting a hand-off account must not use what they would
    // normally provide; a request or a browser sign-in would fail here.
    AdapterContext context(nullptr, nullptr);
    const ConnectResult r = run(adapter.connect(PlatformTier::handoff, {}, context));
    EXPECT_EQ(r.account.displayName, QStringLiteral("YouTube videos"));
    EXPECT_EQ(r.account.tier, PlatformTier::handoff);
    EXPECT_TRUE(r.secrets.isEmpty());
    // 43,200 seconds are 12 hours. No channel is read for this tier, so the 15-minute limit of a
    // standard channel is not applied.
    EXPECT_EQ(adapter.descriptorForAccount(r.account).media.videoMaxSeconds, 43'200);
}

} // namespace
} // namespace pelmora::testing
