/*
 * Connects a Lemmy adapter to a scripted loopback server and checks both sides of the exchange:
 * the requests that arrive, and the account, secrets, log lines or exception that come back. Each
 * test first scripts replies per method and path, then runs a connect, and only afterwards
 * inspects what the server recorded. A password sign-in runs through login, site read and optional
 * community lookup, so a reply scripted at one step decides whether the later ones are reached.
 * The hand-off tier skips the login and touches the network only when a community is given. The
 * remaining tests cover reading the token's lifetime, logging out, and the form and option lists
 * the adapter declares.
 */
#include "lemmy_fixture.h"

#include "auth/sign_in_policies.h"

namespace pelmora::testing {
namespace {

// Adds form input and failure helpers to the shared fixture, whose fake server, adapter and clock
// the tests use directly.
class LemmySignIn : public LemmyTest {
protected:
    // Instance, username and password are put in even when empty, so a test can submit a blank
    // field. The two optional fields depend on null rather than empty: a null string leaves the
    // key out, as on a form without it, while a string of blanks is passed on. The default
    // password ends in a blank.
    ConnectInput input(const QString& username = QStringLiteral("alice"),
        const QString& password = QStringLiteral("hunter2 "), const QString& totp = {},
        const QString& community = {}) const
    {
        ConnectInput in { { QStringLiteral("instance"), fake.base() }, { QStringLiteral("username"), username },
            { QStringLiteral("password"), password } };
        if (!totp.isNull())
            in.insert(QStringLiteral("totp"), totp);
        if (!community.isNull())
            in.insert(QStringLiteral("community"), community);
        return in;
    }
    // Expects the connect to fail and hands back the exception, so that message and field can be
    // compared. The context is a local of this helper and has to outlive the run, which is why the
    // exception is returned and not the pending connect.
    ConnectException connectFails(PlatformTier tier, const ConnectInput& in)
    {
        auto context = makeContext();
        return failure<ConnectException>(adapter->connect(tier, in, *context));
    }
    // Looks at the first login only. In a test that logs in several times, later bodies have to be
    // fetched from the recorded requests. With no login recorded there is no first element to
    // read.
    Json loginBody() const { return bodyOf(fake.requestsTo("POST", "/api/v3/user/login").first()); }
};

TEST_F(LemmySignIn, ConnectsWithPasswordAndKeepsOnlyTheToken)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(QStringLiteral("login.json")) });
    fake.on("GET", "/api/v3/site", { fake.fixture(QStringLiteral("site.json")) });
    fake.on("GET", "/api/v3/community", { fake.fixture(QStringLiteral("community.json")) });
    const QString password = QStringLiteral("  correct horse battery staple  ");
    // Each typed value carries noise that must be treated differently: the blanks around the name
    // go, " 12 34 56 " becomes "123456", the community loses its "!", its capital and its
    // own-instance suffix, and the password keeps its outer blanks.
    const ConnectResult result = connect(PlatformTier::openApi,
        input(QStringLiteral(" alice "), password, QStringLiteral(" 12 34 56 "),
            QStringLiteral("!Technology@127.0.0.1")));

    // The login as Lemmy takes it: keys in order, the password exactly as typed, the code without blanks.
    const auto login = fake.requestsTo("POST", "/api/v3/user/login").first();
    EXPECT_EQ(loginBody().dump(),
        Json({ { "username_or_email", "alice" }, { "password", toStd(password) }, { "totp_2fa_token", "123456" },
                 { "stay_logged_in", true } })
            .dump());
    // No token exists before the login has answered, so this request must go out without the
    // header.
    EXPECT_FALSE(login.headers.contains("authorization"));
    // Every later request carries the token.
    EXPECT_EQ(fake.requestsTo("GET", "/api/v3/site").first().header("authorization"), "Bearer " + fake.jwt.toUtf8());

    const ConnectedAccount& a = result.account;
    // The account id includes the port, while handle, display name and the stored host use the
    // bare host name. Two instances on one host with different ports therefore get different ids.
    const QString authority = QStringLiteral("127.0.0.1:") + QString::number(server.port());
    EXPECT_EQ(a.id, QStringLiteral("lemmy:alice@") + authority);
    EXPECT_EQ(a.platformId, QStringLiteral("lemmy"));
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    EXPECT_EQ(a.displayName, QStringLiteral("Alice Example (127.0.0.1)"));
    EXPECT_EQ(a.handle, QStringLiteral("@alice@127.0.0.1"));
    EXPECT_EQ(a.avatarUrl, fake.base() + QStringLiteral("/pictrs/image/avatar.png"));
    EXPECT_EQ(a.profileUrl, fake.base() + QStringLiteral("/u/alice"));
    // An exact match works because the expected time is read from the fixture's clock, the same
    // one the adapter is expected to use.
    EXPECT_EQ(a.createdAt, time.clock()());
    Json expected = Json::object();
    expected["instance"] = toStd(fake.base());
    expected["host"] = "127.0.0.1";
    expected["username"] = "alice";
    expected["authMethod"] = "password";
    expected["personId"] = 42;
    expected["siteName"] = "Lemmy Test";
    expected["version"] = "0.19.5";
    // "und", id 0 and languages outside the site's discussion languages are left out.
    expected["languages"] = Json { { "en", 37 }, { "fr", 40 }, { "pt", 125 }, { "pt-br", 126 } };
    expected["community"] = "technology";
    expected["communityId"] = 15;
    expected["communityTitle"] = "Technology";
    // Comparing the whole dump also catches an extra key, for example a password or code that
    // slipped into the stored config.
    EXPECT_EQ(a.config.dump(), expected.dump());

    // The Lemmy token carries no end, so none is stored.
    EXPECT_EQ(result.secrets,
        (SecretMap { { QStringLiteral("access_token"), fake.jwt },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } }));
}

