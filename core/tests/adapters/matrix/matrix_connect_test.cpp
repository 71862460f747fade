/*
 * Follows a Matrix sign-in through its life against a fake homeserver: finding the server, signing
 * in with a pasted token or a password, joining the room, renewing and signing out. A test
 * arranges the fake's state or scripted answers, runs the adapter, and compares both the outcome
 * and the requests that the fake recorded. The main rule under test is ownership: a password
 * session was opened by the adapter, which renews and ends it, while a pasted token belongs to a
 * session elsewhere and is left alone. Another is that tokens and passwords stay out of logs,
 * messages and the account's config.
 */
#include "matrix_fixture.h"

#include "auth/oauth2.h"

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// Adds the two ways of signing in to the fixture, both for the same fake user, and one place to
// search for secrets that leaked.
class MatrixConnectTest : public MatrixTest {
protected:
    // Gives no user id, so the account's identity has to come from the server. The default room is
    // an alias, which sends the attempt through the alias lookup as well.
    ConnectInput withToken(QString room = QStringLiteral("#news:localhost")) const
    {
        return { { QStringLiteral("homeserver"), base() }, { QStringLiteral("access_token"), fake.pastedToken },
            { QStringLiteral("room"), room } };
    }
    // The default room is an id here, so no alias is looked up and none is stored in the config.
    ConnectInput withPassword(QString room = QStringLiteral("!news:localhost")) const
    {
        return { { QStringLiteral("homeserver"), base() }, { QStringLiteral("user_id"), fake.userId },
            { QStringLiteral("password"), fake.password }, { QStringLiteral("room"), room } };
    }
    /// Every text the attempt left behind: log lines, the account and its config.
    QString everything(const std::optional<ConnectResult>& result) const
    {
        // The secrets of the result are left out on purpose, because tokens belong there. A failed
        // attempt has no result, and then only the log lines are searched.
        QString out = everyLogLine().join(u'\n');
        if (result)
            out += result->account.toString() + QString::fromStdString(result->account.config.dump());
        return out;
    }
};

TEST_F(MatrixConnectTest, ATokenSignsInAndJoinsTheRoomOfAnAlias)
{
    ConnectInput input = withToken();
    // The token wins: no password sign-in happens.
    input[QStringLiteral("password")] = QStringLiteral("unused password");
    // The spaces around the value are trimmed: the config below holds "plain".
    input[QStringLiteral("formatting")] = QStringLiteral(" plain ");
    const ConnectResult result = connect(input);

    // GET would ask for the sign-in flows and POST would sign in; with a token neither is needed.
    EXPECT_EQ(fake.count("GET", "/_matrix/client/v3/login") + fake.count("POST", "/_matrix/client/v3/login"), 0);
    const ConnectedAccount& a = result.account;
    // The id is made of platform, user and room id. It holds the room id although an alias was
    // entered.
    EXPECT_EQ(a.id, QStringLiteral("matrix:@bot:localhost:!news:localhost"));
    EXPECT_EQ(a.platformId, QStringLiteral("matrix"));
    EXPECT_EQ(a.displayName, QStringLiteral("News (@bot:localhost)"));
    EXPECT_EQ(a.handle, QStringLiteral("@bot:localhost"));
    // The alias is percent-encoded for the link: "#" becomes %23 and ":" becomes %3A.
    EXPECT_EQ(a.profileUrl, QStringLiteral("https://matrix.to/#/%23news%3Alocalhost"));
    // The adapter takes the time from the fixture's clock, which makes an exact comparison
    // possible.
    EXPECT_EQ(a.createdAt, time.now());
    // The whole config is compared, so a key that is added or dropped fails the test. Nothing
    // secret may appear among these keys.
    const Json expected = { { "homeserver", toStd(base()) }, { "userId", "@bot:localhost" },
        { "deviceId", "ELEMENTDEV" }, { "roomId", "!news:localhost" }, { "roomAlias", "#news:localhost" },
        { "roomName", "News" }, { "authMethod", "token" }, { "maxUploadBytes", 104857600 }, { "formatting", "plain" } };
    EXPECT_EQ(a.config, expected);
    // A pasted token comes without a refresh token or an end time, so neither may be made up here.
    EXPECT_EQ(result.secrets,
        (SecretMap { { QStringLiteral("access_token"), fake.pastedToken },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } }));

    // An alias is joined as it was entered, without a server to go through.
    const auto joins = fake.requestsTo("POST", "/_matrix/client/v3/join/%23news:localhost");
    ASSERT_EQ(joins.size(), 1);
    EXPECT_FALSE(joins[0].target.contains('?'));
    // The order is part of the check: the server is found before the token is sent to it, and the
    // alias is resolved before the join.
    EXPECT_EQ(statuses,
        (QStringList { QStringLiteral("Finding the homeserver for 127.0.0.1"),
            QStringLiteral("Checking the access token"), QStringLiteral("Looking up #news:localhost"),
            QStringLiteral("Joining the room") }));
    EXPECT_FALSE(everything(result).contains(fake.pastedToken));
}

