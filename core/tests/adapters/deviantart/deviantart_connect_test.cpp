// DeviantArt's sign-in against a real OAuth 2 authorization server (oauth2-mock-server): PKCE, the client
// with or without its secret, a refused state or sign-in worded for the form, the renewal of an expired
// token that moves the sign-in's end, and revocation on disconnect.

#include "deviantart_fixture.h"
#include "oauth2_mock_server.h"

#include "auth/sign_in_policies.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using K = PublishErrorKind;
using namespace Qt::StringLiterals;

// Only the authorize and token addresses move to the authorization server; the api and web
// addresses stay on the fake. Sign-in traffic is therefore read from authServer, and calls made
// with the finished token from fake or server.
class DeviantArtConnect : public WithAuthorizationServer<DeviantArtTest> {
protected:
    void SetUp() override
    {
        // The base step has to come first. It builds a fresh set of hosts and hands it to the
        // adapter, so running it after the lines below would wipe out the two sign-in addresses.
        DeviantArtTest::SetUp();
        // A fatal failure in SetUp keeps googletest from running the test body, so a server that
        // did not start gives this one message instead of a string of misleading sign-in failures.
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        DeviantArtHosts hosts = adapter->hosts();
        hosts.authorizePage = authServer->url(QStringLiteral("/authorize"));
        hosts.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        adapter->setHosts(hosts);
        // The default answer for a successful sign-in. A test that needs another user or a refusal
        // scripts the same route again before it connects.
        fake.on("GET", "/user/whoami", { fake.whoami() });
    }
    ConnectResult connect(ConnectInput input, std::shared_ptr<AuthBroker> broker)
    {
        return connectOn(*adapter, QStringLiteral("DeviantArt"), PlatformTier::byokApi, std::move(input), broker);
    }
    // Makes the authorize page refuse with the given text by placing it in the page's own query.
    // The change stays in the adapter's hosts until setHosts is called again, so a caller that
    // goes on to an ordinary sign-in must restore them.
    void refuseAt(const QString& said)
    {
        DeviantArtHosts hosts = adapter->hosts();
        // The address is optional in the hosts and is dereferenced unchecked; SetUp has filled it
        // by the time a test gets here. It is a copy, and setQuery replaces the whole query, so a
        // second refusal does not pile up on the first.
        QUrl refusing = *hosts.authorizePage;
        // The text holds spaces, so "redirect_uri mismatch" travels as "redirect_uri%20mismatch".
        // The encoded form is pure ASCII, which is why reading it as Latin-1 loses nothing.
        refusing.setQuery(u"refuse="_s + QString::fromLatin1(QUrl::toPercentEncoding(said)));
        hosts.authorizePage = refusing;
        adapter->setHosts(hosts);
    }
};