TEST_F(LemmySignIn, ThePasswordIsNeverKeptLoggedOrShown)
{
    // An unusual text, so that finding it in any output can only mean that the password got there.
    const QString password = QStringLiteral("s3cr3t-Pa55word!");
    // A successful connect, and refusals whose texts could echo it.
    fake.on("POST", "/api/v3/user/login",
        { fake.fixture(QStringLiteral("login.json")), FakeLemmyServer::error(400, "incorrect_login"),
            FakeLemmyServer::json(418, R"({"error":"teapot","message":"no"})"),
            Behaviour::of(Behaviour::Mode::truncated) });
    fake.on("GET", "/api/v3/site", { FakeLemmyServer::json(500, "{}") });
    const ConnectResult result = connect(PlatformTier::openApi, input(QStringLiteral("alice"), password));
    QStringList shown;
    for (int i = 0; i < 3; ++i)
        shown << connectFails(PlatformTier::openApi, input(QStringLiteral("alice"), password)).message();

    for (const auto& [key, value] : result.secrets.asKeyValueRange())
        EXPECT_FALSE(value.contains(password)) << key.toStdString();
    EXPECT_FALSE(QString::fromStdString(result.account.toJson().dump()).contains(password));
    // Three outputs are searched together: the log, the messages of the refused connects, and the
    // status texts shown while connecting.
    for (const QString& line : everyLogLine() + shown + statuses)
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
    // The site is read only after a login that worked, so the three refusals must not add a
    // warning of their own.
    EXPECT_EQ(adapterLines(LogLevel::warn).size(), 1); // the failed site read
}

// Passes the result of a connect straight into a publish, which shows that the config and secrets
// of the one are enough input for the other.
TEST_F(LemmySignIn, TheConnectedAccountPublishesWithWhatConnectReturned)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(QStringLiteral("login.json")) });
    fake.on("GET", "/api/v3/site", { fake.fixture(QStringLiteral("site.json")) });
    fake.on("GET", "/api/v3/community", { fake.fixture(QStringLiteral("community.json")) });
    fake.on("POST", "/api/v3/post", { fake.fixture(QStringLiteral("post.json")) });
    const ConnectResult connected = connect(
        PlatformTier::openApi, input(QStringLiteral("alice"), QStringLiteral("pw"), {}, QStringLiteral("technology")));
    // What the secret store would keep and hand back is all a publish needs: no second login, no lookup.
    auto context = makeContext();
    PostVariant v = post(QStringLiteral("Hello Lemmy"), QStringLiteral("Body"));
    // The post names its language by code. The id 40 expected below comes from the "fr" entry that
    // the connect stored from the site reply.
    v.language = QStringLiteral("fr");
    const PublishResult result = run(adapter->publishSettled(v, connected.account, connected.secrets, *context));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(fake.count("POST", "/api/v3/user/login"), 1);
    // This one lookup belongs to the connect. The publish takes the community id 15 from the
    // stored config.
    EXPECT_EQ(fake.count("GET", "/api/v3/community"), 1);
    const auto created = fake.requestsTo("POST", "/api/v3/post").first();
    EXPECT_EQ(created.header("authorization"), "Bearer " + fake.jwt.toUtf8());
    EXPECT_EQ(bodyOf(created)["community_id"], 15);
    EXPECT_EQ(bodyOf(created)["language_id"], 40);
}

