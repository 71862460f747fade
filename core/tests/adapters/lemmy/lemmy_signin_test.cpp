#include "lemmy_fixture.h"

#include "auth/sign_in_policies.h"

namespace pelmora::testing {
namespace {

using namespace Qt::StringLiterals;

class LemmySignIn : public LemmyTest {
protected:
    ConnectInput input(const QString& username = u"alice"_s, const QString& password = u"hunter2 "_s,
        const QString& totp = {}, const QString& community = {}) const
    {
        ConnectInput in { { u"instance"_s, fake.base() }, { u"username"_s, username }, { u"password"_s, password } };
        if (!totp.isNull())
            in.insert(u"totp"_s, totp);
        if (!community.isNull())
            in.insert(u"community"_s, community);
        return in;
    }
    ConnectException connectFails(PlatformTier tier, const ConnectInput& in)
    {
        auto context = makeContext();
        return failure<ConnectException>(adapter->connect(tier, in, *context));
    }
    Json loginBody() const { return bodyOf(fake.requestsTo("POST", "/api/v3/user/login").first()); }
};

TEST_F(LemmySignIn, ConnectsWithPasswordAndKeepsOnlyTheToken)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(u"login.json"_s) });
    fake.on("GET", "/api/v3/site", { fake.fixture(u"site.json"_s) });
    fake.on("GET", "/api/v3/community", { fake.fixture(u"community.json"_s) });
    const QString password = u"  correct horse battery staple  "_s;
    const ConnectResult result
        = connect(PlatformTier::openApi, input(u" alice "_s, password, u" 12 34 56 "_s, u"!Technology@127.0.0.1"_s));

    // The login as Lemmy takes it: keys in order, the password exactly as typed, the code without blanks.
    const auto login = fake.requestsTo("POST", "/api/v3/user/login").first();
    EXPECT_EQ(loginBody().dump(),
        Json({ { "username_or_email", "alice" }, { "password", toStd(password) }, { "totp_2fa_token", "123456" },
                 { "stay_logged_in", true } })
            .dump());
    EXPECT_FALSE(login.headers.contains("authorization"));
    // Every later request carries the token.
    EXPECT_EQ(fake.requestsTo("GET", "/api/v3/site").first().header("authorization"), "Bearer " + fake.jwt.toUtf8());

    const ConnectedAccount& a = result.account;
    const QString authority = u"127.0.0.1:"_s + QString::number(server.port());
    EXPECT_EQ(a.id, u"lemmy:alice@"_s + authority);
    EXPECT_EQ(a.platformId, u"lemmy"_s);
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    EXPECT_EQ(a.displayName, u"Alice Example (127.0.0.1)"_s);
    EXPECT_EQ(a.handle, u"@alice@127.0.0.1"_s);
    EXPECT_EQ(a.avatarUrl, fake.base() + u"/pictrs/image/avatar.png"_s);
    EXPECT_EQ(a.profileUrl, fake.base() + u"/u/alice"_s);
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
    EXPECT_EQ(a.config.dump(), expected.dump());

    // The Lemmy token carries no end, so none is stored.
    EXPECT_EQ(result.secrets, (SecretMap { { u"access_token"_s, fake.jwt }, { u"token_type"_s, u"Bearer"_s } }));
}

TEST_F(LemmySignIn, ThePasswordIsNeverKeptLoggedOrShown)
{
    const QString password = u"s3cr3t-Pa55word!"_s;
    // A successful connect, and refusals whose texts could echo it.
    fake.on("POST", "/api/v3/user/login",
        { fake.fixture(u"login.json"_s), FakeLemmyServer::error(400, "incorrect_login"),
            FakeLemmyServer::json(418, R"({"error":"teapot","message":"no"})"),
            Behaviour::of(Behaviour::Mode::truncated) });
    fake.on("GET", "/api/v3/site", { FakeLemmyServer::json(500, "{}") });
    const ConnectResult result = connect(PlatformTier::openApi, input(u"alice"_s, password));
    QStringList shown;
    for (int i = 0; i < 3; ++i)
        shown << connectFails(PlatformTier::openApi, input(u"alice"_s, password)).message();

    for (const auto& [key, value] : result.secrets.asKeyValueRange())
        EXPECT_FALSE(value.contains(password)) << key.toStdString();
    EXPECT_FALSE(QString::fromStdString(result.account.toJson().dump()).contains(password));
    for (const QString& line : everyLogLine() + shown + statuses)
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
    EXPECT_EQ(adapterLines(LogLevel::warn).size(), 1); // the failed site read
}