TEST_F(DeviantArtConnect, SignsInWithPkceAndAPublicAppSendsNoSecret)
{
    auto broker = std::make_shared<LoopbackBrowserBroker>();
    // Taken before the sign-in, so that tokenRequestAfter looks at the request this sign-in makes
    // and not at an earlier one.
    const auto seen = authServer->tokenCount();
    // Both fields are trimmed: " 12345 " has to arrive as "12345", and a secret of two spaces
    // counts as no secret at all. The null clientSecret and the absent client_secret checked below
    // depend on that.
    const ConnectResult made = connect({ { u"clientId"_s, u" 12345 "_s }, { u"clientSecret"_s, u"  "_s } }, broker);

    const QUrlQuery page(broker->opened);
    EXPECT_EQ(page.queryItemValue(u"code_challenge_method"_s), u"S256"_s);
    EXPECT_EQ(page.queryItemValue(u"client_id"_s), u"12345"_s);
    // The redirect address is itself a URL inside a query, so it is compared fully decoded. The
    // input names no redirectUri, which makes this the adapter's default.
    EXPECT_EQ(page.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded), u"http://127.0.0.1:52771/callback"_s);
    QString scope;
    // QUrlQuery does not turn a plus sign into a space, so the scope, a list of words separated by
    // spaces, is read through the form decoder instead.
    for (const auto& [k, v] : decodeForm(broker->opened.query(QUrl::FullyEncoded)))
        if (k == u"scope")
            scope = v;
    EXPECT_EQ(scope, u"basic user stash publish"_s);
    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["clientId"], "12345");
    EXPECT_EQ(token["clientSecret"], nullptr) << "a Public app authenticates with its id alone";
    EXPECT_EQ(token["authorization"], nullptr);
    // PKCE allows no verifier shorter than 43 characters. It is also the length of 32 bytes in
    // base64url without padding: 256 bits at 6 bits a character round up to 43.
    EXPECT_EQ(token["codeVerifier"].get<std::string>().size(), 43U);

    const ReceivedRequest who = fake.requestsTo("GET", "/user/whoami").value(0);
    // Comparing the header with the returned secret shows that the token used to read the user is
    // the very one handed back for storage.
    EXPECT_EQ(who.header("authorization"), "Bearer " + made.secrets.value(u"access_token"_s).toUtf8());
    EXPECT_EQ(who.header("accept"), "application/json");
    EXPECT_EQ(who.header("da-minor-version"), "20240701");

    const ConnectedAccount& a = made.account;
    EXPECT_EQ(a.id, u"deviantart:09A4052F-B6B5"_s);
    EXPECT_EQ(a.displayName, u"pelmora-artist"_s);
    EXPECT_EQ(a.handle, u"pelmora-artist"_s);
    EXPECT_EQ(a.avatarUrl, u"https://a.deviantart.net/avatars/default.gif"_s);
    EXPECT_EQ(a.profileUrl, fake.base() + u"/pelmora-artist"_s);
    EXPECT_EQ(a.config,
        (Json { { "clientId", "12345" }, { "redirectUri", "http://127.0.0.1:52771/callback" },
            { "userId", "09A4052F-B6B5" } }));
    EXPECT_FALSE(made.secrets.contains(u"client_secret"_s));
    EXPECT_FALSE(made.secrets.value(u"refresh_token"_s).isEmpty());
    // The test clock stands at 2026-03-01T12:00 and the sign-in lasts 90 days: 30 days reach March
    // 31, 60 reach April 30 and 90 reach May 30. The source "computed" goes with a date worked out
    // this way.
    EXPECT_EQ(made.secrets.value(u"refresh_expires_at"_s), u"2026-05-30T12:00:00.000Z"_s);
    EXPECT_EQ(made.secrets.value(u"refresh_expires_source"_s), u"computed"_s);
    EXPECT_EQ(adapter->signInPolicyFor(a), SignInPolicies::deviantArt(a));
}

TEST_F(DeviantArtConnect, AConfidentialAppSendsItsSecretInTheBodyAndKeepsIt)
{
    // The second argument goes into the answer as raw JSON, so userid is a JSON null here and not
    // the text "null".
    fake.on("GET", "/user/whoami", { fake.whoami("ink", "null") });
    const auto seen = authServer->tokenCount();
    const ConnectResult made = connect({ { u"clientId"_s, u"12345"_s }, { u"clientSecret"_s, u"s3cret"_s } },
        std::make_shared<LoopbackBrowserBroker>());
    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["clientSecret"], "s3cret");
    // The secret is already in the body. OAuth 2 lets a client use only one way of authenticating
    // per request, so there must be no Authorization header beside it.
    EXPECT_EQ(token["authorization"], nullptr);
    EXPECT_EQ(made.secrets.value(u"client_secret"_s), u"s3cret"_s);
    // Without a user id the username names the account.
    EXPECT_EQ(made.account.id, u"deviantart:ink"_s);
    EXPECT_FALSE(made.account.config.contains("userId"));
}

