#include "writefreely_fixture.h"

namespace pelmora::testing {
namespace {

using WriteFreelyConnectTest = WriteFreelyTest;

TEST_F(WriteFreelyConnectTest, SignsInOnceForATokenAndKeepsNoPassword)
{
    ConnectInput input = form(q("  matt "));
    input[q("blog")] = q(" Notes ");
    const ConnectResult result = connect(input);
    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, q("writefreely:matt@127.0.0.1/notes"));
    EXPECT_EQ(a.platformId, q("writefreely"));
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    EXPECT_EQ(a.displayName, q("Field Notes (127.0.0.1)"));
    EXPECT_EQ(a.handle, q("matt"));
    EXPECT_EQ(a.profileUrl, fake.base() + q("/notes/"));
    EXPECT_EQ(a.createdAt, time.clock()());
    EXPECT_EQ(a.config.dump(),
        Json({ { "instance", toStd(fake.base()) }, { "anonymous", false }, { "username", "matt" }, { "alias", "notes" },
                 { "collectionUrl", toStd(fake.base() + q("/notes/")) }, { "collectionTitle", "Field Notes" } })
            .dump());
    EXPECT_EQ(result.secrets, (SecretMap { { q("access_token"), wfToken }, { q("token_type"), q("Token") } }));
    // The password goes to the sign-in only, and nowhere else: not the account, not the secrets, not a log line.
    ASSERT_EQ(server.requests().size(), 2);
    const Json login = Json::parse(server.requests()[0].body.toStdString());
    EXPECT_EQ(login.dump(), Json({ { "alias", "matt" }, { "pass", toStd(wfPassword) } }).dump());
    EXPECT_TRUE(server.requests()[0].header("authorization").isEmpty());
    EXPECT_EQ(server.requests()[1].header("authorization"), "Token " + wfToken.toUtf8());
    EXPECT_EQ(server.requests()[1].header("accept"), "application/json");
    EXPECT_FALSE(QString::fromStdString(a.config.dump()).contains(wfPassword));
    for (const QString& value : result.secrets)
        EXPECT_FALSE(value.contains(wfPassword));
    for (const QString& line : everyLogLine())
        EXPECT_FALSE(line.contains(wfPassword)) << line.toStdString();
    EXPECT_EQ(statuses, (QStringList { q("Signing in to 127.0.0.1"), q("Loading your blogs") }));
}

TEST_F(WriteFreelyConnectTest, TheBlogChoiceTheImageHostAndTheAccountsWithoutSignIn)
{
    // No alias: the first blog, which names no address; its address is made with a trailing slash.
    ConnectInput first = form();
    first[q("snapAs")] = q("True");
    const ConnectResult mine = connect(first);
    EXPECT_EQ(mine.account.id, q("writefreely:matt@127.0.0.1/matt"));
    EXPECT_EQ(mine.account.profileUrl, fake.base() + q("/matt/"));
    EXPECT_EQ(mine.account.displayName, q("Matt (127.0.0.1)"));
    // The fake stands in for the main hosted instance, so the image host may be used.
    EXPECT_EQ(mine.account.config.value("snapAs", Json()), Json(true));

    // On any other server the box stores nothing.
    adapter->setHosts(WriteFreelyHosts {});
    const ConnectResult own = connect(first);
    EXPECT_FALSE(own.account.config.contains("snapAs"));

    // A user name of spaces is the anonymous account: no secrets, no request.
    const int before = int(server.requests().size());
    const ConnectResult anonymous = connect(form(q("   "), QString()));
    EXPECT_EQ(anonymous.account.id, q("writefreely-anon:127.0.0.1"));
    EXPECT_EQ(anonymous.account.displayName, q("Anonymous (127.0.0.1)"));
    EXPECT_EQ(anonymous.account.profileUrl, fake.base());
    EXPECT_FALSE(anonymous.account.handle);
    EXPECT_EQ(
        anonymous.account.config.dump(), Json({ { "instance", toStd(fake.base()) }, { "anonymous", true } }).dump());
    EXPECT_TRUE(anonymous.secrets.isEmpty());

    const ConnectResult handoff = connect({ { q("instance"), fake.base() + q("/") } }, PlatformTier::handoff);
    EXPECT_EQ(handoff.account.id, q("writefreely-handoff:127.0.0.1"));
    EXPECT_EQ(handoff.account.tier, PlatformTier::handoff);
    EXPECT_EQ(handoff.account.displayName, q("127.0.0.1 (hand-off)"));
    EXPECT_EQ(handoff.account.config.dump(), Json({ { "instance", toStd(fake.base()) } }).dump());
    EXPECT_TRUE(handoff.secrets.isEmpty());
    EXPECT_EQ(int(server.requests().size()), before);
}

TEST_F(WriteFreelyConnectTest, AnEmptyServerIsTheMainHostedInstance)
{
    adapter->setHosts(WriteFreelyHosts {});
    const ConnectResult anonymous = connect({ { q("instance"), q("  ") } });
    EXPECT_EQ(anonymous.account.id, q("writefreely-anon:write.as"));
    EXPECT_EQ(anonymous.account.config.value("instance", std::string()), "https://write.as");
}

TEST_F(WriteFreelyConnectTest, BadInputAndRefusedSignInsAreClearErrorsOnTheirField)
{
    struct Case {
        const char* what;
        ConnectInput input;
        std::optional<Behaviour> login;
        std::optional<Behaviour> blogs;
        QString message;
        std::optional<QString> field;
    };
    const QString host = q("127.0.0.1");
    ConnectInput missingBlog = form();
    missingBlog[q("blog")] = q("X");
    const std::vector<Case> cases = {
        { "a user name without a password", form(wfUser, QString()), std::nullopt, std::nullopt,
            q("Enter your password."), q("password") },
        { "plain http to a server on the network", { { q("instance"), q("http://blog.example.org") } }, std::nullopt,
            std::nullopt,
            q("PELMORA only connects to blogs over https:// because your password is sent with every request. Use the "
              "https:// address of your server address."),
            q("instance") },
        { "a wrong password", form(wfUser, q("wrong")), std::nullopt, std::nullopt,
            q("Wrong username or password (Incorrect password.)."), q("password") },
        { "a user the server does not know", form(q("nobody")), std::nullopt, std::nullopt,
            q("There is no account called \"nobody\" on 127.0.0.1 (User doesn't exist.)."), q("username") },
        { "a server without the API", form(),
            Behaviour::reply(404, "<html>not here</html>", { { "Content-Type", "text/html" } }), std::nullopt,
            host + q(" does not offer the WriteFreely API. Check the server address."), q("instance") },
        { "too many sign-ins", form(), fake.error(429, "Slow down."), std::nullopt,
            q("Too many sign-in attempts. Wait a few minutes and try again."), q("password") },
        { "a server failing", form(), fake.error(502, "Bad gateway."), std::nullopt,
            host + q(" answered HTTP 502 while signing in: Bad gateway.."), q("password") },
        { "HTML where JSON is expected", form(),
            Behaviour::reply(200, "<!doctype html><p>Welcome</p>", { { "Content-Type", "text/html" } }), std::nullopt,
            host + q(" did not return an access token. Is this a WriteFreely server?"), std::nullopt },
        { "blogs refused", form(), std::nullopt, fake.error(500, "Oops."),
            host + q(" answered HTTP 500 while listing your blogs."), std::nullopt },
        { "HTML where the blogs should be", form(), std::nullopt,
            Behaviour::reply(200, "<!doctype html><p>Sign in</p>", { { "Content-Type", "text/html" } }),
            host + q(" did not list your blogs. Is this a WriteFreely server?"), std::nullopt },
        { "an alias the account lacks", missingBlog, std::nullopt, std::nullopt,
            q("No blog called \"x\" on this account (you have: matt, notes)."), q("blog") },
        { "no blog at all", form(), std::nullopt, FakeWriteFreely::json(200, R"({"code":200,"data":[]})"),
            q("This account has no blog yet. Create one on 127.0.0.1 first."), q("blog") },
        { "a blog without an alias", form(), std::nullopt,
            FakeWriteFreely::json(200, R"({"code":200,"data":[{"title":"Untitled"}]})"),
            q("127.0.0.1 lists a blog without an alias, which PELMORA cannot post to. Type the alias of the blog you "
              "want."),
            q("blog") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.clearScripts();
        if (c.login)
            fake.on("auth/login", { *c.login });
        if (c.blogs)
            fake.on("GET", "me/collections", { *c.blogs });
        const ConnectException e = refusal(c.input);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
    }
}

TEST_F(WriteFreelyConnectTest, DisconnectRevokesTheTokenAndAFailedRevokeSaysSo)
{
    const SecretMap keys = secrets();
    ASSERT_EQ(fake.tokens(), QStringList { wfToken });
    auto context = makeContext();
    run(adapter->disconnect(account(), keys, *context));
    EXPECT_TRUE(fake.tokens().isEmpty());
    ASSERT_EQ(fake.count("auth/me", "DELETE"), 1);
    EXPECT_EQ(fake.requestsTo("auth/me", "DELETE").first().header("authorization"), "Token " + wfToken.toUtf8());

    // Anonymous and hand-off accounts hold no token and send nothing.
    run(adapter->disconnect(anonymousAccount(), {}, *context));
    run(adapter->disconnect(atTier(account(), PlatformTier::handoff), {}, *context));
    EXPECT_EQ(fake.count("auth/me", "DELETE"), 1);

    // The server refuses: the person is told, and the log says why.
    fake.on("DELETE", "auth/me", { fake.error(500, "Database is down.") });
    const AdapterException refused = failure<AdapterException>(adapter->disconnect(account(), keys, *context));
    EXPECT_EQ(refused.error().message.toStdString(),
        q("Could not revoke the access token on 127.0.0.1 (HTTP 500). PELMORA forgets the account; sign out on "
          "127.0.0.1 to end the token.")
            .toStdString());
    EXPECT_EQ(logLines(LogLevel::warn), QStringList { q("Could not revoke the WriteFreely token: HTTP 500") });

    // Nothing answers: the transport's sentence stands in brackets without its own full stop.
    ConnectedAccount gone = account();
    gone.config["instance"] = toStd(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort()));
    const AdapterException unreachable = failure<AdapterException>(adapter->disconnect(gone, keys, *context));
    EXPECT_TRUE(unreachable.error().message.startsWith(q("Could not revoke the access token on 127.0.0.1 (")))
        << unreachable.error().message.toStdString();
    EXPECT_FALSE(unreachable.error().message.contains(q(".)"))) << unreachable.error().message.toStdString();
}

} // namespace
} // namespace pelmora::testing
