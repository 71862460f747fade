/*
 * Runs the OAuth 2 client against a mock authorization server: browser sign-in with PKCE, token
 * renewal, and the ways of sending the client's credentials. The fixture shares one server among
 * its tests, so a test notes the server's request count first and then asks for the request that
 * came after it. Another group provokes failing sign-ins and scans the texts they leave for
 * planted secrets. The remaining tests need no server and cover redirect parsing, pasted codes,
 * token storage and the mapping of errors to publish errors.
 */
#include "auth/oauth2.h"

#include "http/http_errors.h"
#include "http/network_transport.h"
#include "oauth2_mock_server.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoro/QCoroNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace t = pelmora::testing;

namespace {

// Returns the first value of that name, decoded once from the encoded query. A missing parameter
// and an empty one both give an empty string, so a check against this cannot tell them apart.
QString queryValue(const QUrl& url, const QString& name)
{
    for (const auto& [k, v] : decodeForm(url.query(QUrl::FullyEncoded)))
        if (k == name)
            return v;
    return {};
}

using t::AuthorizationServer;
using t::LoopbackBrowserBroker;

// The server is static and lives for the whole suite, while GoogleTest builds a new fixture
// object, and with it a new http client, for each test. The ASSERT in SetUp keeps the test body
// from running when the server has no port.
class OAuth2 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new AuthorizationServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_NE(server->port(), 0) << "the authorization server did not start"; }

    // Two values here are chosen to catch encoding mistakes. The authorization endpoint already
    // has a query, which must survive when the sign-in parameters are added, and the secret holds
    // a plus sign, which a form reader would turn into a blank if it were sent unescaped. The
    // client is returned by value, so a test can change its copy freely.
    OAuth2Client client(ClientAuth auth = ClientAuth::body) const
    {
        OAuth2Client c;
        c.authorizationEndpoint = server->url(QStringLiteral("/authorize?prompt=consent"));
        c.tokenEndpoint = server->url(QStringLiteral("/token"));
        c.clientId = QStringLiteral("pelmora-test");
        c.clientSecret = QStringLiteral("s3cr+t");
        c.scopes = { QStringLiteral("read"), QStringLiteral("write") };
        c.clientAuth = auth;
        return c;
    }

    static AuthorizationServer* server;
    // A warning logged by this client fails the running test. Tests that expect failures worth
    // logging need a client with a logger of their own, as the secret scan below has.
    std::shared_ptr<PelmoraHttp> http = std::make_shared<PelmoraHttp>(HttpClientSetup {
        .transport = {}, .delay = {}, .clock = {}, .logger = Logger(QStringLiteral("http"), [](const LogRecord& r) {
            if (r.level == LogLevel::warn)
                ADD_FAILURE() << r.message.toStdString();
        }) });
};

AuthorizationServer* OAuth2::server = nullptr;