TEST_F(DeviantArtConnect, RefusalsAreWordedForTheForm)
{
    expectConnectRefusals(
        {
            { PlatformTier::byokApi, { { u"clientId"_s, u"  "_s } }, u"Enter the client_id of your DeviantArt app"_s,
                u"clientId"_s },
            { PlatformTier::byokApi, { { u"clientId"_s, u"1"_s }, { u"redirectUri"_s, u"127.0.0.1/callback"_s } },
                u"The redirect URI must be a full address such as http://127.0.0.1:52771/callback"_s,
                u"redirectUri"_s },
            { PlatformTier::openApi, {}, u"DeviantArt does not support the Open API tier"_s, std::nullopt },
            { PlatformTier::webSession, {}, u"DeviantArt does not support the Web session (experimental) tier"_s,
                std::nullopt },
        },
        [this](PlatformTier tier, const ConnectInput& input) {
            return connectRefusedOn(*adapter, u"DeviantArt"_s, tier, input, std::make_shared<LoopbackBrowserBroker>());
        });

    // An empty refused leaves the authorize page as it is; any other text is passed to refuseAt
    // before the sign-in.
    struct Case {
        const char* name;
        std::shared_ptr<AuthBroker> broker;
        QString refused;
        QString message;
    };
    // The last two rows go through the same refusal and differ only in its text, yet one must
    // explain the whitelist and the other say that access was not allowed. The adapter therefore
    // has to choose the wording from the description. A missing state is treated just like a wrong
    // one.
    const Case cases[] = {
        { "a state that is not the request's", std::make_shared<MadeUpAnswerBroker>(u"?code=x&state=forged"_s), {},
            u"DeviantArt sign-in failed. State mismatch (possible CSRF); try again."_s },
        { "an answer without a state", std::make_shared<MadeUpAnswerBroker>(u"?code=x"_s), {},
            u"DeviantArt sign-in failed. State mismatch (possible CSRF); try again."_s },
        { "a return address not whitelisted", std::make_shared<LoopbackBrowserBroker>(), u"redirect_uri mismatch"_s,
            u"DeviantArt refused the return address http://127.0.0.1:52771/callback. Add exactly that address to "
            u"\"OAuth2 Redirect URI Whitelist\" in your app at www.deviantart.com/studio/apps, save, and connect "
            u"again. DeviantArt said: \"access_denied: redirect_uri mismatch\"."_s },
        { "access not allowed", std::make_shared<LoopbackBrowserBroker>(), u"The user denied access"_s,
            u"You did not allow PELMORA to access DeviantArt."_s },
    };
    const DeviantArtHosts plain = adapter->hosts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // refuseAt alters the adapter's hosts, so each row starts again from the unrefused ones.
        adapter->setHosts(plain);
        if (!c.refused.isEmpty())
            refuseAt(c.refused);
        // The fake keeps its requests for the whole test, so the count is compared with the one
        // before this row.
        const int asked = fake.count("GET", "/user/whoami");
        const ConnectException e = connectRefusedOn(
            *adapter, u"DeviantArt"_s, PlatformTier::byokApi, { { u"clientId"_s, u"1"_s } }, c.broker);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(fake.count("GET", "/user/whoami"), asked) << "nothing is read after a refused sign-in";
    }

    // The last row left its refusal in the authorize address. The cases below must get through the
    // sign-in, because what they test is the whoami call after it.
    adapter->setHosts(plain);
    struct Who {
        const char* name;
        Behaviour answer;
        QString message;
    };
    // Here a token has been issued and only the reading of the user fails. The 401 message
    // therefore begins with "Signed in, but", and an empty username is refused since the account
    // takes its name and handle from it.
    const Who whos[] = {
        { "a refused token", fake.refused(401, "invalid_token", "Expired oAuth2 user token."),
            u"Signed in, but DeviantArt: DeviantArt refused the sign-in (Expired oAuth2 user token.). Reconnect "
            u"DeviantArt in Accounts."_s },
        { "no username", fake.whoami(""), u"DeviantArt did not return your username; try again"_s },
    };
    for (const Who& w : whos) {
        SCOPED_TRACE(w.name);
        fake.on("GET", "/user/whoami", { w.answer });
        EXPECT_EQ(connectRefusedOn(*adapter, u"DeviantArt"_s, PlatformTier::byokApi, { { u"clientId"_s, u"1"_s } },
                      std::make_shared<LoopbackBrowserBroker>())
                      .message(),
            w.message);
    }
}