TEST_F(LemmySignIn, TheConnectedAccountPublishesWithWhatConnectReturned)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(u"login.json"_s) });
    fake.on("GET", "/api/v3/site", { fake.fixture(u"site.json"_s) });
    fake.on("GET", "/api/v3/community", { fake.fixture(u"community.json"_s) });
    fake.on("POST", "/api/v3/post", { fake.fixture(u"post.json"_s) });
    const ConnectResult connected = connect(PlatformTier::openApi, input(u"alice"_s, u"pw"_s, {}, u"technology"_s));
    // What the secret store would keep and hand back is all a publish needs: no second login, no lookup.
    auto context = makeContext();
    PostVariant v = post(u"Hello Lemmy"_s, u"Body"_s);
    v.language = u"fr"_s;
    const PublishResult result = run(adapter->publishSettled(v, connected.account, connected.secrets, *context));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(fake.count("POST", "/api/v3/user/login"), 1);
    EXPECT_EQ(fake.count("GET", "/api/v3/community"), 1);
    const auto created = fake.requestsTo("POST", "/api/v3/post").first();
    EXPECT_EQ(created.header("authorization"), "Bearer " + fake.jwt.toUtf8());
    EXPECT_EQ(bodyOf(created)["community_id"], 15);
    EXPECT_EQ(bodyOf(created)["language_id"], 40);
}

TEST_F(LemmySignIn, AnEmptyTwoFactorCodeIsNotSent)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(u"login.json"_s) });
    fake.on("GET", "/api/v3/site", { fake.fixture(u"site.json"_s) });
    connect(PlatformTier::openApi, input(u"alice"_s, u"pw"_s, u"   "_s));
    EXPECT_FALSE(loginBody().contains("totp_2fa_token"));
}

TEST_F(LemmySignIn, LoginRefusalsNameTheFieldToFix)
{
    struct Case {
        Behaviour reply;
        QString message;
        std::optional<QString> field;
    } cases[] = {
        { FakeLemmyServer::error(400, "incorrect_login"), u"Wrong username/email or password."_s, u"password"_s },
        { FakeLemmyServer::error(400, "missing_totp_token"),
            u"This account uses two-factor authentication. Enter the current 6-digit code."_s, u"totp"_s },
        { FakeLemmyServer::error(400, "incorrect_totp_token"),
            u"The two-factor code was wrong or expired. Enter the current code."_s, u"totp"_s },
        { FakeLemmyServer::error(400, "email_not_verified"),
            u"Verify your email address first (check your inbox), then connect again."_s, std::nullopt },
        { FakeLemmyServer::error(400, "registration_application_is_pending"),
            u"Your account on 127.0.0.1 is still waiting for approval."_s, std::nullopt },
        { FakeLemmyServer::error(400, "registration_denied"), u"127.0.0.1 denied your registration."_s, std::nullopt },
        { FakeLemmyServer::error(400, "rate_limit_error"), u"Too many attempts. Wait a few minutes and try again."_s,
            std::nullopt },
        { FakeLemmyServer::json(401, "{}"), u"Wrong username/email or password."_s, u"password"_s },
        { FakeLemmyServer::error(403, "site_ban"), u"127.0.0.1 refused the login (HTTP 403, site_ban)."_s,
            std::nullopt },
        { FakeLemmyServer::json(502, "bad gateway"), u"127.0.0.1 refused the login (HTTP 502)."_s, std::nullopt },
        { fake.fixture(u"login_verify_email.json"_s),
            u"Lemmy sent you a verification email. Confirm your address, then connect again."_s, std::nullopt },
        { fake.fixture(u"login_pending.json"_s),
            u"Your account on 127.0.0.1 is waiting for approval. Connect again once it is approved."_s, std::nullopt },
        { FakeLemmyServer::json(200, R"({"jwt":""})"),
            u"Your account on 127.0.0.1 is waiting for approval. Connect again once it is approved."_s, std::nullopt },
    };
    for (const auto& c : cases) {
        fake.on("POST", "/api/v3/user/login", { c.reply });
        const ConnectException e = connectFails(PlatformTier::openApi, input());
        EXPECT_EQ(e.message(), c.message) << c.reply.body.toStdString();
        EXPECT_EQ(e.field(), c.field) << c.reply.body.toStdString();
    }
    EXPECT_EQ(fake.count("GET", "/api/v3/site"), 0);
    // Only an uncoded 404 asks whether the server is PieFed.
    EXPECT_EQ(fake.count("GET", "/api/alpha/site"), 0);
}