// RFC 7636 Appendix B.
TEST(Pkce, S256VectorOfRfc7636)
{
    // The fixed verifier pins the hash and its encoding. A generated pair has no known answer, so
    // its challenge is instead recomputed from its own verifier.
    const auto pair = PkcePair::fromVerifier(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(pair.challenge, u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto fresh = PkcePair::generate();
    EXPECT_EQ(fresh.verifier.size(), 43);
    EXPECT_EQ(PkcePair::fromVerifier(fresh.verifier).challenge, fresh.challenge);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{16}$")).match(randomState()).hasMatch());
}

TEST_F(OAuth2, CodeExchangeWithS256AgainstARealServer)
{
    LoopbackBrowserBroker browser;
    const QUrl redirect = browser.chooseRedirectUri(true, true);
    // Taken before the sign-in starts, so the time the exchange takes can only lengthen the
    // distance to expiresAt. The bound of 3599 s is one second short of an hour.
    const DateTime before = systemClock();
    const auto seenBefore = server->tokenCount();
    const auto tokens = t::waitForTask(client().authorize(http, browser, redirect));
    EXPECT_FALSE(tokens.accessToken.isEmpty());
    EXPECT_TRUE(tokens.refreshToken);
    EXPECT_EQ(tokens.tokenType, u"Bearer");
    ASSERT_TRUE(tokens.expiresAt);
    EXPECT_GE(tokens.expiresAt->difference(before), 3599s);
    // The page carried the endpoint's own parameter, the scopes, the state and the S256 challenge.
    EXPECT_EQ(queryValue(browser.opened, QStringLiteral("prompt")), u"consent");
    EXPECT_EQ(queryValue(browser.opened, QStringLiteral("scope")), u"read write");
    EXPECT_EQ(queryValue(browser.opened, QStringLiteral("code_challenge_method")), u"S256");
    EXPECT_EQ(queryValue(browser.opened, QStringLiteral("redirect_uri")), redirect.toString());
    // Looks at what reached the server and not at what the client meant to send: the secret
    // arrives with its plus sign intact, and the redirect address is the one the browser step
    // used.
    const auto seen = server->tokenRequestAfter(seenBefore);
    EXPECT_EQ(seen["grant"], "authorization_code");
    EXPECT_EQ(seen["clientId"], "pelmora-test");
    EXPECT_EQ(seen["clientSecret"], "s3cr+t");
    EXPECT_EQ(seen["redirectUri"], "http://127.0.0.1:52771/callback");
    EXPECT_EQ(seen["accept"], "application/json");
    EXPECT_EQ(seen["codeVerifier"].get<std::string>().size(), 43u);
}

TEST_F(OAuth2, AWrongVerifierIsRefused)
{
    LoopbackBrowserBroker browser;
    const QUrl redirect = browser.chooseRedirectUri(false, true);
    // authorize would carry the matching verifier through by itself, so the steps are taken one by
    // one here. The state is left correct and extractCode passes, which leaves the newly generated
    // verifier as the one thing that does not fit.
    const auto c = client();
    const auto request = c.buildAuthorizationUrl(redirect);
    const QUrl returned = t::waitForTask(browser.authorize(request.url, redirect, 300s));
    const QString code = c.extractCode(returned, request);
    try {
        t::waitForTask(c.exchangeCode(http, code, redirect, PkcePair::generate()));
        ADD_FAILURE() << "the exchange succeeded";
    } catch (const OAuthException& e) {
        EXPECT_EQ(e.message(), u"Token endpoint returned HTTP 400");
        EXPECT_EQ(e.error(), u"invalid_request");
        EXPECT_EQ(e.description(), u"code_verifier provided does not match code_challenge");
        EXPECT_EQ(e.statusCode(), 400);
        // The error code is invalid_request and not invalid_grant, yet the grant counts as
        // rejected, because status 400 is enough for that.
        EXPECT_TRUE(e.isGrantRejected());
    }
}

TEST_F(OAuth2, RefreshAndInvalidGrant)
{
    // refresh counts the lifetime from the moment it is given, so a fixed one allows an exact
    // comparison: 3600 s after now.
    const DateTime now = DateTime::utc(2026, 5, 1);
    auto seen = server->tokenCount();
    const auto tokens = t::waitForTask(client().refresh(http, now, QStringLiteral("r1")));
    EXPECT_EQ(tokens.expiresAt, now.add(3600s));
    EXPECT_EQ(server->tokenRequestAfter(seen)["grant"], "refresh_token");

    seen = server->tokenCount();
    try {
        t::waitForTask(client().refresh(http, now, QStringLiteral("revoked")));
        ADD_FAILURE() << "the refresh succeeded";
    } catch (const OAuthException& e) {
        EXPECT_EQ(
            e.toString(), u"OAuthException(Token endpoint returned HTTP 400 [invalid_grant]: Token has been revoked)");
        // A refused renewal becomes an auth error that is not retried, since the same refresh
        // token would be refused again. The message quotes the server's description and tells the
        // person to reconnect.
        const auto error = e.toRefreshError(QStringLiteral("Example"));
        EXPECT_EQ(error.kind, PublishErrorKind::auth);
        EXPECT_FALSE(error.retryable);
        EXPECT_EQ(
            error.message, u"Example refused to renew the sign-in (Token has been revoked); reconnect the account");
        EXPECT_EQ(error.statusCode, 400);
    }
    EXPECT_EQ(server->tokenRequestAfter(seen)["grant"], "refresh_token");
}

TEST_F(OAuth2, ClientAuthenticationInTheHeaderOrTheBody)
{
    const DateTime now = systemClock();
    // The header holds the base64 of id, colon and secret as they stand, with the plus sign not
    // escaped first.
    const QString basic = u"Basic " + QString::fromLatin1(QByteArray("pelmora-test:s3cr+t").toBase64());
    auto count = server->tokenCount();
    t::waitForTask(client(ClientAuth::basic).refresh(http, now, QStringLiteral("r")));
    auto seen = server->tokenRequestAfter(count);
    EXPECT_EQ(toQString(seen["authorization"].get<std::string>()), basic);
    // Credentials sent in the header must not appear in the body as well. The next variant repeats
    // the id there but still not the secret.
    EXPECT_TRUE(seen["clientId"].is_null());
    EXPECT_TRUE(seen["clientSecret"].is_null());

    count = server->tokenCount();
    t::waitForTask(client(ClientAuth::basicAndBodyClientId).refresh(http, now, QStringLiteral("r")));
    seen = server->tokenRequestAfter(count);
    EXPECT_EQ(toQString(seen["authorization"].get<std::string>()), basic);
    EXPECT_EQ(seen["clientId"], "pelmora-test");
    EXPECT_TRUE(seen["clientSecret"].is_null());

    // A client without a secret names itself by its id alone: there is no Authorization header,
    // and the secret field is left out of the form.
    auto noSecret = client(ClientAuth::body);
    noSecret.clientSecret = QString();
    count = server->tokenCount();
    t::waitForTask(noSecret.refresh(http, now, QStringLiteral("r")));
    seen = server->tokenRequestAfter(count);
    EXPECT_TRUE(seen["authorization"].is_null());
    EXPECT_EQ(seen["clientId"], "pelmora-test");
    EXPECT_TRUE(seen["clientSecret"].is_null());
    EXPECT_EQ(seen["contentType"], "application/x-www-form-urlencoded");
}

// A failing sign-in leaves texts behind: the exception, the publish error of a failed renewal, the log.
// The real server answers with secrets in every place a token endpoint or a redirect puts them, and every
// text left behind is scanned for them.
namespace {

// Each planted secret contains this mark, so one search finds whichever of them has leaked.
constexpr auto secretMark = u"sekrit";

/// The refresh token that makes the server answer with this status and body.
QString scriptedAnswer(int status, const Json& body)
{
    const Json answer { { "status", status }, { "body", body } };
    // The renewal sends this text as its refresh token, so the scripted answer travels inside an
    // ordinary request. Base64url without padding uses only letters, digits, hyphen and
    // underscore, which a form carries unescaped.
    return u"answer:"
        + QString::fromLatin1(QByteArray::fromStdString(answer.dump())
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Collects the texts that the error can show: its message, what(), the fields of its own type and,
// for an OAuthException, the publish error made from it, with its JSON form. The error must not be
// null, since it is rethrown to reach the typed handlers; the callers assert that first. The
// handler for std::exception comes last so that it does not take the more specific types.
QStringList leftBehindBySignIn(const std::exception_ptr& error)
{
    QStringList texts { exceptionMessage(error) };
    try {
        std::rethrow_exception(error);
    } catch (const OAuthException& e) {
        const PublishError renewal = e.toRefreshError(QStringLiteral("Example"));
        texts << QString::fromUtf8(e.what()) << e.message() << e.error().value_or(QString())
              << e.description().value_or(QString()) << e.toString() << renewal.message
              << renewal.raw.value_or(QString()) << renewal.toString() << toQString(renewal.toJson().dump());
    } catch (const ConnectionFailed& e) {
        texts << QString::fromUtf8(e.what()) << e.message() << e.details() << transportDetails(error);
    } catch (const std::exception& e) {
        texts << QString::fromUtf8(e.what());
    }
    return texts;
}

} // namespace

TEST_F(OAuth2, AFailingSignInLeavesNoSecretBehind)
{
    // The logger below keeps a reference to this vector, so the vector is declared first and
    // outlives the client. This logger records warnings and does not fail on them, because the
    // failures here are wanted.
    std::vector<LogRecord> logs;
    const auto scanned = std::make_shared<PelmoraHttp>(HttpClientSetup {
        {}, {}, {}, Logger(QStringLiteral("http"), [&logs](const LogRecord& r) { logs.push_back(r); }) });
    // Takes the list by value and adds the log records gathered since the last clear, so one call
    // covers both the exception and the log of a case.
    const auto expectClean = [&logs](QStringList texts) {
        for (const LogRecord& r : logs)
            texts << r.message << r.errorText();
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains(secretMark)) << "leaked: " << text.toStdString();
    };
    // Returns the thrown exception, or a null pointer when the task succeeds, so the ASSERT_TRUE
    // after each call also catches a sign-in that should have failed. The exception is kept as a
    // pointer because it is examined twice: once for leaks and once for its fields.
    const auto failure = [](auto&& task) {
        try {
            t::waitForTask(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    const DateTime now = DateTime::utc(2026, 5, 1);

    // A null error or description means that the field is not compared for that row; the scan for
    // secrets still runs.
    struct Answer {
        const char* what;
        int status;
        Json body;
        const char* error; // the error code, which stays
        const char* description; // what the person reads, with the secrets taken out
    };
    const std::string padding(280, 'x');
    // A 2xx answer without an access token is a failure like the others and is reported as HTTP
    // 200. Where the server sends no description, the body stands in for it with the secret values
    // replaced: names and harmless values such as expires_in stay, so the text remains useful for
    // finding the cause.
    const Answer answers[] = {
        { "a 2xx answer with every token but the access token", 200,
            Json { { "refresh_token", "sekrit-r1" }, { "id_token", "eyJhbGciOiJub25lIn0.sekrit-j1.c2ln" },
                { "expires_in", 3600 } },
            nullptr, R"({"refresh_token":"…","id_token":"…","expires_in":3600})" },
        { "a null access token beside a refresh token", 200,
            Json { { "access_token", nullptr }, { "refresh_token", "sekrit-r2" } }, nullptr,
            R"({"access_token":null,"refresh_token":"…"})" },
        { "the refused token echoed in the description", 400,
            Json { { "error", "invalid_grant" }, { "error_description", "Invalid refresh token: sekrit-r3" } },
            "invalid_grant", "Invalid refresh token: …" },
        { "the client secret echoed as a pair", 401,
            Json { { "error", "invalid_client" }, { "error_description", "client_secret=sekrit-c1 does not match" } },
            "invalid_client", "client_secret=… does not match" },
        { "the sent form echoed as text", 400,
            Json("grant_type=refresh_token&refresh_token=sekrit-r4&client_secret=sekrit-c2"), nullptr,
            R"("grant_type=refresh_token&refresh_token=…&client_secret=…")" },
        { "an error page quoting the address and the header", 500,
            Json("<html>at https://auth.example/token?access_token=sekrit-a1\n<pre>Authorization: Bearer "
                 "sekrit-a2</pre>"),
            nullptr, R"("<html>at https://auth.example/token?…\n<pre>Authorization: …)" },
        { "a token across the cut at 300 characters", 200,
            Json { { "note", padding }, { "refresh_token", "sekrit-r5-AAAA" } }, nullptr, nullptr },
        { "a session cookie in the description", 403,
            Json { { "error", "access_denied" }, { "error_description", "Session cookie sid=sekrit-s1; Path=/" } },
            "access_denied", "Session cookie sid=…; Path=/" },
        { "a token in the error address", 400,
            Json { { "error", "invalid_request" }, { "error_uri", "https://auth.example/e?code=sekrit-e1" } },
            "invalid_request", R"({"error":"invalid_request","error_uri":"https://auth.example/e?…"})" },
        { "an error that is an object", 400, Json { { "error", { { "code", "sekrit-e2-AbC" } } } }, R"({"code":"…"})",
            nullptr },
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        // Without clearing, a leak logged by one case would be reported again for each case after
        // it.
        logs.clear();
        OAuth2Client c = client();
        // The address has a secret in its query too, so quoting the endpoint in an error or a log
        // line would also be found.
        c.tokenEndpoint = server->url(QStringLiteral("/token?api_key=sekrit-q1"));
        const std::exception_ptr error = failure(c.refresh(scanned, now, scriptedAnswer(a.status, a.body)));
        ASSERT_TRUE(error);
        expectClean(leftBehindBySignIn(error));
        try {
            std::rethrow_exception(error);
        } catch (const OAuthException& e) {
            EXPECT_EQ(e.message(), u"Token endpoint returned HTTP " + QString::number(a.status));
            EXPECT_EQ(e.statusCode(), a.status);
            if (a.error) {
                EXPECT_EQ(e.error(), QString::fromUtf8(a.error));
            }
            if (a.description) {
                // The exact comparison complements the scan: an empty description would pass the
                // scan, but here it fails because the harmless words must still be there.
                EXPECT_EQ(e.description().value_or(QString()).toStdString(), std::string(a.description));
            }
        } catch (...) {
            ADD_FAILURE() << "not an OAuthException: " << exceptionMessage(error).toStdString();
        }
    }

    // The person refuses, or the server does, in the redirect: the whole browser sign-in.
    const char* refusals[] = {
        "access_token=sekrit-d1",
        "Bearer sekrit-d2-0123456789",
        "see https://auth.example/help?token=sekrit-d3",
        R"({"refresh_token":"sekrit-d4"})",
    };
    for (const char* refusal : refusals) {
        SCOPED_TRACE(refusal);
        logs.clear();
        OAuth2Client c = client();
        // setQuery replaces the whole query, so the endpoint's own prompt parameter is written
        // again next to the one that makes the server refuse with this text.
        QUrlQuery query(QStringLiteral("prompt=consent"));
        query.addQueryItem(QStringLiteral("refuse"), QString::fromUtf8(refusal));
        c.authorizationEndpoint.setQuery(query);
        LoopbackBrowserBroker browser;
        const std::exception_ptr error = failure(c.authorize(scanned, browser, browser.chooseRedirectUri(true, true)));
        ASSERT_TRUE(error);
        expectClean(leftBehindBySignIn(error));
        try {
            std::rethrow_exception(error);
        } catch (const OAuthException& e) {
            // The message is a fixed phrase and the error code is kept; neither takes up the
            // wording sent with the refusal.
            EXPECT_EQ(e.message(), u"Authorization refused");
            EXPECT_EQ(e.error(), u"access_denied");
        }
    }

    // The token endpoint cannot be reached; its address holds a token in the path and the query.
    logs.clear();
    // Listening on port 0 lets the system pick a free port. Its number is read before closing,
    // because a closed server no longer reports one, and afterwards a connection to it should be
    // refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    OAuth2Client unreachable = client();
    unreachable.tokenEndpoint
        = QUrl(QStringLiteral("http://127.0.0.1:%1/oauth/sekrit-p1-0123456789abcdef/token?client_secret=sekrit-q2")
                   .arg(closed));
    const std::exception_ptr error = failure(unreachable.refresh(scanned, now, QStringLiteral("sekrit-r6")));
    ASSERT_TRUE(error);
    // No answer arrived, so the error must be recognised as a transport failure. Here the refresh
    // token itself carries the mark, as do the path and the query of the address.
    EXPECT_TRUE(isTransportError(error));
    expectClean(leftBehindBySignIn(error));
}

TEST(OAuth2Redirect, ExtractCode)
{
    OAuth2Client c;
    const AuthorizationRequest request { QUrl(), QStringLiteral("st8"), std::nullopt };
    // The code may stand in the query or in the fragment. When both hold one, the query wins
    // together with its own state: in the third case the fragment's state is wrong and is not
    // looked at.
    const auto code = [&](const char* url) { return c.extractCode(QUrl(QString::fromUtf8(url)), request); };
    EXPECT_EQ(code("https://app/cb?code=abc&state=st8"), u"abc");
    EXPECT_EQ(code("https://app/cb#code=frag&state=st8"), u"frag");
    EXPECT_EQ(code("https://app/cb?code=q&state=st8#code=frag&state=x"), u"q");
    // The placeholder text for a call that did not throw matches none of the expected messages, so
    // a missing error shows up as a plain mismatch.
    const auto message = [&](const char* url) -> QString {
        try {
            code(url);
        } catch (const OAuthException& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    };
    EXPECT_EQ(
        message("https://app/cb?error=access_denied&error_description=No+thanks&state=st8"), u"Authorization refused");
    EXPECT_EQ(message("https://app/cb?code=abc&state=other"), u"State mismatch (possible CSRF); try again");
    EXPECT_EQ(message("https://app/cb?code=abc"), u"State mismatch (possible CSRF); try again");
    // An error is read only from an answer of this sign-in: any other tells nothing of its own choosing.
    EXPECT_EQ(message("https://app/cb?error=access_denied&error_description=Your+account+is+locked&state=other"),
        u"State mismatch (possible CSRF); try again");
    EXPECT_EQ(message("https://app/cb?error=server_error&error_description=Call+us"),
        u"State mismatch (possible CSRF); try again");
    EXPECT_EQ(message("https://app/cb#error=access_denied&state=x"), u"State mismatch (possible CSRF); try again");
    // An empty code counts as none. This message comes after the state check, which the address
    // passes.
    EXPECT_EQ(message("https://app/cb?state=st8&code="), u"Redirect carried no authorization code");
}

// The person pastes a bare code: it must pass the state check of the authorization they answered.
TEST(PasteCode, BareCodeFullRedirectAndCancel)
{
    OAuth2Client c;
    c.authorizationEndpoint = QUrl(QStringLiteral("https://auth.example/authorize"));
    c.clientId = QStringLiteral("id");
    const QUrl oob(outOfBandRedirect);
    const auto request = c.buildAuthorizationUrl(oob);
    // Builds a broker whose prompt answers with the given text; no value stands for a person who
    // cancels. The text is a capture of a coroutine lambda, so it lives in the lambda and not in
    // the coroutine's frame, and the broker must outlive the task. A temporary broker is enough
    // where the wait ends in the same expression.
    auto broker = [](std::optional<QString> pasted) {
        return PasteCodeAuthBroker([pasted](QUrl, QUrl) -> QCoro::Task<std::optional<QString>> { co_return pasted; });
    };
    EXPECT_EQ(broker(std::nullopt).chooseRedirectUri(true, true), oob);

    auto bare = broker(QStringLiteral("  4/0AbCd+e  "));
    // The broker turns the bare code into a redirect address and adds the state from the
    // authorization address, which is why extractCode accepts it below. Surrounding blanks are
    // trimmed, and the plus sign has to be escaped on the way or it would come back as a blank.
    const QUrl answered = t::waitForTask(bare.authorize(request.url, oob));
    EXPECT_EQ(queryValue(answered, QStringLiteral("code")), u"4/0AbCd+e");
    EXPECT_EQ(c.extractCode(answered, request), u"4/0AbCd+e");

    // A redirect address with a query of its own keeps it: the code is added beside keep=1 and
    // does not replace it.
    const QUrl withQuery(QStringLiteral("https://app.example/cb?keep=1"));
    const QUrl onRedirect = t::waitForTask(bare.authorize(request.url, withQuery));
    EXPECT_EQ(queryValue(onRedirect, QStringLiteral("keep")), u"1");
    EXPECT_EQ(queryValue(onRedirect, QStringLiteral("code")), u"4/0AbCd+e");

    // A pasted text that is already a full redirect is handed back unchanged, with the state it
    // came with.
    const QString full = QStringLiteral("https://app.example/cb?code=xyz&state=") + request.state;
    EXPECT_EQ(t::waitForTask(broker(full).authorize(request.url, oob)), QUrl(full));
    // A pasted redirect of another sign-in still fails the state check.
    auto stale = broker(QStringLiteral("https://app.example/cb?code=xyz&state=old"));
    EXPECT_THROW(c.extractCode(t::waitForTask(stale.authorize(request.url, oob)), request), OAuthException);

    // Closing the prompt and confirming nothing but blanks both end as a cancellation, which has
    // its own exception type, so callers can tell it from a refusal.
    for (const auto& blank : { std::optional<QString>(), std::optional<QString>(QStringLiteral("   ")) }) {
        try {
            t::waitForTask(broker(blank).authorize(request.url, oob));
            FAIL() << "no cancellation";
        } catch (const AuthCancelled& e) {
            EXPECT_EQ(e.message(), u"Sign-in was cancelled");
        }
    }
}

TEST(OAuthTokens, ReadingSecretsAndExpiry)
{
    const DateTime now = DateTime::utc(2026, 1, 1);
    // A lifetime written as digits in a string is accepted, and a missing token_type becomes
    // Bearer. A fraction or a word gives tokens without an expiry; the answer as a whole is not
    // rejected.
    auto t1 = OAuthTokens::fromTokenResponse(Json::parse(R"({"access_token":"a","expires_in":"3600"})"), now);
    EXPECT_EQ(t1.expiresAt, now.add(3600s));
    EXPECT_EQ(t1.tokenType, u"Bearer");
    EXPECT_FALSE(
        OAuthTokens::fromTokenResponse(Json::parse(R"({"access_token":"a","expires_in":3600.5})"), now).expiresAt);
    EXPECT_FALSE(
        OAuthTokens::fromTokenResponse(Json::parse(R"({"access_token":"a","expires_in":"soon"})"), now).expiresAt);
    // A lifetime too long to reckon is no end; a hundred years still is one.
    for (const char* answer : { R"({"access_token":"a","expires_in":10000000000000})",
             R"({"access_token":"a","expires_in":"-99999999999999999"})",
             R"({"access_token":"a","expires_in":18446744073709551615})" })
        EXPECT_FALSE(OAuthTokens::fromTokenResponse(Json::parse(answer), now).expiresAt) << answer;
    EXPECT_EQ(
        OAuthTokens::fromTokenResponse(Json::parse(R"({"access_token":"a","expires_in":3155760000})"), now).expiresAt,
        now.add(3155760000s));

    const SecretMap old { { QStringLiteral("access_token"), QStringLiteral("old") },
        { QStringLiteral("refresh_token"), QStringLiteral("keep-me") },
        { QStringLiteral("expires_at"), QStringLiteral("2025-12-31T00:00:00.000Z") },
        { QStringLiteral("other"), QStringLiteral("x") } };
    const auto renewed
        = OAuthTokens::fromTokenResponse(Json::parse(R"({"access_token":"new","token_type":"bearer"})"), now);
    // The new tokens are laid over the stored map. What the answer did not carry keeps its old
    // value, so the refresh token survives a renewal that does not send a new one, and unrelated
    // entries stay too.
    const SecretMap stored = renewed.toSecrets(old);
    EXPECT_EQ(stored.value(QStringLiteral("access_token")), u"new");
    EXPECT_EQ(stored.value(QStringLiteral("refresh_token")), u"keep-me");
    EXPECT_EQ(stored.value(QStringLiteral("expires_at")), u"2025-12-31T00:00:00.000Z");
    EXPECT_EQ(stored.value(QStringLiteral("other")), u"x");
    EXPECT_EQ(t1.toSecrets().value(QStringLiteral("expires_at")), u"2026-01-01T01:00:00.000Z");

    const auto back = OAuthTokens::fromSecrets(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tokenType, u"bearer");
    // The scheme in the header is spelled as the server sent it, here in lower case.
    EXPECT_EQ(
        back->authorizationHeader(), (TextPairs { { QStringLiteral("Authorization"), QStringLiteral("bearer new") } }));
    EXPECT_FALSE(OAuthTokens::fromSecrets({ { QStringLiteral("access_token"), QString() } }));

    // The expiry is 100 s ahead. The default margin already counts that as expired, while a margin
    // of 60 s does not. Tokens without an expiry are not treated as expired.
    OAuthTokens soon;
    soon.expiresAt = now.add(100s);
    EXPECT_TRUE(soon.isExpired(now));
    EXPECT_FALSE(soon.isExpired(now, 60s));
    EXPECT_FALSE(OAuthTokens {}.isExpired(now));
}

TEST(OAuthException, RefusalsAndRefreshErrors)
{
    // Either sign is enough: status 400 without an error code, or invalid_grant with some other
    // status. A 500 with a different code says nothing about the grant, so the sign-in is not
    // given up.
    EXPECT_TRUE(OAuthException(QStringLiteral("m"), std::nullopt, std::nullopt, 400).isGrantRejected());
    EXPECT_TRUE(
        OAuthException(QStringLiteral("m"), QStringLiteral("invalid_grant"), std::nullopt, 500).isGrantRejected());
    EXPECT_FALSE(
        OAuthException(QStringLiteral("m"), QStringLiteral("server_error"), std::nullopt, 500).isGrantRejected());

    // Status 429 maps to a quota error and 503 to a network error, and both messages promise
    // another try. They differ from a rejected grant, which asks the person to reconnect.
    const auto limited
        = OAuthException(QStringLiteral("m"), std::nullopt, std::nullopt, 429).toRefreshError(QStringLiteral("X"));
    EXPECT_EQ(limited.kind, PublishErrorKind::quota);
    EXPECT_TRUE(limited.retryable);
    EXPECT_EQ(limited.message, u"X is rate limiting sign-in renewals; will retry");
    const auto later
        = OAuthException(QStringLiteral("Token endpoint returned HTTP 503"), std::nullopt, std::nullopt, 503)
              .toRefreshError(QStringLiteral("Your server"));
    EXPECT_EQ(later.kind, PublishErrorKind::network);
    EXPECT_EQ(later.message,
        u"Your server could not renew the sign-in right now (Token endpoint returned HTTP 503); will retry");
    // Without an error code and a description, the text leaves out the brackets and the colon that
    // would hold them.
    EXPECT_EQ(OAuthException(QStringLiteral("m")).toString(), u"OAuthException(m)");
}

} // namespace