TEST_F(MatrixConnectTest, APasswordSignsInOnceAndIsNeverKept)
{
    const ConnectResult result = connect(withPassword());

    // Each login opens a new session and device on the homeserver, so a second one would leave a
    // stray device behind.
    const auto logins = fake.requestsTo("POST", "/_matrix/client/v3/login");
    ASSERT_EQ(logins.size(), 1);
    EXPECT_TRUE(logins[0].header("authorization").isEmpty());
    // The request has to ask for a refresh token. Without that flag a homeserver need not give
    // one, and the session could not be renewed after its first token ends.
    const Json sent = FakeHomeserver::bodyOf(logins[0]);
    EXPECT_EQ(sent,
        (Json { { "type", "m.login.password" },
            { "identifier", { { "type", "m.id.user" }, { "user", "@bot:localhost" } } },
            { "password", toStd(fake.password) }, { "initial_device_display_name", "PELMORA" },
            { "refresh_token", true } }));

    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.config.at("authMethod"), "password");
    // The login made a device of its own; the pasted token in the test above reports ELEMENTDEV.
    EXPECT_EQ(a.config.at("deviceId"), "PELMORADEV");
    EXPECT_FALSE(a.config.contains("roomAlias"));
    EXPECT_EQ(a.config.at("formatting"), "markdown");
    // A room id does not say which server can be asked for the room, so the link carries a via
    // parameter. The link for an alias needs none.
    EXPECT_EQ(a.profileUrl, QStringLiteral("https://matrix.to/#/!news%3Alocalhost?via=localhost"));
    const auto tokens = OAuthTokens::fromSecrets(result.secrets);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken, fake.issuedToken);
    EXPECT_EQ(tokens->refreshToken, fake.refreshToken);
    // The lifetime in the login answer is relative. It is stored as a point in time, 300 s after
    // the moment of connecting.
    EXPECT_EQ(tokens->expiresAt, time.now() + 300s);

    // A room id with a server part is joined through that server.
    const auto joins = fake.requestsTo("POST", "/_matrix/client/v3/join/!news:localhost");
    ASSERT_EQ(joins.size(), 1);
    // The server part of the id is sent under both parameter names, as homeservers differ in which
    // of them they read.
    EXPECT_EQ(FakeHomeserver::queryValue(joins[0], QStringLiteral("via")), QStringLiteral("localhost"));
    EXPECT_EQ(FakeHomeserver::queryValue(joins[0], QStringLiteral("server_name")), QStringLiteral("localhost"));
    // The join already uses the token from the login answer.
    EXPECT_EQ(joins[0].header("authorization"), "Bearer " + fake.issuedToken.toUtf8());

    // Log lines, config and the names of the secrets are searched as text; the secret values are
    // compared one by one below.
    const QString left = everything(result) + result.secrets.keys().join(u' ');
    EXPECT_FALSE(left.contains(fake.password));
    for (const auto& value : result.secrets)
        EXPECT_NE(value, fake.password);
}

TEST_F(MatrixConnectTest, AJoinedRoomIsNotJoinedAgainAndARoomWithoutServerGoesAsItIs)
{
    // This id has no colon and so no server part. While the fake counts it as joined, no join may
    // be sent.
    fake.joined.insert(QStringLiteral("!v12room"));
    ConnectInput input = withToken(QStringLiteral("!v12room"));
    const ConnectResult result = connect(input);
    EXPECT_EQ(fake.count("POST", "/_matrix/client/v3/join/!v12room"), 0);
    // No room name is known here, so the room id stands in for it.
    EXPECT_EQ(result.account.displayName, QStringLiteral("!v12room (@bot:localhost)"));

    // With the room no longer joined, the same input leads to a join. There is no server part to
    // take a via value from, so the address has no query at all.
    fake.joined.clear();
    connect(input);
    const auto joins = fake.requestsTo("POST", "/_matrix/client/v3/join/!v12room");
    ASSERT_EQ(joins.size(), 1);
    EXPECT_FALSE(joins[0].target.contains('?'));
}