// Three blanks are not null, so the helper does put the field in. Stripping them leaves an empty
// code, and the key must then be absent from the body instead of being sent as "".
TEST_F(LemmySignIn, AnEmptyTwoFactorCodeIsNotSent)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(QStringLiteral("login.json")) });
    fake.on("GET", "/api/v3/site", { fake.fixture(QStringLiteral("site.json")) });
    connect(PlatformTier::openApi, input(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("   ")));
    EXPECT_FALSE(loginBody().contains("totp_2fa_token"));
}

TEST_F(LemmySignIn, LoginRefusalsNameTheFieldToFix)
{
    // A case without a field is one the user cannot cure by editing the form, such as a pending
    // approval or a rate limit. A known error code gets its own text. An uncoded 401 counts as a
    // wrong password, and other refusals show the HTTP status, with the code if there is one. The
    // last three replies are successes by status but bring no usable token; an empty "jwt" is
    // reported like a pending account.
    struct Case {
        Behaviour reply;
        QString message;
        std::optional<QString> field;
    } cases[] = {
        { FakeLemmyServer::error(400, "incorrect_login"), QStringLiteral("Wrong username/email or password."),
            QStringLiteral("password") },
        { FakeLemmyServer::error(400, "missing_totp_token"),
            QStringLiteral("This account uses two-factor authentication. Enter the current 6-digit code."),
            QStringLiteral("totp") },
        { FakeLemmyServer::error(400, "incorrect_totp_token"),
            QStringLiteral("The two-factor code was wrong or expired. Enter the current code."),
            QStringLiteral("totp") },
        { FakeLemmyServer::error(400, "email_not_verified"),
            QStringLiteral("Verify your email address first (check your inbox), then connect again."), std::nullopt },
        { FakeLemmyServer::error(400, "registration_application_is_pending"),
            QStringLiteral("Your account on 127.0.0.1 is still waiting for approval."), std::nullopt },
        { FakeLemmyServer::error(400, "registration_denied"), QStringLiteral("127.0.0.1 denied your registration."),
            std::nullopt },
        { FakeLemmyServer::error(400, "rate_limit_error"),
            QStringLiteral("Too many attempts. Wait a few minutes and try again."), std::nullopt },
        { FakeLemmyServer::json(401, "{}"), QStringLiteral("Wrong username/email or password."),
            QStringLiteral("password") },
        { FakeLemmyServer::error(403, "site_ban"), QStringLiteral("127.0.0.1 refused the login (HTTP 403, site_ban)."),
            std::nullopt },
        { FakeLemmyServer::json(502, "bad gateway"), QStringLiteral("127.0.0.1 refused the login (HTTP 502)."),
            std::nullopt },
        { fake.fixture(QStringLiteral("login_verify_email.json")),
            QStringLiteral("Lemmy sent you a verification email. Confirm your address, then connect again."),
            std::nullopt },
        { fake.fixture(QStringLiteral("login_pending.json")),
            QStringLiteral("Your account on 127.0.0.1 is waiting for approval. Connect again once it is approved."),
            std::nullopt },
        { FakeLemmyServer::json(200, R"({"jwt":""})"),
            QStringLiteral("Your account on 127.0.0.1 is waiting for approval. Connect again once it is approved."),
            std::nullopt },
    };
    for (const auto& c : cases) {
        // Scripting the route again replaces the previous reply, so each round sees just its own
        // case. The reply body is printed on a mismatch to tell which case failed.
        fake.on("POST", "/api/v3/user/login", { c.reply });
        const ConnectException e = connectFails(PlatformTier::openApi, input());
        EXPECT_EQ(e.message(), c.message) << c.reply.body.toStdString();
        EXPECT_EQ(e.field(), c.field) << c.reply.body.toStdString();
    }
    // A refused login ends the connect, so the site is not read in any of the rounds.
    EXPECT_EQ(fake.count("GET", "/api/v3/site"), 0);
    // Only an uncoded 404 asks whether the server is PieFed.
    EXPECT_EQ(fake.count("GET", "/api/alpha/site"), 0);
}