TEST_F(LemmySignIn, NamesPieFedAndOtherNonLemmyServers)
{
    // No route for the login: the unscripted 404 without a code.
    fake.on("GET", "/api/alpha/site", { fake.fixture(u"piefed_site.json"_s) });
    EXPECT_EQ(connectFails(PlatformTier::openApi, input()).message(),
        u"127.0.0.1 runs PieFed, which PELMORA does not support yet. Use the hand-off option or a Lemmy "
        "account."_s);
    EXPECT_TRUE(fake.requestsTo("GET", "/api/alpha/site").first().headers.value("authorization").isEmpty());

    for (const Behaviour& notPiefed : { Behaviour::reply(404), FakeLemmyServer::json(200, R"({"version":"1"})"),
             Behaviour::of(Behaviour::Mode::truncated) }) {
        fake.on("GET", "/api/alpha/site", { notPiefed });
        EXPECT_EQ(connectFails(PlatformTier::openApi, input()).message(),
            u"127.0.0.1 does not offer the Lemmy API. Mbin, Kbin and PieFed servers are not supported yet."_s);
    }
}

TEST_F(LemmySignIn, FormChecksComeBeforeAnyRequest)
{
    struct Case {
        ConnectInput in;
        QString message;
        QString field;
    } cases[] = {
        { input(u"  "_s), u"Enter your Lemmy username or email"_s, u"username"_s },
        { input(u"alice"_s, QString()), u"Enter your Lemmy password"_s, u"password"_s },
        { ConnectInput { { u"username"_s, u"alice"_s } }, u"Enter your instance, e.g. lemmy.world"_s, u"instance"_s },
    };
    for (const auto& c : cases) {
        const ConnectException e = connectFails(PlatformTier::openApi, c.in);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LemmySignIn, AnUnreachableInstanceIsReported)
{
    ConnectInput in = input();
    in[u"instance"_s] = u"http://127.0.0.1:%1"_s.arg(LoopbackServer::closedPort());
    const ConnectException e = connectFails(PlatformTier::openApi, in);
    EXPECT_TRUE(e.message().startsWith(u"Could not reach 127.0.0.1: "_s)) << e.message().toStdString();
    EXPECT_EQ(e.field(), std::nullopt);
}

TEST_F(LemmySignIn, WithoutAPersonTheTypedUsernameIsTheName)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(u"login.json"_s) });
    fake.on("GET", "/api/v3/site", { fake.fixture(u"site_anonymous.json"_s) });
    const ConnectResult byName = connect(PlatformTier::openApi, input(u"bob"_s));
    EXPECT_EQ(byName.account.handle, u"@bob@127.0.0.1"_s);
    EXPECT_EQ(byName.account.displayName, u"bob (127.0.0.1)"_s);
    EXPECT_FALSE(byName.account.config.contains("personId"));
    // An instance without languages stores none.
    EXPECT_FALSE(byName.account.config.contains("languages"));

    const ConnectException byEmail = connectFails(PlatformTier::openApi, input(u"bob@mail.example"_s));
    EXPECT_EQ(byEmail.message(),
        u"Logged in, but the instance did not say who you are. Use your username instead of your email."_s);
    EXPECT_EQ(byEmail.field(), u"username"_s);
}

TEST_F(LemmySignIn, AFailedSiteReadOnlyLogs)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(u"login.json"_s) });
    fake.on("GET", "/api/v3/site", { FakeLemmyServer::error(400, "not_logged_in") });
    const ConnectResult result = connect(PlatformTier::openApi, input());
    EXPECT_EQ(result.account.id.section(u'@', 0, 0), u"lemmy:alice"_s);
    ASSERT_EQ(adapterLines(LogLevel::warn).size(), 1);
    EXPECT_TRUE(adapterLines(LogLevel::warn).first().startsWith(u"Lemmy /site failed on 127.0.0.1: "_s));
}

TEST_F(LemmySignIn, DefaultCommunityOfAnotherInstanceIsResolved)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(u"login.json"_s) });
    fake.on("GET", "/api/v3/site", { fake.fixture(u"site.json"_s) });
    fake.on("GET", "/api/v3/community", { FakeLemmyServer::error(404, "couldnt_find_community") });
    fake.on("GET", "/api/v3/resolve_object", { fake.fixture(u"resolve_community.json"_s) });
    const ConnectResult result
        = connect(PlatformTier::openApi, input(u"alice"_s, u"pw"_s, {}, u"https://Other.Example/c/SelfHosted"_s));
    EXPECT_EQ(result.account.config["community"], "selfhosted@other.example");
    EXPECT_EQ(result.account.config["communityId"], 77);
    EXPECT_EQ(result.account.config["communityTitle"], "Self-hosted");
    const auto resolve = fake.requestsTo("GET", "/api/v3/resolve_object").first();
    EXPECT_EQ(FakeLemmyServer::queryValue(resolve, u"q"_s), u"!selfhosted@other.example"_s);
    EXPECT_EQ(resolve.header("authorization"), "Bearer " + fake.jwt.toUtf8());
    EXPECT_TRUE(statuses.contains(u"Looking up community selfhosted@other.example"_s));
}