TEST_F(MatrixConnectTest, TheFormIsCheckedBeforeAnythingIsSent)
{
    const QString s = base();
    // Several inputs are wrong in more than one way, which fixes the order of the checks. The
    // first lacks a homeserver too, yet the user id is named; the room "news" comes without any
    // sign-in, yet the room is named.
    struct Case {
        ConnectInput input;
        QString message;
        // The key of the input that the message belongs to, so that the form can point at it.
        std::optional<QString> field;
    } cases[] = {
        { { { QStringLiteral("user_id"), QStringLiteral("bot@localhost") },
              { QStringLiteral("room"), QStringLiteral("!r:x") } },
            QStringLiteral("A Matrix user id looks like @name:matrix.org"), QStringLiteral("user_id") },
        { { { QStringLiteral("user_id"), QStringLiteral("@b ot:localhost") } },
            QStringLiteral("A Matrix user id looks like @name:matrix.org"), QStringLiteral("user_id") },
        { { { QStringLiteral("access_token"), QStringLiteral("t") },
              { QStringLiteral("room"), QStringLiteral("!r:x") } },
            QStringLiteral("Enter your homeserver, e.g. matrix.org"), QStringLiteral("homeserver") },
        { { { QStringLiteral("homeserver"), s }, { QStringLiteral("room"), QStringLiteral("news") } },
            QStringLiteral("Enter the room as #alias:server or by its room id (!…)"), QStringLiteral("room") },
        { { { QStringLiteral("homeserver"), s }, { QStringLiteral("room"), QStringLiteral("#news") } },
            QStringLiteral("Enter the room as #alias:server or by its room id (!…)"), QStringLiteral("room") },
        { { { QStringLiteral("homeserver"), s }, { QStringLiteral("room"), QStringLiteral("!r:x") } },
            QStringLiteral("Paste an access token or enter your password."), QStringLiteral("access_token") },
        { { { QStringLiteral("homeserver"), s }, { QStringLiteral("password"), QStringLiteral("pw") },
              { QStringLiteral("room"), QStringLiteral("!r:x") } },
            QStringLiteral("Signing in with a password needs your user id (@you:server)."), QStringLiteral("user_id") },
        { { { QStringLiteral("homeserver"), QStringLiteral("http://hs.invalid") },
              { QStringLiteral("access_token"), QStringLiteral("t") },
              { QStringLiteral("room"), QStringLiteral("!r:x") } },
            QStringLiteral("The homeserver must use https://"), QStringLiteral("homeserver") },
        { { { QStringLiteral("homeserver"), QStringLiteral("https://") },
              { QStringLiteral("access_token"), QStringLiteral("t") },
              { QStringLiteral("room"), QStringLiteral("!r:x") } },
            QStringLiteral("That is not a homeserver address."), QStringLiteral("homeserver") },
    };
    for (const auto& c : cases) {
        const ConnectException e = connectFailure(c.input);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field) << c.message.toStdString();
    }
    // One check for all cases: a refused form sends nothing, not even the request that would look
    // for the homeserver.
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(MatrixConnectTest, TheWellKnownFileMovesEveryRequestToItsBase)
{
    // A second server with its own port, so that requests to the entered address and to the
    // address named by the file are counted apart.
    LoopbackServer real;
    FakeHomeserver homeserver(real);
    homeserver.pathPrefix = QStringLiteral("prefix");
    // The base_url ends in three slashes. They are removed before it is stored, so the config
    // below holds the address with a bare /prefix.
    fake.on("GET", "/.well-known/matrix/client",
        { FakeHomeserver::json(
            200, QByteArray(R"({"m.homeserver":{"base_url":")") + homeserver.base().toUtf8() + "/prefix///\"}}") });
    const ConnectResult result = connect(withToken());

    EXPECT_EQ(result.account.config.at("homeserver"), toStd(homeserver.base() + QStringLiteral("/prefix")));
    // The entered server sees one request, the one for the file. The token check and all that
    // follows go to the other server.
    EXPECT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(homeserver.count("GET", "/prefix/_matrix/client/versions"), 1);
    EXPECT_EQ(homeserver.count("GET", "/prefix/_matrix/client/v3/account/whoami"), 1);
}

TEST_F(MatrixConnectTest, AWellKnownFileThatCannotBeUsedIsSafe)
{
    LoopbackServer other;
    FakeHomeserver elsewhere(other);
    // The redirect leads to a second server whose own file names a plain http base. What counts is
    // the base that comes out at the end.
    const QByteArray redirect = "http://localhost:" + QByteArray::number(other.port()) + "/.well-known/matrix/client";
    elsewhere.on("GET", "/.well-known/matrix/client",
        { FakeHomeserver::json(200, R"({"m.homeserver":{"base_url":"http://matrix.hs.invalid:8008"}})") });
    struct Case {
        const char* what;
        Behaviour answer;
        // Empty means that the file is ignored and the sign-in goes on with the entered address. A
        // text means that the attempt stops with this message.
        std::optional<QString> refused;
    } cases[] = {
        { "missing", FakeHomeserver::error(404, "M_NOT_FOUND", "No file"), std::nullopt },
        { "not JSON", Behaviour::reply(200, "<html>hello</html>", { { "Content-Type", "text/html" } }), std::nullopt },
        { "an array", FakeHomeserver::json(200, "[1, 2]"), std::nullopt },
        { "no base", FakeHomeserver::json(200, R"({"m.homeserver":{"base_url":"   "}})"), std::nullopt },
        { "not http", FakeHomeserver::json(200, R"({"m.homeserver":{"base_url":"ftp://files.invalid"}})"),
            std::nullopt },
        // A hostile server's endless file is cut off and ignored.
        { "oversize",
            FakeHomeserver::json(200,
                "{\"m.homeserver\":{\"base_url\":\"https://a.invalid\"},\"x\":\"" + QByteArray(300000, 'x') + "\"}"),
            std::nullopt },
        { "oversize without a length", Behaviour::of(Behaviour::Mode::chunked, 4096), std::nullopt },
        // The sign-in never goes to plain http away from this computer, however the file was reached.
        { "plain http", FakeHomeserver::json(200, R"({"m.homeserver":{"base_url":"http://matrix.hs.invalid"}})"),
            QStringLiteral("The homeserver must use https://") },
        { "a redirect to plain http elsewhere", Behaviour::reply(302, {}, { { "Location", redirect } }),
            QStringLiteral("The homeserver must use https://") },
    };
    // Fills in the body of "oversize without a length", which is number 6 counted from 0; a case
    // inserted above it has to shift this index. A chunked answer announces no size, so the limit
    // must work on the bytes as they arrive.
    cases[6].answer.body
        = "{\"m.homeserver\":{\"base_url\":\"https://a.invalid\"},\"x\":\"" + QByteArray(300000, 'y') + "\"}";
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.on("GET", "/.well-known/matrix/client", { c.answer });
        // The fake keeps its requests across the cases, so each case counts from where the last
        // one ended.
        const int before = static_cast<int>(fake.requests().size());
        if (c.refused) {
            const ConnectException e = connectFailure(withToken());
            EXPECT_EQ(e.message(), *c.refused);
            EXPECT_EQ(e.field(), QStringLiteral("homeserver"));
            // Nothing more goes anywhere.
            EXPECT_EQ(fake.requests().size(), before + 1);
        } else {
            const ConnectResult result = connect(withToken());
            EXPECT_EQ(result.account.config.at("homeserver"), toStd(base()));
        }
    }
    // The count of 1 shows that the redirect was really followed, so the refusal of that case
    // comes from the base in the second file and not from the redirect as such.
    EXPECT_EQ(elsewhere.count("GET", "/.well-known/matrix/client"), 1);
    // Reading the file needs no sign-in, and the token must not travel along with a redirect.
    for (const auto& r : elsewhere.requests())
        EXPECT_TRUE(r.header("authorization").isEmpty());
}

TEST_F(MatrixConnectTest, AServerThatIsNoHomeserverIsNamed)
{
    // This is valid JSON with status 200, but versions is a string where a list is needed. Being
    // able to parse the answer is not enough.
    fake.on("GET", "/_matrix/client/versions", { FakeHomeserver::json(200, R"({"versions":"v1.11"})") });
    ConnectException e = connectFailure(withToken());
    EXPECT_EQ(e.message(), QStringLiteral("127.0.0.1 does not answer like a Matrix homeserver."));
    EXPECT_EQ(e.field(), QStringLiteral("homeserver"));

    // The answer breaks off in the middle. That is reported as a connection problem and not as a
    // wrong kind of server. The rest of the message depends on the network error, so only its
    // start is compared.
    fake.on("GET", "/_matrix/client/versions", { Behaviour::of(Behaviour::Mode::truncated) });
    e = connectFailure(withToken());
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not reach 127.0.0.1: "))) << e.message().toStdString();
    EXPECT_EQ(e.field(), QStringLiteral("homeserver"));
}

TEST_F(MatrixConnectTest, SignInRefusalsAreWorded)
{
    struct Case {
        const char* what;
        ConnectInput input;
        // Changes the shared fake and must therefore run just before its own case. The inputs, in
        // contrast, are built while the table is made.
        std::function<void()> arrange;
        QString message;
        std::optional<QString> field;
    } cases[] = {
        { "a token of someone else",
            [&] {
                // The token is valid here, but the server names a different owner than the typed
                // user id. The token field is blamed.
                auto in = withToken();
                in[QStringLiteral("user_id")] = QStringLiteral("@other:localhost");
                return in;
            }(),
            [] {}, QStringLiteral("This token belongs to @bot:localhost, not @other:localhost."),
            QStringLiteral("access_token") },
        { "an unknown token",
            [&] {
                auto in = withToken();
                in[QStringLiteral("access_token")] = QStringLiteral("syt_stale");
                return in;
            }(),
            [] {}, QStringLiteral("The homeserver rejected this access token. Copy it again."),
            QStringLiteral("access_token") },
        { "browser sign-in only", withPassword(),
            [&] {
                // The list of sign-in flows is read first. This one offers no password flow, so
                // the attempt ends before the password is sent.
                fake.on("GET", "/_matrix/client/v3/login",
                    { fake.fixture(QStringLiteral("login_get-matrix-client-v3-login_sso-only.json")) });
            },
            QStringLiteral(
                "This homeserver does not allow password sign-in from apps (it uses browser sign-in). Paste an "
                "access token from Element instead."),
            QStringLiteral("password") },
        { "a wrong password", withPassword(), [&] { fake.passwordAccepted = false; },
            QStringLiteral("Wrong user id or password."), QStringLiteral("password") },
        { "a deactivated account", withPassword(),
            [&] {
                // No input of the form is to blame for this, so no field is named.
                fake.on(
                    "POST", "/_matrix/client/v3/login", { FakeHomeserver::error(400, "M_USER_DEACTIVATED", "Gone") });
            },
            QStringLiteral("This Matrix account is deactivated."), std::nullopt },
        { "a rate limit without a wait", withToken(),
            [&] {
                // Without a wait in the answer the message falls back to 30 seconds.
                fake.on("GET", "/_matrix/client/v3/account/whoami",
                    { FakeHomeserver::error(429, "M_LIMIT_EXCEEDED", "Slow") });
            },
            QStringLiteral("The homeserver asks to slow down. Try again in 30 seconds."), std::nullopt },
        { "a rate limit with a wait", withToken(),
            [&] {
                // The wait is cut to whole seconds: 2900 ms is shown as 2 seconds.
                fake.on("GET", "/_matrix/client/v3/account/whoami",
                    { FakeHomeserver::json(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":2900})") });
            },
            QStringLiteral("The homeserver asks to slow down. Try again in 2 seconds."), std::nullopt },
        { "an alias nobody knows", withToken(QStringLiteral("#nowhere:localhost")), [] {},
            QStringLiteral("Not found on the homeserver: Room alias not found"), QStringLiteral("room") },
        { "a join refused", withToken(QStringLiteral("!private:localhost")),
            [&] {
                // The server's own sentence is quoted in brackets with its full stop, which
                // explains the ".)." in the expected text.
                fake.on("POST", "/_matrix/client/v3/join/!private:localhost",
                    { FakeHomeserver::error(403, "M_FORBIDDEN", "You are not invited to this room.") });
            },
            QStringLiteral(
                "Could not join the room (You are not invited to this room.). Join it (or ask for an invite) in your "
                "Matrix app first."),
            QStringLiteral("room") },
        { "a server error", withToken(),
            [&] {
                // The token was accepted before this request fails, so the message is a general
                // one with the server's text and no field.
                fake.on("GET", "/_matrix/client/v3/joined_rooms",
                    { FakeHomeserver::error(500, "M_UNKNOWN", "Internal server error") });
            },
            QStringLiteral("The homeserver refused: Internal server error"), std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const ConnectException e = connectFailure(c.input);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
        // Back to the homeserver's own answers.
        fake.passwordAccepted = true;
        // An empty list takes a scripted answer away. Both methods are reset for each path;
        // otherwise the 429 of one case would also answer the next.
        for (const char* path : { "/_matrix/client/v3/login", "/_matrix/client/v3/account/whoami",
                 "/_matrix/client/v3/join/!private:localhost", "/_matrix/client/v3/joined_rooms" }) {
            fake.on("GET", path, {});
            fake.on("POST", path, {});
        }
    }
    // The password was never sent to a server that does not take one.
    EXPECT_EQ(fake.count("POST", "/_matrix/client/v3/login"), 2);
    EXPECT_FALSE(everyLogLine().join(u'\n').contains(fake.pastedToken));
}

TEST_F(MatrixConnectTest, AnEncryptedRoomIsRefusedAndTheNewSessionEnds)
{
    // The fake now reports an encryption event for the room, which can only be read after the
    // sign-in.
    fake.encrypted.insert(QStringLiteral("!news:localhost"));
    const ConnectException e = connectFailure(withPassword());
    EXPECT_EQ(
        e.message(), QStringLiteral("This room is end-to-end encrypted. PELMORA can only post to unencrypted rooms."));
    EXPECT_EQ(e.field(), QStringLiteral("room"));
    // The password has already opened a session when the room is refused. It has to be ended here,
    // because no account is stored that could end it later.
    const auto logouts = fake.requestsTo("POST", "/_matrix/client/v3/logout");
    ASSERT_EQ(logouts.size(), 1);
    // The logout carries the token just issued, since it ends the session of the token it is
    // called with.
    EXPECT_EQ(logouts[0].header("authorization"), "Bearer " + fake.issuedToken.toUtf8());
    EXPECT_FALSE(fake.validTokens.contains(fake.issuedToken));

    // A pasted token belongs to another session: it is never logged out.
    const ConnectException pasted = connectFailure(withToken(QStringLiteral("!news:localhost")));
    EXPECT_EQ(pasted.field(), QStringLiteral("room"));
    // Still the one logout of the password attempt above.
    EXPECT_EQ(fake.count("POST", "/_matrix/client/v3/logout"), 1);
}

// The account's config syncs between devices: a stored homeserver that a typed one could not be (plain
// http away from this computer, a user name in the address, no address) gets neither the token nor the
// refresh token, from a publish, a renewal or a sign-out alike.
TEST_F(MatrixConnectTest, AStoredHomeserverThatIsNotHttpsGetsNoSignIn)
{
    // The addresses under test lie outside the fake, which would never see a request to them. So
    // the transport's hook collects whatever is started.
    QList<QUrl> sent;
    hooks->started = [&](const TransportRequest& r) { sent << r.url; };
    // The token ended a second ago, so a renewal is really due. With a token that still holds,
    // refreshSecrets() would return early and the address would not be put to the test.
    OAuthTokens expired;
    expired.accessToken = fake.pastedToken;
    expired.refreshToken = fake.refreshToken;
    expired.expiresAt = time.now() - 1s;
    for (const char* homeserver : { "http://matrix.example.org", "https://bot:pw@matrix.example.org", "ftp://x", "" }) {
        SCOPED_TRACE(homeserver);
        ConnectedAccount stored = account();
        stored.config["homeserver"] = homeserver;
        const PublishResult r = publish(post(QStringLiteral("hello")), stored);
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, PublishErrorKind::configuration) << r.error->message.toStdString();

        // Only a password session is renewed and logged out, so the account has to be one for
        // those two paths to be reached.
        stored.config["authMethod"] = "password";
        auto context = makeContext();
        try {
            run(adapter->refreshSecrets(stored, expired.toSecrets({}), *context));
            ADD_FAILURE() << "renewed";
        } catch (const AdapterException& e) {
            EXPECT_EQ(e.error().kind, PublishErrorKind::configuration);
            EXPECT_TRUE(e.error().message.endsWith(QStringLiteral("Reconnect the account.")))
                << e.error().message.toStdString();
        }
        // Signing out must return normally although the address cannot be used; an exception would
        // fail the test here.
        run(adapter->disconnect(stored, secrets(), *context));
    }
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(sent.isEmpty()) << sent.first().toString().toStdString();
    // The hook refers to the local list and must be taken off before that list goes out of scope.
    hooks->started = {};
}

TEST_F(MatrixConnectTest, DisconnectEndsOnlyAPasswordSession)
{
    auto context = makeContext();
    ConnectedAccount tokenAccount = account();
    // The account was set up with a pasted token. A logout would end the session in the app that
    // the token was copied from.
    run(adapter->disconnect(tokenAccount, secrets(), *context));
    EXPECT_EQ(fake.count("POST", "/_matrix/client/v3/logout"), 0);

    ConnectedAccount passwordAccount = account();
    passwordAccount.config["authMethod"] = "password";
    run(adapter->disconnect(passwordAccount, secrets(), *context));
    EXPECT_EQ(fake.count("POST", "/_matrix/client/v3/logout"), 1);
    // The fake no longer accepts the token, so the next logout with the same secrets is refused.
    EXPECT_FALSE(fake.validTokens.contains(fake.pastedToken));

    // A failed logout is a warning, never a failure.
    run(adapter->disconnect(passwordAccount, secrets(), *context));
    // Stops the test when the count is wrong, as the lines below read the first entry.
    ASSERT_EQ(adapterWarnings().size(), 1);
    EXPECT_TRUE(adapterWarnings()[0].startsWith(QStringLiteral("Matrix logout failed: ")))
        << adapterWarnings()[0].toStdString();
    EXPECT_FALSE(adapterWarnings()[0].contains(fake.pastedToken));
}

TEST_F(MatrixConnectTest, APasswordSessionOutlivesItsFirstToken)
{
    const ConnectResult result = connect(withPassword());
    // Kept apart from the fake's values, which are replaced below before the renewal is sent.
    const auto first = OAuthTokens::fromSecrets(result.secrets);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->refreshToken) << "the session could never be renewed";
    ASSERT_TRUE(first->expiresAt);

    // The first token ends; the homeserver takes only the renewed one from then on.
    time.advance(301s);
    // The clock is now one second past the 300 s lifetime. The old token has to be removed before
    // issuedToken gets its new value, or the lookup would use the new one. The values set next are
    // what the fake hands out on the renewal.
    fake.validTokens.remove(fake.issuedToken);
    fake.issuedToken = QStringLiteral("syt_Ym90_renewedSecretToken_4D3C");
    fake.refreshToken = QStringLiteral("syr_Ym90_renewedRefresh_7A8B");
    auto context = makeContext();
    const auto renewed = run(adapter->refreshSecrets(result.account, result.secrets, *context));
    ASSERT_TRUE(renewed);
    const auto sent = fake.requestsTo("POST", "/_matrix/client/v3/refresh");
    ASSERT_EQ(sent.size(), 1);
    // The request must hold the refresh token from the login and not the fake's current one.
    EXPECT_EQ(FakeHomeserver::bodyOf(sent[0]), (Json { { "refresh_token", toStd(*first->refreshToken) } }));

    // The first token is no longer valid, so this can only succeed with the renewed secrets.
    const PublishResult posted
        = run(adapter->publishSettled(post(QStringLiteral("still here")), result.account, *renewed, *context));
    EXPECT_TRUE(posted.success) << posted.toString().toStdString();
    ASSERT_EQ(fake.eventsIn(QStringLiteral("!news:localhost")).size(), 1);

    // The homeserver replaced the refresh token: with sync on, only one device may renew the session.
    EXPECT_EQ(OAuthTokens::fromSecrets(*renewed)->refreshToken, fake.refreshToken);
    EXPECT_TRUE(adapter->rotatesRefreshTokensFor(result.account));
    // A pasted token has no refresh token that could be replaced, so no device needs to be singled
    // out.
    EXPECT_FALSE(adapter->rotatesRefreshTokensFor(connect(withToken()).account));
}

TEST_F(MatrixConnectTest, RenewalReplacesAnExpiredTokenOnly)
{
    auto context = makeContext();
    ConnectedAccount a = account();
    a.config["authMethod"] = "password";
    OAuthTokens stored;
    stored.accessToken = QStringLiteral("syt_old");
    stored.refreshToken = fake.refreshToken;
    stored.expiresAt = time.now() + 1h;
    // The extra key stands for a secret that has nothing to do with the tokens; a renewal has to
    // carry it along.
    SecretMap keys = stored.toSecrets({ { QStringLiteral("other"), QStringLiteral("kept") } });

    // An empty result means that there is nothing new to store. The first call has a token that
    // holds for another hour, and neither call may send a request.
    EXPECT_EQ(run(adapter->refreshSecrets(a, keys, *context)), std::nullopt);
    EXPECT_EQ(run(adapter->refreshSecrets(a, secrets(), *context)), std::nullopt);
    EXPECT_EQ(fake.count("POST", "/_matrix/client/v3/refresh"), 0);

    stored.expiresAt = time.now() - 1s;
    keys = stored.toSecrets({ { QStringLiteral("other"), QStringLiteral("kept") } });
    const auto renewed = run(adapter->refreshSecrets(a, keys, *context));
    ASSERT_TRUE(renewed);
    const auto tokens = OAuthTokens::fromSecrets(*renewed);
    EXPECT_EQ(tokens->accessToken, fake.issuedToken);
    // The lifetime is taken from the renewal's own answer, 60 s here, and counted from the present
    // time.
    EXPECT_EQ(tokens->expiresAt, time.now() + 60s);
    EXPECT_EQ(renewed->value(QStringLiteral("other")), QStringLiteral("kept"));
    const auto sent = fake.requestsTo("POST", "/_matrix/client/v3/refresh");
    ASSERT_EQ(sent.size(), 1);
    // The expired token is not sent along; the refresh token in the body is enough to name the
    // session.
    EXPECT_TRUE(sent[0].header("authorization").isEmpty());
    EXPECT_EQ(FakeHomeserver::bodyOf(sent[0]), (Json { { "refresh_token", toStd(fake.refreshToken) } }));

    // Without a lifetime in the answer the old end goes.
    fake.on("POST", "/_matrix/client/v3/refresh", { FakeHomeserver::json(200, R"({"access_token":"syt_new"})") });
    const auto endless = run(adapter->refreshSecrets(a, keys, *context));
    ASSERT_TRUE(endless);
    // Keeping the old end time, which has passed, would make the new token look expired at once
    // and cause a renewal on each use.
    EXPECT_FALSE(endless->contains(QStringLiteral("expires_at")));
    // The answer held no new refresh token, so the old one stays. Dropping it would make this the
    // last renewal.
    EXPECT_EQ(endless->value(QStringLiteral("refresh_token")), fake.refreshToken);

    struct Case {
        Behaviour answer;
        PublishErrorKind kind;
        // Decides between waiting and asking the user. The 502 and the broken connection may pass,
        // so they are retryable; a refused refresh token or an answer without an access token
        // needs a new sign-in.
        bool retryable;
        QString message;
    } cases[] = {
        { FakeHomeserver::error(401, "M_UNKNOWN_TOKEN", "Invalid refresh token"), PublishErrorKind::auth, false,
            QStringLiteral("The Matrix session has ended; reconnect the account") },
        { FakeHomeserver::error(403, "M_FORBIDDEN", "No"), PublishErrorKind::auth, false,
            QStringLiteral("The Matrix session has ended; reconnect the account") },
        { FakeHomeserver::error(502, "M_UNKNOWN", "Bad gateway"), PublishErrorKind::network, true,
            QStringLiteral("Matrix refresh: homeserver error 502") },
        { FakeHomeserver::json(200, R"({"refresh_token":"only"})"), PublishErrorKind::auth, false,
            QStringLiteral("Matrix refresh returned no token; reconnect") },
        { Behaviour::of(Behaviour::Mode::truncated), PublishErrorKind::network, true,
            QStringLiteral("Could not reach the homeserver") },
    };
    for (const auto& c : cases) {
        fake.on("POST", "/_matrix/client/v3/refresh", { c.answer });
        const auto e = failure<AdapterException>(adapter->refreshSecrets(a, keys, *context)).error();
        EXPECT_EQ(e.kind, c.kind) << c.message.toStdString();
        EXPECT_EQ(e.retryable, c.retryable) << c.message.toStdString();
        EXPECT_EQ(e.message, c.message);
        // The refresh token was part of the request, so the full error text is searched for it
        // too.
        EXPECT_FALSE(e.toString().contains(fake.refreshToken));
    }
}

TEST(MatrixSignInPolicy, FollowsTheWayTheAccountSignedIn)
{
    // No fixture is needed, since the policy is read from the account's authMethod without a
    // request.
    MatrixAdapter adapter;
    ConnectedAccount a;
    a.platformId = QStringLiteral("matrix");
    a.config = Json { { "authMethod", "token" } };
    const SignInPolicy pasted = adapter.signInPolicyFor(a);
    // A pasted token comes without a refresh token, so it cannot be renewed. The note adds that it
    // may end soon.
    EXPECT_EQ(pasted.renewal, SignInRenewal::never);
    EXPECT_EQ(pasted.note, QStringLiteral("Your homeserver decides. A token copied from Element may end quickly."));
    a.config = Json { { "authMethod", "password" } };
    const SignInPolicy password = adapter.signInPolicyFor(a);
    // A password session is renewed when it is used, which matches refreshSecrets() replacing a
    // token only once it has expired.
    EXPECT_EQ(password.renewal, SignInRenewal::onUse);
    EXPECT_EQ(password.note, QStringLiteral("Your homeserver decides."));
}

} // namespace
} // namespace pelmora::testing