// The fake server answers an unscripted route with a 404 that has no error code. That is the one
// login refusal after which the adapter asks a second path which software is running.
TEST_F(LemmySignIn, NamesPieFedAndOtherNonLemmyServers)
{
    // No route for the login: the unscripted 404 without a code.
    fake.on("GET", "/api/alpha/site", { fake.fixture(QStringLiteral("piefed_site.json")) });
    EXPECT_EQ(connectFails(PlatformTier::openApi, input()).message(),
        QStringLiteral("127.0.0.1 runs PieFed, which PELMORA does not support yet. Use the hand-off option or a Lemmy "
                       "account."));
    // The login gave no token, so the question has to go out without one.
    EXPECT_TRUE(fake.requestsTo("GET", "/api/alpha/site").first().headers.value("authorization").isEmpty());

    // Three answers that do not identify PieFed: not found, valid JSON about something else, and a
    // reply cut off midway. All lead to the general text, so a failed question must not surface as
    // an error of its own.
    for (const Behaviour& notPiefed : { Behaviour::reply(404), FakeLemmyServer::json(200, R"({"version":"1"})"),
             Behaviour::of(Behaviour::Mode::truncated) }) {
        fake.on("GET", "/api/alpha/site", { notPiefed });
        EXPECT_EQ(connectFails(PlatformTier::openApi, input()).message(),
            QStringLiteral(
                "127.0.0.1 does not offer the Lemmy API. Mbin, Kbin and PieFed servers are not supported yet."));
    }
}

// Each case leaves out or blanks a required value. The third has neither instance nor password and
// expects the instance message, which fixes the order of the checks: the instance is asked for
// before the password.
TEST_F(LemmySignIn, FormChecksComeBeforeAnyRequest)
{
    struct Case {
        ConnectInput in;
        QString message;
        QString field;
    } cases[] = {
        { input(QStringLiteral("  ")), QStringLiteral("Enter your Lemmy username or email"),
            QStringLiteral("username") },
        { input(QStringLiteral("alice"), QString()), QStringLiteral("Enter your Lemmy password"),
            QStringLiteral("password") },
        { ConnectInput { { QStringLiteral("username"), QStringLiteral("alice") } },
            QStringLiteral("Enter your instance, e.g. lemmy.world"), QStringLiteral("instance") },
    };
    for (const auto& c : cases) {
        const ConnectException e = connectFails(PlatformTier::openApi, c.in);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
    }
    // Checked once after all cases, so a single request from any of them fails the test.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LemmySignIn, AnUnreachableInstanceIsReported)
{
    ConnectInput in = input();
    // Replaces the fake server's address with a port nobody listens on, so the connection itself
    // fails and no HTTP status exists.
    in[QStringLiteral("instance")] = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort());
    const ConnectException e = connectFails(PlatformTier::openApi, in);
    // Just the start is compared, because the rest is the network layer's error text, which can
    // differ between systems.
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not reach 127.0.0.1: "))) << e.message().toStdString();
    EXPECT_EQ(e.field(), std::nullopt);
}

TEST_F(LemmySignIn, WithoutAPersonTheTypedUsernameIsTheName)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(QStringLiteral("login.json")) });
    fake.on("GET", "/api/v3/site", { fake.fixture(QStringLiteral("site_anonymous.json")) });
    const ConnectResult byName = connect(PlatformTier::openApi, input(QStringLiteral("bob")));
    EXPECT_EQ(byName.account.handle, QStringLiteral("@bob@127.0.0.1"));
    EXPECT_EQ(byName.account.displayName, QStringLiteral("bob (127.0.0.1)"));
    EXPECT_FALSE(byName.account.config.contains("personId"));
    // An instance without languages stores none.
    EXPECT_FALSE(byName.account.config.contains("languages"));

    // Needs no new script: the last reply of a route keeps being served, so the second login
    // succeeds too.
    const ConnectException byEmail = connectFails(PlatformTier::openApi, input(QStringLiteral("bob@mail.example")));
    EXPECT_EQ(byEmail.message(),
        QStringLiteral(
            "Logged in, but the instance did not say who you are. Use your username instead of your email."));
    EXPECT_EQ(byEmail.field(), QStringLiteral("username"));
}