TEST_F(LemmySignIn, DefaultCommunityFailuresLandOnTheCommunityField)
{
    fake.on("POST", "/api/v3/user/login", { fake.fixture(u"login.json"_s) });
    fake.on("GET", "/api/v3/site", { fake.fixture(u"site.json"_s) });
    struct Case {
        QString typed;
        QList<Behaviour> community;
        QList<Behaviour> resolve;
        QString message;
    } cases[] = {
        { u"tech-news"_s, {}, {}, u"\"tech-news\" is not a community. Write it as !name@instance."_s },
        { u"nothing"_s, { FakeLemmyServer::error(404, "couldnt_find_community") }, {},
            u"127.0.0.1 cannot find the community !nothing@127.0.0.1. Check the spelling."_s },
        { u"!nothing@far.example"_s, { FakeLemmyServer::json(200, "{}") },
            { FakeLemmyServer::error(400, "couldnt_find_object") },
            u"127.0.0.1 cannot find the community !nothing@far.example. Check the spelling, or open it once on the "
            "website so your instance learns about it."_s },
        { u"tech"_s, { FakeLemmyServer::error(400, "rate_limit_error") }, {},
            u"Community lookup: Your instance is rate limiting posts (by default 6 posts per 10 minutes)"_s },
        { u"tech@far.example"_s, { FakeLemmyServer::error(404, "couldnt_find_community") },
            { FakeLemmyServer::error(400, "not_logged_in") },
            u"Community lookup: The stored login was signed out (password change or logout). Reconnect the account"_s },
        { u"tech"_s, { Behaviour::of(Behaviour::Mode::truncated) }, {},
            u"Community lookup: could not reach 127.0.0.1"_s },
    };
    for (const auto& c : cases) {
        fake.on("GET", "/api/v3/community", c.community);
        fake.on("GET", "/api/v3/resolve_object", c.resolve);
        const ConnectException e = connectFails(PlatformTier::openApi, input(u"alice"_s, u"pw"_s, {}, c.typed));
        EXPECT_EQ(e.message(), c.message) << c.typed.toStdString();
        EXPECT_EQ(e.field(), u"community"_s);
    }
}

TEST_F(LemmySignIn, HandoffRemembersTheInstanceAndAsksNothingElse)
{
    const ConnectResult plain
        = connect(PlatformTier::handoff, { { u"instance"_s, fake.base() + u"/"_s }, { u"community"_s, u"  "_s } });
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(plain.secrets.isEmpty());
    const ConnectedAccount& a = plain.account;
    EXPECT_EQ(a.id, u"lemmy-handoff:127.0.0.1:"_s + QString::number(server.port()));
    EXPECT_EQ(a.tier, PlatformTier::handoff);
    EXPECT_EQ(a.displayName, u"127.0.0.1 (hand-off)"_s);
    EXPECT_EQ(a.profileUrl, fake.base());
    EXPECT_EQ(a.handle, std::nullopt);
    EXPECT_EQ(a.config.dump(), Json({ { "instance", toStd(fake.base()) }, { "host", "127.0.0.1" } }).dump());

    fake.on("GET", "/api/v3/community", { fake.fixture(u"community.json"_s) });
    const ConnectResult withCommunity
        = connect(PlatformTier::handoff, { { u"instance"_s, fake.base() }, { u"community"_s, u"c/technology"_s } });
    EXPECT_EQ(withCommunity.account.config["communityId"], 15);
    EXPECT_TRUE(fake.requestsTo("GET", "/api/v3/community").first().header("authorization").isEmpty());
}

TEST_F(LemmySignIn, HandoffCannotResolveARemoteCommunity)
{
    fake.on("GET", "/api/v3/community", { FakeLemmyServer::error(404, "couldnt_find_community") });
    const ConnectException e = connectFails(
        PlatformTier::handoff, { { u"instance"_s, fake.base() }, { u"community"_s, u"!selfhosted@other.example"_s } });
    EXPECT_EQ(e.message(),
        u"127.0.0.1 cannot find the community !selfhosted@other.example. Check the spelling, or "
        "open it once on the website so your instance learns about it."_s);
    EXPECT_EQ(fake.count("GET", "/api/v3/resolve_object"), 0);
}

