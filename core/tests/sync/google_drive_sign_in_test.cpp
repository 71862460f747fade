/*
 * Checks how a Google sign-in for sync is obtained, renewed, stored and reported when it fails,
 * using the real client settings against a local authorization server. A test builds a set of
 * stored keys, wraps them in an OAuthTokenSource and asks it for an access token. It then looks at
 * three things: the token returned, the token requests that reached the server, and the key sets
 * and log lines the fixture's callbacks collected. Time comes from the fixture's virtual clock, so
 * expiry limits can be tested to the second. The server is shared by the fixture's tests, so
 * requests are counted from a number noted just before the step under test.
 */
#include "http_fixture.h"
#include "oauth2_mock_server.h"
#include "sync/oauth_token_source.h"
#include "sync/sync_backend.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

/// The refresh token that makes the authorization server answer with this status and body.
QString scriptedAnswer(int status, const Json& body)
{
    // The whole answer travels inside the refresh token, so a test needs no separate call to
    // prepare the server. The URL-safe alphabet without padding leaves no plus, slash or equals
    // sign that form encoding could change on the way.
    const Json answer { { "status", status }, { "body", body } };
    return u"answer:"
        + QString::fromLatin1(QByteArray::fromStdString(answer.dump())
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Shares one authorization server between its tests, while the collected saves, log lines and the
// failure switch are per test, because GoogleTest creates a new fixture object for each one.
class GoogleSignInTest : public HttpTest {
protected:
    static void SetUpTestSuite() { authServer = new AuthorizationServer(); }
    static void TearDownTestSuite()
    {
        delete authServer;
        authServer = nullptr;
    }
    void SetUp() override
    {
        HttpTest::SetUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // to build URLs with port 0.
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
    }

    /// Google's client as the application builds it, sent to the local authorization server.
    static OAuth2Client client()
    {
        // Only the two endpoints are replaced afterwards. Scopes, PKCE and the way the client
        // identifies itself stay as googleDriveClient sets them, so the sign-in and renewal tests
        // exercise those settings too.
        OAuth2Client c = OAuthTokenSource::googleDriveClient(QStringLiteral("my-client"), QStringLiteral("my-secret"));
        c.authorizationEndpoint = authServer->url(QStringLiteral("/authorize"));
        c.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        return c;
    }

    // Builds a token source whose saves and log lines land in this fixture. Both callbacks capture
    // the fixture, so the source must not outlive the test. The default client is built anew on
    // each call, after the server has started.
    std::unique_ptr<OAuthTokenSource> source(SecretMap keys, OAuth2Client c = client())
    {
        return std::make_unique<OAuthTokenSource>(
            std::move(c), http,
            [this](SecretMap written) -> QCoro::Task<void> {
                // Recorded before the possible throw, so a failed save still counts as an attempt;
                // the last test relies on this when it expects one entry.
                saved.push_back(written);
                if (saveFails)
                    throw PelmoraException(QStringLiteral("the keychain is locked"));
                co_return;
            },
            std::move(keys), time.clock(),
            Logger(QStringLiteral("sync.oauth"), [this](const LogRecord& r) { lines.push_back(r.message); }));
    }

    // Stored keys whose expiry is relative to the same virtual clock that source() hands over; a
    // negative value gives a token that has already expired. With no value the expires_at key is
    // left out, and with an empty refresh token the refresh_token key is left out, rather than
    // stored empty.
    SecretMap keysExpiringIn(
        std::optional<std::chrono::seconds> in, const QString& refresh = QStringLiteral("refresh-1"))
    {
        SecretMap keys { { QStringLiteral("access_token"), QStringLiteral("stored-token") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
        if (!refresh.isEmpty())
            keys.insert(QStringLiteral("refresh_token"), refresh);
        if (in)
            keys.insert(QStringLiteral("expires_at"), time.now().add(*in).toTimestamp());
        return keys;
    }

    bool logged(const QString& part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }

    static AuthorizationServer* authServer;
    QList<SecretMap> saved;
    bool saveFails = false;
    QStringList lines;
};

AuthorizationServer* GoogleSignInTest::authServer = nullptr;

// The id and secret are trimmed, as pasted text often carries spaces or a line break. A secret of
// three spaces becomes no secret at all, not an empty one, so it compares equal to the case where
// none was given.
TEST(GoogleDriveClient, IsThePersonsOwnClientWithPerFileAccessAndOfflineConsent)
{
    struct Case {
        QString id;
        std::optional<QString> secret;
        QString expectedId;
        std::optional<QString> expectedSecret;
    };
    const QList<Case> cases {
        { QStringLiteral("  abc.apps.googleusercontent.com \n"), QStringLiteral(" s3cret "),
            QStringLiteral("abc.apps.googleusercontent.com"), QStringLiteral("s3cret") },
        { QStringLiteral("abc"), QStringLiteral("   "), QStringLiteral("abc"), std::nullopt },
        { QStringLiteral("abc"), std::nullopt, QStringLiteral("abc"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const OAuth2Client client = OAuthTokenSource::googleDriveClient(c.id, c.secret);
        EXPECT_EQ(client.clientId, c.expectedId);
        EXPECT_EQ(client.clientSecret, c.expectedSecret);
        EXPECT_EQ(client.authorizationEndpoint, QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")));
        EXPECT_EQ(client.tokenEndpoint, QUrl(QStringLiteral("https://oauth2.googleapis.com/token")));
        EXPECT_EQ(client.scopes, QStringList { QStringLiteral("https://www.googleapis.com/auth/drive.file") });
        EXPECT_EQ(client.scopeSeparator, QStringLiteral(" "));
        EXPECT_TRUE(client.usePkce);
        EXPECT_EQ(client.clientAuth, ClientAuth::body);
        EXPECT_TRUE(client.extraTokenParameters.isEmpty());
        const AuthorizationRequest request
            = client.buildAuthorizationUrl(QUrl(QStringLiteral("http://127.0.0.1:52771/callback")));
        // Read back from the finished URL, since access_type and prompt matter only if they reach
        // Google: offline access asks for a refresh token, and the consent prompt makes Google
        // issue one again to a person who has already agreed.
        const QUrlQuery query(request.url);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("prompt")), QStringLiteral("consent"));
        // Decoded fully because the scope is itself a URL, whose colon and slashes may be
        // percent-encoded in the query.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
            QStringLiteral("https://www.googleapis.com/auth/drive.file"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    }
}

TEST_F(GoogleSignInTest, SignsInThroughTheBrowserAndTheTokensServeWithoutRenewal)
{
    LoopbackBrowserBroker broker;
    const std::size_t before = authServer->tokenCount();
    const OAuthTokens tokens
        = run(client().authorize(http, broker, QUrl(QStringLiteral("http://127.0.0.1:52771/callback"))));
    const Json exchange = authServer->tokenRequestAfter(before);
    EXPECT_EQ(exchange["grant"], "authorization_code");
    EXPECT_EQ(exchange["clientId"], "my-client");
    EXPECT_EQ(exchange["clientSecret"], "my-secret");
    EXPECT_TRUE(exchange["authorization"].is_null()) << "the client is named in the body, not with Basic";
    EXPECT_TRUE(exchange["codeVerifier"].is_string());
    ASSERT_TRUE(tokens.refreshToken);

    // Counted again here because the code exchange was itself a token request. From this point the
    // number must stay put: the fresh tokens, passed through toSecrets(), have to be usable as
    // stored keys without a renewal or a save.
    const std::size_t afterSignIn = authServer->tokenCount();
    auto s = source(tokens.toSecrets());
    EXPECT_EQ(run(s->accessToken()), tokens.accessToken);
    EXPECT_EQ(authServer->tokenCount(), afterSignIn);
    EXPECT_TRUE(saved.isEmpty());
}

// Pins the margin at 300 seconds with a strict comparison: 299 seconds left renews, exactly 300
// does not. A token with no known expiry is used as it is, while a missing access token forces a
// renewal even though expires_at is still 3600 seconds away.
TEST_F(GoogleSignInTest, RenewsATokenThatExpiresWithinTheMarginAndUsesOneThatDoesNot)
{
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> expiresIn;
        bool hasAccessToken;
        bool renewed;
    };
    const QList<Case> cases {
        { "expires in 200 s", std::chrono::seconds(200), true, true },
        { "expires in 299 s", std::chrono::seconds(299), true, true },
        { "expires in exactly 300 s", std::chrono::seconds(300), true, false },
        { "expires in 400 s", std::chrono::seconds(400), true, false },
        { "expired an hour ago", std::chrono::seconds(-3600), true, true },
        { "no expiry known", std::nullopt, true, false },
        { "no access token", std::chrono::seconds(3600), false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecretMap keys = keysExpiringIn(c.expiresIn);
        if (!c.hasAccessToken)
            keys.remove(QStringLiteral("access_token"));
        auto s = source(keys);
        const std::size_t before = authServer->tokenCount();
        const QString token = run(s->accessToken());
        if (c.renewed) {
            EXPECT_NE(token, QStringLiteral("stored-token"));
            const Json request = authServer->tokenRequestAfter(before);
            EXPECT_EQ(request["grant"], "refresh_token");
            EXPECT_EQ(request["clientId"], "my-client");
            EXPECT_EQ(request["clientSecret"], "my-secret");
        } else {
            EXPECT_EQ(token, QStringLiteral("stored-token"));
            // An unchanged count proves that the stored token was returned without asking the
            // server, which the token's value alone would not show.
            EXPECT_EQ(authServer->tokenCount(), before);
        }
    }
}

TEST_F(GoogleSignInTest, CallersAskingDuringARenewalShareItAndTheResultIsSaved)
{
    auto s = source(keysExpiringIn(std::chrono::seconds(10)));
    const std::size_t before = authServer->tokenCount();
    // QCoro tasks start running when called, so the first call has begun the renewal before the
    // other two ask, and none of them is awaited until all three exist. The second is forced, yet
    // it must join the renewal under way instead of starting another.
    auto first = s->accessToken();
    auto second = s->accessToken(true);
    auto third = s->accessToken();
    const QString a = run(std::move(first));
    const QString b = run(std::move(second));
    const QString c = run(std::move(third));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
    EXPECT_NE(a, QStringLiteral("stored-token"));
    authServer->tokenRequestAfter(before);
    EXPECT_EQ(authServer->tokenCount(), before + 1) << "one renewal for all three";
    // Fatal on a mismatch, because the following lines read the first entry. One entry also shows
    // that the three callers caused a single save.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].value(QStringLiteral("access_token")), a);
    EXPECT_FALSE(saved[0].value(QStringLiteral("refresh_token")).isEmpty());
    EXPECT_TRUE(DateTime::tryParse(saved[0].value(QStringLiteral("expires_at"))));
    // The source's own keys must match what was handed to the saver, or a restart would continue
    // from a different state than the running program.
    EXPECT_EQ(s->keys(), saved[0]);
    EXPECT_TRUE(logged(QStringLiteral("Renewing the Google sign-in for sync")));

    // The renewed token is fresh: the next caller gets it without asking Google; a forced call renews anew.
    EXPECT_EQ(run(s->accessToken()), a);
    EXPECT_EQ(authServer->tokenCount(), before + 1);
    run(s->accessToken(true));
    authServer->tokenRequestAfter(before + 1);
    EXPECT_EQ(saved.size(), 2);
}

// The scripted answer has neither a refresh token nor a lifetime. The old refresh token must
// survive, or the next renewal would have nothing to send. The old expires_at, one second in the
// past, must go: if it stayed, the new token would look expired and the second call would renew
// again, making two saves instead of one.
TEST_F(GoogleSignInTest, AnAnswerWithoutRefreshTokenOrExpiryKeepsTheOneAndDropsTheOther)
{
    const QString refresh = scriptedAnswer(200, Json::parse(R"({"access_token": "plain", "token_type": "Bearer"})"));
    auto s = source(keysExpiringIn(std::chrono::seconds(-1), refresh));
    EXPECT_EQ(run(s->accessToken()), QStringLiteral("plain"));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].value(QStringLiteral("refresh_token")), refresh);
    EXPECT_FALSE(saved[0].contains(QStringLiteral("expires_at")));
    // Without an expiry the token is used until Drive refuses it.
    EXPECT_EQ(run(s->accessToken()), QStringLiteral("plain"));
    EXPECT_EQ(saved.size(), 1);
}

// A missing and a revoked refresh token both give the same message to sign in again and are not
// retryable. Rate limiting, a server error and an unreachable server are retryable. For a server
// error the text in brackets is the description when there is one, otherwise the error code.
TEST_F(GoogleSignInTest, RenewalFailuresSaySoAndTellWhetherToTryAgain)
{
    const QString expired
        = QStringLiteral("The Google sign-in expired or was revoked: sign in again in Settings > Sync.");
    struct Case {
        const char* name;
        QString refreshToken;
        bool unreachable;
        // Exactly one of message and messageStart is filled in per case; the check below picks the
        // comparison by whether message is empty.
        QString message; // empty: only the start is checked, as the platform words it
        QString messageStart;
        bool retryable;
        QString logLine;
    };
    const QList<Case> cases {
        { "no refresh token", {}, false, expired, {}, false, {} },
        { "revoked", QStringLiteral("revoked"), false, expired, {}, false,
            QStringLiteral("Google refused to renew the sync sign-in: OAuthException(") },
        { "rate limited", scriptedAnswer(429, Json::parse(R"({"error": "rate_limit_exceeded"})")), false,
            QStringLiteral("Google is rate limiting sign-in renewals; PELMORA tries again shortly."), {}, true, {} },
        { "a passing failure with a description",
            scriptedAnswer(
                500, Json::parse(R"({"error": "server_error", "error_description": "Backend unavailable"})")),
            false,
            QStringLiteral(
                "Could not renew the Google sign-in right now (Backend unavailable); PELMORA tries again shortly."),
            {}, true, {} },
        { "a passing failure with only a code",
            scriptedAnswer(500, Json::parse(R"({"error": "temporarily_unavailable"})")), false,
            QStringLiteral(
                "Could not renew the Google sign-in right now (temporarily_unavailable); PELMORA tries again shortly."),
            {}, true, {} },
        { "Google out of reach", QStringLiteral("refresh-1"), true, {},
            QStringLiteral("Could not reach Google to renew the sign-in: "), true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        saved.clear();
        OAuth2Client cl = client();
        // Uses a port on which nothing listens, so the connection itself fails and no answer comes
        // back to interpret.
        if (c.unreachable)
            cl.tokenEndpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(LoopbackServer::closedPort()));
        // The stored token expired a second ago, so accessToken() has to attempt a renewal in each
        // case.
        auto s = source(keysExpiringIn(std::chrono::seconds(-1), c.refreshToken), cl);
        const SyncBackendException e = failure<SyncBackendException>(s->accessToken());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(e.message(), c.message) << e.message().toStdString();
        } else {
            EXPECT_TRUE(e.message().startsWith(c.messageStart)) << e.message().toStdString();
        }
        EXPECT_EQ(e.retryable(), c.retryable);
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(logged(c.logLine)) << lines.join(u'\n').toStdString();
        }
        EXPECT_TRUE(saved.isEmpty());
        EXPECT_EQ(s->keys().value(QStringLiteral("access_token")), QStringLiteral("stored-token")) << "nothing lost";
        // A failed renewal is over: the next call tries again instead of repeating the old failure.
        const std::size_t before = authServer->tokenCount();
        failure<SyncBackendException>(s->accessToken());
        // Two cases are left out of the count. Without a refresh token there is nothing to send,
        // and with the closed port the request goes elsewhere, so the local server would see
        // neither. In the others a refused renewal still counts as a request, so the second
        // attempt adds exactly one.
        if (!c.refreshToken.isEmpty() && !c.unreachable) {
            authServer->tokenRequestAfter(before);
            EXPECT_EQ(authServer->tokenCount(), before + 1);
        }
    }
}

// A save that throws must not fail the renewal: the caller gets the new token, the source keeps it
// in its own keys for later calls, and the reason appears in the log.
TEST_F(GoogleSignInTest, ATokenThatCannotBeSavedIsStillUsed)
{
    saveFails = true;
    auto s = source(keysExpiringIn(std::chrono::seconds(-1)));
    const QString token = run(s->accessToken());
    EXPECT_NE(token, QStringLiteral("stored-token"));
    EXPECT_EQ(saved.size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("Could not save the renewed Google sign-in: the keychain is locked")));
    EXPECT_EQ(s->keys().value(QStringLiteral("access_token")), token);
}

} // namespace
} // namespace pelmora::testing