// The site read adds details but is not required. When it fails, the connect goes on with the
// typed username and leaves one warning behind.
TEST_F(LemmySignIn, AFailedSiteReadOnlyLogs)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(QStringLiteral("login.json")) });
    fake.on("GET", "/api/v3/site", { FakeLemmyServer::error(400, "not_logged_in") });
    const ConnectResult result = connect(PlatformTier::openApi, input());
    EXPECT_EQ(result.account.id.section(u'@', 0, 0), QStringLiteral("lemmy:alice"));
    // An assertion that stops the test, because the next line takes the first element and needs
    // the list to have one.
    ASSERT_EQ(adapterLines(LogLevel::warn).size(), 1);
    EXPECT_TRUE(adapterLines(LogLevel::warn).first().startsWith(QStringLiteral("Lemmy /site failed on 127.0.0.1: ")));
}

TEST_F(LemmySignIn, DefaultCommunityOfAnotherInstanceIsResolved)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(QStringLiteral("login.json")) });
    fake.on("GET", "/api/v3/site", { fake.fixture(QStringLiteral("site.json")) });
    // The instance does not know the community yet. This 404 is what sends the adapter on to
    // resolve_object.
    fake.on("GET", "/api/v3/community", { FakeLemmyServer::error(404, "couldnt_find_community") });
    fake.on("GET", "/api/v3/resolve_object", { fake.fixture(QStringLiteral("resolve_community.json")) });
    const ConnectResult result = connect(PlatformTier::openApi,
        input(QStringLiteral("alice"), QStringLiteral("pw"), {}, QStringLiteral("https://Other.Example/c/SelfHosted")));
    EXPECT_EQ(result.account.config["community"], "selfhosted@other.example");
    EXPECT_EQ(result.account.config["communityId"], 77);
    EXPECT_EQ(result.account.config["communityTitle"], "Self-hosted");
    const auto resolve = fake.requestsTo("GET", "/api/v3/resolve_object").first();
    EXPECT_EQ(FakeLemmyServer::queryValue(resolve, QStringLiteral("q")), QStringLiteral("!selfhosted@other.example"));
    EXPECT_EQ(resolve.header("authorization"), "Bearer " + fake.jwt.toUtf8());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Looking up community selfhosted@other.example")));
}

// Login and site succeed in every round, so the failure can only come from the community step, and
// each one must be tied to that field.
TEST_F(LemmySignIn, DefaultCommunityFailuresLandOnTheCommunityField)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(QStringLiteral("login.json")) });
    fake.on("GET", "/api/v3/site", { fake.fixture(QStringLiteral("site.json")) });
    struct Case {
        QString typed;
        QList<Behaviour> community;
        QList<Behaviour> resolve;
        QString message;
    } cases[] = {
        { QStringLiteral("tech-news"), {}, {},
            QStringLiteral("\"tech-news\" is not a community. Write it as !name@instance.") },
        { QStringLiteral("nothing"), { FakeLemmyServer::error(404, "couldnt_find_community") }, {},
            QStringLiteral("127.0.0.1 cannot find the community !nothing@127.0.0.1. Check the spelling.") },
        { QStringLiteral("!nothing@far.example"), { FakeLemmyServer::json(200, "{}") },
            { FakeLemmyServer::error(400, "couldnt_find_object") },
            QStringLiteral(
                "127.0.0.1 cannot find the community !nothing@far.example. Check the spelling, or open it once on the "
                "website so your instance learns about it.") },
        { QStringLiteral("tech"), { FakeLemmyServer::error(400, "rate_limit_error") }, {},
            QStringLiteral(
                "Community lookup: Your instance is rate limiting posts (by default 6 posts per 10 minutes)") },
        { QStringLiteral("tech@far.example"), { FakeLemmyServer::error(404, "couldnt_find_community") },
            { FakeLemmyServer::error(400, "not_logged_in") },
            QStringLiteral("Community lookup: The stored login was signed out (password change or logout). Reconnect "
                           "the account") },
        { QStringLiteral("tech"), { Behaviour::of(Behaviour::Mode::truncated) }, {},
            QStringLiteral("Community lookup: could not reach 127.0.0.1") },
    };
    for (const auto& c : cases) {
        // Both routes are scripted anew in each round, since a reply left over from the case
        // before would otherwise still be served.
        fake.on("GET", "/api/v3/community", c.community);
        fake.on("GET", "/api/v3/resolve_object", c.resolve);
        const ConnectException e
            = connectFails(PlatformTier::openApi, input(QStringLiteral("alice"), QStringLiteral("pw"), {}, c.typed));
        EXPECT_EQ(e.message(), c.message) << c.typed.toStdString();
        EXPECT_EQ(e.field(), QStringLiteral("community"));
    }
}