TEST_F(DeviantArtConnect, AHandOffAccountNeedsNothing)
{
    // No broker is passed, since this tier opens no sign-in page. The name is trimmed like the
    // other form fields, and without one the account falls back to "DeviantArt (hand-off)".
    const ConnectResult named
        = connectOn(*adapter, u"DeviantArt"_s, PlatformTier::handoff, { { u"displayName"_s, u"  My art "_s } });
    EXPECT_TRUE(named.account.id.startsWith(u"deviantart:handoff:"));
    EXPECT_EQ(named.account.displayName, u"My art"_s);
    EXPECT_TRUE(named.secrets.isEmpty());
    EXPECT_EQ(connectOn(*adapter, u"DeviantArt"_s, PlatformTier::handoff, {}).account.displayName,
        u"DeviantArt (hand-off)"_s);
    // The image limit follows the account's tier, not the platform: ten images by hand-off, one
    // through the API.
    EXPECT_EQ(adapter->descriptorForAccount(named.account).media.maxImages, 10);
    EXPECT_EQ(adapter->descriptorForAccount(apiAccount()).media.maxImages, 1);
    // The whole loopback server is checked rather than one route, so a call to an unexpected
    // address would fail the test too.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DeviantArtConnect, AnExpiredTokenIsRenewedAndTheSignInsEndMoves)
{
    const ConnectResult made = connect({ { u"clientId"_s, u"12345"_s }, { u"clientSecret"_s, u"s3cret"_s } },
        std::make_shared<LoopbackBrowserBroker>());
    auto context = makeContext();
    // The clock still stands at the moment of sign-in, with the token's hour ahead of it. An empty
    // result means that the stored secrets stay as they are.
    EXPECT_EQ(run(adapter->refreshSecrets(made.account, made.secrets, *context)), std::nullopt) << "not yet due";

    // The clock moves from 2026-03-01T12:00 to 2026-03-11T12:00: well past the access token's end,
    // but well before the sign-in's own end on May 30, so a renewal is both due and possible.
    time.advance(std::chrono::hours(24 * 10));
    SecretMap stale = made.secrets;
    stale[u"expires_at"_s] = u"2026-03-01T12:30:00.000Z"_s;
    const auto before = authServer->tokenCount();
    const auto renewed = run(adapter->refreshSecrets(made.account, stale, *context));
    ASSERT_TRUE(renewed);
    const Json asked = authServer->tokenRequestAfter(before);
    EXPECT_EQ(asked["grant"], "refresh_token");
    EXPECT_EQ(asked["clientId"], "12345");
    EXPECT_EQ(asked["clientSecret"], "s3cret");
    EXPECT_EQ(renewed->value(u"expires_at"_s), u"2026-03-11T13:00:00.000Z"_s) << "an hour from the renewal";
    EXPECT_EQ(renewed->value(u"client_secret"_s), u"s3cret"_s) << "what the answer does not replace stays";
    // At sign-in this was 2026-05-30T12:00. The clock has moved ten days since, and so has the
    // end.
    EXPECT_EQ(renewed->value(u"refresh_expires_at"_s), u"2026-06-09T12:00:00.000Z"_s) << "90 days after this use";

    // The asks flag tells whether the failure comes from the server's answer or has to be noticed
    // before any token request goes out.
    struct Case {
        const char* name;
        SecretMap secrets;
        Json config;
        K kind;
        QString message;
        bool asks;
    };
    SecretMap revoked = stale;
    // The authorization server answers this token with a 400 and invalid_grant, as the checks in
    // the loop show.
    revoked[u"refresh_token"_s] = u"revoked"_s;
    SecretMap noRefresh = stale;
    noRefresh.remove(u"refresh_token"_s);
    SecretMap noAccess = stale;
    noAccess.remove(u"access_token"_s);
    const QString ended = u"Your DeviantArt sign-in has expired (it lapses after 3 months without use). Reconnect "
                          u"DeviantArt in Accounts."_s;
    // A refused refresh token, a missing one and a missing client id all read as an ended sign-in,
    // since none of them can be renewed. A missing access token is reported as not signed in, even
    // though a refresh token is still there.
    const Case cases[] = {
        { "a refresh token DeviantArt refuses", revoked, made.account.config, K::auth, ended, true },
        { "no refresh token", noRefresh, made.account.config, K::auth, ended, false },
        { "no client id", stale, Json::object(), K::auth, ended, false },
        { "no access token", noAccess, made.account.config, K::auth,
            u"DeviantArt is not signed in. Reconnect DeviantArt in Accounts."_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedAccount a = made.account;
        // The client id is read from the account's config and not from the secrets, so an empty
        // config is enough to make a renewal impossible.
        a.config = c.config;
        const auto tokensBefore = authServer->tokenCount();
        const PublishError e = failure<AdapterException>(adapter->refreshSecrets(a, c.secrets, *context)).error();
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        EXPECT_FALSE(e.retryable);
        if (c.asks) {
            authServer->tokenRequestAfter(tokensBefore);
            EXPECT_EQ(e.statusCode, 400);
            EXPECT_TRUE(e.raw.value_or(QString()).contains(u"invalid_grant"));
        } else {
            EXPECT_EQ(authServer->tokenCount(), tokensBefore) << "no network call";
        }
    }
    // The secrets are empty here, which for an API account is the "not signed in" error. A
    // hand-off account has to return without one, so the tier must be looked at before the tokens.
    ConnectedAccount handoff = made.account;
    handoff.tier = PlatformTier::handoff;
    EXPECT_EQ(run(adapter->refreshSecrets(handoff, {}, *context)), std::nullopt);
}

TEST_F(DeviantArtConnect, DisconnectRevokesTheRefreshTokenAndNeverFails)
{
    // Three disconnects make two requests. The refresh token is revoked when there is one,
    // otherwise the access token, and with no secrets there is nothing to send.
    auto context = makeContext();
    run(adapter->disconnect(apiAccount(), secrets(), *context));
    SecretMap onlyAccess = secrets();
    onlyAccess.remove(u"refresh_token"_s);
    run(adapter->disconnect(apiAccount(), onlyAccess, *context));
    run(adapter->disconnect(apiAccount(), {}, *context));
    const QList<ReceivedRequest> revokes = server.requests();
    ASSERT_EQ(revokes.size(), 2);
    for (const ReceivedRequest& r : revokes) {
        EXPECT_EQ(r.target, "/oauth2/revoke");
        EXPECT_EQ(r.header("accept"), "application/json");
        // The token in the body is all that the request carries; it does not sign in with the
        // access token.
        EXPECT_TRUE(r.header("authorization").isEmpty());
    }
    EXPECT_EQ(revokes[0].body, "token=Refr3sh-token");
    EXPECT_EQ(revokes[1].body, "token=Alph4-access");

    // A DeviantArt that cannot be reached is only logged.
    DeviantArtHosts gone = adapter->hosts();
    // The revoke address is built from the web host, so moving that one is enough. The secrets
    // passed below must hold a token, or no request would be tried and no warning logged.
    gone.web = QUrl(u"https://127.0.0.1:1"_s);
    adapter->setHosts(gone);
    run(adapter->disconnect(apiAccount(), secrets(), *context));
    EXPECT_EQ(logLines(LogLevel::warn).value(0), u"Revoking the DeviantArt token failed"_s)
        << logLines(LogLevel::warn).join(u'\n').toStdString();
}

} // namespace
} // namespace pelmora::testing