TEST_F(LemmySignIn, SignInLifetimeReadsOnlyTheToken)
{
    const ConnectedAccount a = account();
    auto context = makeContext();
    const DateTime now = time.clock()();
    const qint64 nowSeconds = now.microsecondsSinceEpoch() / 1'000'000;
    auto read = [&](const SecretMap& s) { return run(adapter->readSignIn(a, s, *context)); };

    EXPECT_EQ(read({ { u"access_token"_s, fake.jwt } }), std::nullopt); // no "exp"
    EXPECT_EQ(read({ { u"access_token"_s, makeJwt({ { "sub", 1 }, { "exp", nowSeconds + 101LL * 366 * 86400 } }) } }),
        std::nullopt);
    EXPECT_EQ(read({}), std::nullopt);
    const auto ends = read({ { u"jwt"_s, makeJwt({ { "sub", 1 }, { "exp", nowSeconds + 3600 } }) } }); // the older key
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->readAt, now);
    ASSERT_TRUE(ends->expiresAt);
    EXPECT_EQ(ends->expiresAt->microsecondsSinceEpoch(), (nowSeconds + 3600) * 1'000'000);
    EXPECT_TRUE(ends->isValid);
    EXPECT_TRUE(server.requests().isEmpty());

    EXPECT_EQ(run(adapter->refreshSecrets(a, secrets(), *context)), std::nullopt);
    const auto missing = failure<AdapterException>(adapter->refreshSecrets(a, {}, *context));
    EXPECT_EQ(missing.error().kind, PublishErrorKind::auth);
    EXPECT_EQ(missing.error().message, u"No Lemmy login stored; reconnect the account"_s);

    ConnectedAccount handoff = a;
    handoff.tier = PlatformTier::handoff;
    EXPECT_EQ(run(adapter->refreshSecrets(handoff, {}, *context)), std::nullopt);
    EXPECT_TRUE(adapter->canReadSignIn(a));
    EXPECT_FALSE(adapter->canReadSignIn(handoff));
    EXPECT_EQ(adapter->signInPolicyFor(a), SignInPolicies::lemmy(a));
}

TEST_F(LemmySignIn, DisconnectLogsOutAndNeverFails)
{
    fake.on("POST", "/api/v3/user/logout", { FakeLemmyServer::json(200, "{}"), FakeLemmyServer::json(500, "{}") });
    auto context = makeContext();
    run(adapter->disconnect(account(), secrets(), *context));
    const auto logout = fake.requestsTo("POST", "/api/v3/user/logout").first();
    EXPECT_EQ(logout.header("authorization"), "Bearer " + fake.jwt.toUtf8());
    EXPECT_EQ(logout.body, "{}");

    run(adapter->disconnect(account(), secrets(), *context));
    ASSERT_EQ(adapterLines(LogLevel::warn).size(), 1);
    EXPECT_TRUE(adapterLines(LogLevel::warn).first().startsWith(u"Lemmy logout failed: "_s));
    run(adapter->disconnect(account(), {}, *context));
    EXPECT_EQ(fake.count("POST", "/api/v3/user/logout"), 2);
}

TEST(LemmyDescriptor, OffersTheTwoFormsAndTheOptions)
{
    LemmyAdapter adapter;
    const auto specs = adapter.connectSpecs();
    ASSERT_EQ(specs.size(), 2);
    EXPECT_EQ(specs[0].tier, PlatformTier::openApi);
    QStringList keys;
    for (const auto& f : specs[0].fields)
        keys << f.key + (f.secret ? u"*"_s : QString());
    EXPECT_EQ(keys, (QStringList { u"instance"_s, u"username"_s, u"password*"_s, u"totp*"_s, u"community"_s }));
    EXPECT_EQ(specs[1].tier, PlatformTier::handoff);
    EXPECT_EQ(specs[1].fields.size(), 2);
    EXPECT_FALSE(specs[0].usesBrowser);
    const auto& d = adapter.descriptor();
    EXPECT_EQ(d.id, u"lemmy"_s);
    EXPECT_TRUE(d.hasLinkField);
    EXPECT_EQ(d.text.limit, 50000);
    QStringList options;
    for (const auto& o : d.options)
        options << o.key;
    EXPECT_EQ(options, (QStringList { u"community"_s, u"nsfw"_s, u"communityId"_s, u"languageId"_s }));
}

} // namespace
} // namespace pelmora::testing