// Hand-off has no login, so the result holds no secrets and no handle, and its id has a prefix of
// its own that keeps it apart from a signed-in account on the same instance.
TEST_F(LemmySignIn, HandoffRemembersTheInstanceAndAsksNothingElse)
{
    const ConnectResult plain = connect(PlatformTier::handoff,
        { { QStringLiteral("instance"), fake.base() + QStringLiteral("/") },
            { QStringLiteral("community"), QStringLiteral("  ") } });
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(plain.secrets.isEmpty());
    const ConnectedAccount& a = plain.account;
    EXPECT_EQ(a.id, QStringLiteral("lemmy-handoff:127.0.0.1:") + QString::number(server.port()));
    EXPECT_EQ(a.tier, PlatformTier::handoff);
    EXPECT_EQ(a.displayName, QStringLiteral("127.0.0.1 (hand-off)"));
    EXPECT_EQ(a.profileUrl, fake.base());
    EXPECT_EQ(a.handle, std::nullopt);
    EXPECT_EQ(a.config.dump(), Json({ { "instance", toStd(fake.base()) }, { "host", "127.0.0.1" } }).dump());

    fake.on("GET", "/api/v3/community", { fake.fixture(QStringLiteral("community.json")) });
    // With a community given, hand-off does make a request, but without a token. The short form
    // "c/technology" is understood as well.
    const ConnectResult withCommunity = connect(PlatformTier::handoff,
        { { QStringLiteral("instance"), fake.base() },
            { QStringLiteral("community"), QStringLiteral("c/technology") } });
    EXPECT_EQ(withCommunity.account.config["communityId"], 15);
    EXPECT_TRUE(fake.requestsTo("GET", "/api/v3/community").first().header("authorization").isEmpty());
}

// After the same 404 a signed-in connect would go on to resolve_object. Without a token the lookup
// ends here, with the text used for any remote community that was not found.
TEST_F(LemmySignIn, HandoffCannotResolveARemoteCommunity)
{
    fake.on("GET", "/api/v3/community", { FakeLemmyServer::error(404, "couldnt_find_community") });
    const ConnectException e = connectFails(PlatformTier::handoff,
        { { QStringLiteral("instance"), fake.base() },
            { QStringLiteral("community"), QStringLiteral("!selfhosted@other.example") } });
    EXPECT_EQ(e.message(),
        QStringLiteral("127.0.0.1 cannot find the community !selfhosted@other.example. Check the spelling, or "
                       "open it once on the website so your instance learns about it."));
    EXPECT_EQ(fake.count("GET", "/api/v3/resolve_object"), 0);
}

// Everything is read from the stored token itself, which the empty request list confirms. A
// lifetime is returned just for a token with a plausible end; without a token, without "exp" or
// with an end too far away the answer is empty.
TEST_F(LemmySignIn, SignInLifetimeReadsOnlyTheToken)
{
    const ConnectedAccount a = account();
    auto context = makeContext();
    const DateTime now = time.clock()();
    // Token times are whole seconds while the clock counts microseconds, so the fraction is
    // dropped here and the expected end is scaled back up below.
    const qint64 nowSeconds = now.microsecondsSinceEpoch() / 1'000'000;
    auto read = [&](const SecretMap& s) { return run(adapter->readSignIn(a, s, *context)); };

    EXPECT_EQ(read({ { QStringLiteral("access_token"), fake.jwt } }), std::nullopt); // no "exp"
    // An end about 101 years ahead is treated as no end at all. Counting 366 days a year keeps it
    // beyond a hundred calendar years, and the LL is needed because the 3,193,862,400 seconds do
    // not fit a 32-bit int.
    EXPECT_EQ(read({ { QStringLiteral("access_token"),
                  makeJwt({ { "sub", 1 }, { "exp", nowSeconds + 101LL * 366 * 86400 } }) } }),
        std::nullopt);
    EXPECT_EQ(read({}), std::nullopt);
    const auto ends
        = read({ { QStringLiteral("jwt"), makeJwt({ { "sub", 1 }, { "exp", nowSeconds + 3600 } }) } }); // the older key
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->readAt, now);
    ASSERT_TRUE(ends->expiresAt);
    EXPECT_EQ(ends->expiresAt->microsecondsSinceEpoch(), (nowSeconds + 3600) * 1'000'000);
    EXPECT_TRUE(ends->isValid);
    EXPECT_TRUE(server.requests().isEmpty());

    // With a token stored there is nothing to renew, and the empty answer says so. With no secrets
    // the same call fails as an auth error that asks for a reconnect.
    EXPECT_EQ(run(adapter->refreshSecrets(a, secrets(), *context)), std::nullopt);
    const auto missing = failure<AdapterException>(adapter->refreshSecrets(a, {}, *context));
    EXPECT_EQ(missing.error().kind, PublishErrorKind::auth);
    EXPECT_EQ(missing.error().message, QStringLiteral("No Lemmy login stored; reconnect the account"));

    // The same account moved to hand-off has no login to miss, so empty secrets are no error
    // there, and its sign-in cannot be read.
    ConnectedAccount handoff = testing::atTier(a, PlatformTier::handoff);
    EXPECT_EQ(run(adapter->refreshSecrets(handoff, {}, *context)), std::nullopt);
    EXPECT_TRUE(adapter->canReadSignIn(a));
    EXPECT_FALSE(adapter->canReadSignIn(handoff));
    EXPECT_EQ(adapter->signInPolicyFor(a), SignInPolicies::lemmy(a));
}

TEST_F(LemmySignIn, DisconnectLogsOutAndNeverFails)
{
    // The first logout succeeds and the second gets a server error. Both calls must return
    // normally; the error shows up just as a warning.
    fake.on("POST", "/api/v3/user/logout", { FakeLemmyServer::json(200, "{}"), FakeLemmyServer::json(500, "{}") });
    auto context = makeContext();
    run(adapter->disconnect(account(), secrets(), *context));
    const auto logout = fake.requestsTo("POST", "/api/v3/user/logout").first();
    EXPECT_EQ(logout.header("authorization"), "Bearer " + fake.jwt.toUtf8());
    EXPECT_EQ(logout.body, "{}");

    run(adapter->disconnect(account(), secrets(), *context));
    ASSERT_EQ(adapterLines(LogLevel::warn).size(), 1);
    EXPECT_TRUE(adapterLines(LogLevel::warn).first().startsWith(QStringLiteral("Lemmy logout failed: ")));
    // Without a token there is no session to end, so no request goes out and the count below stays
    // at two.
    run(adapter->disconnect(account(), {}, *context));
    EXPECT_EQ(fake.count("POST", "/api/v3/user/logout"), 2);
}

// Needs no server, so it runs without the fixture on a plain adapter.
TEST(LemmyDescriptor, OffersTheTwoFormsAndTheOptions)
{
    LemmyAdapter adapter;
    const auto specs = adapter.connectSpecs();
    // Stops the test on a wrong count, since both forms are indexed below. Their order is fixed
    // too: sign-in first, hand-off second.
    ASSERT_EQ(specs.size(), 2);
    EXPECT_EQ(specs[0].tier, PlatformTier::openApi);
    QStringList keys;
    // Marks secret fields with "*", so one comparison covers the names, their order and which are
    // secret: "password*" and "totp*" are, "username" is not.
    for (const auto& f : specs[0].fields)
        keys << f.key + (f.secret ? QStringLiteral("*") : QString());
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("instance"), QStringLiteral("username"), QStringLiteral("password*"),
            QStringLiteral("totp*"), QStringLiteral("community") }));
    EXPECT_EQ(specs[1].tier, PlatformTier::handoff);
    EXPECT_EQ(specs[1].fields.size(), 2);
    EXPECT_FALSE(specs[0].usesBrowser);
    const auto& d = adapter.descriptor();
    EXPECT_EQ(d.id, QStringLiteral("lemmy"));
    EXPECT_TRUE(d.hasLinkField);
    EXPECT_EQ(d.text.limit, 50000);
    QStringList options;
    for (const auto& o : d.options)
        options << o.key;
    EXPECT_EQ(options,
        (QStringList { QStringLiteral("community"), QStringLiteral("nsfw"), QStringLiteral("communityId"),
            QStringLiteral("languageId") }));
}

} // namespace
} // namespace pelmora::testing
