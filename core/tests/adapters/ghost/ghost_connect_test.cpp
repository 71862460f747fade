/*
 * Runs the adapter's connect step against the fixture's fake Ghost server and checks the account,
 * secrets and progress messages it yields, or the error and form field it names. Tests set the
 * fake's answers first, connect through one of the two helpers, and then compare the result with
 * the requests the server recorded; bad input must be refused before any are sent. The last test
 * skips connecting and publishes with stored accounts that lack something, which must also fail
 * without a request.
 */
#include "ghost_fixture.h"

namespace pelmora::testing {
namespace {

class GhostConnectTest : public GhostTest {
protected:
    // For connects that should succeed, always with an API account. The context is a named local
    // so that it stays alive until run has finished the coroutine.
    ConnectResult connect(const ConnectInput& input)
    {
        auto context = makeContext();
        return run(adapter->connect(PlatformTier::openApi, input, *context));
    }
    // For connects that should fail: returns the ConnectException itself so the test can look at
    // its message and field. The tier can be chosen because hand-off accounts refuse bad input
    // too.
    ConnectException refusal(const ConnectInput& input, PlatformTier tier = PlatformTier::openApi)
    {
        auto context = makeContext();
        return failure<ConnectException>(adapter->connect(tier, input, *context));
    }
};

TEST_F(GhostConnectTest, ConnectsWithTheKeyOfAnIntegration)
{
    // Untidy input on purpose: spaces around the key, a secret in capitals, and an address copied
    // from a page inside the admin. The checks on the config and secrets below expect the plain
    // API address and the normalised key.
    ConnectInput input = form(q("  ") + ghostKeyId + u':' + ghostSecret.toUpper() + q(" "));
    input[q("apiUrl")] = apiUrl() + q("/ghost/#/settings/integrations");
    // The form's word for the status, as the select gives it.
    input[q("defaultStatus")] = q(" Draft ");
    const ConnectResult result = connect(input);
    const ConnectedAccount& a = result.account;
    // The id joins the platform, the host and the key's id, which keeps two integrations of one
    // site apart.
    EXPECT_EQ(a.id, q("ghost:127.0.0.1:") + ghostKeyId);
    EXPECT_EQ(a.platformId, q("ghost"));
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    EXPECT_EQ(a.displayName, q("Pelmora Notes"));
    EXPECT_EQ(a.handle, q("127.0.0.1"));
    // Ghost gives its logo as a path of the site.
    EXPECT_EQ(a.avatarUrl, apiUrl() + q("/content/images/2026/03/logo.png"));
    EXPECT_EQ(a.profileUrl, apiUrl() + u'/');
    EXPECT_EQ(a.createdAt, time.clock()());
    // The whole config is compared as text, so an additional entry fails as well. It holds the
    // key's id but not its secret, which is returned separately in result.secrets. " Draft " has
    // become "draft".
    EXPECT_EQ(a.config.dump(),
        Json({ { "apiUrl", toStd(apiUrl()) }, { "site", toStd(apiUrl() + u'/') }, { "siteTitle", "Pelmora Notes" },
                 { "keyId", toStd(ghostKeyId) }, { "version", "6.0" }, { "defaultStatus", "draft" } })
            .dump());
    EXPECT_EQ(result.secrets, secrets());
    // The site's information unsigned, then one signed request that proves the key.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(FakeGhost::pathOf(server.requests()[0]), "/ghost/api/admin/site/");
    EXPECT_TRUE(server.requests()[0].header("authorization").isEmpty());
    EXPECT_EQ(server.requests()[1].target, "/ghost/api/admin/posts/?limit=1");
    EXPECT_EQ(statuses, (QStringList { q("Contacting 127.0.0.1"), q("Checking the Admin API key") }));

    // Another integration of the same site is another account; a status Ghost cannot take is not kept.
    const QString otherKey = revokedKeyId;
    // The key check gets a fixed answer, so this connect does not depend on which keys the fake
    // knows.
    fake.on("GET", "posts/", { FakeGhost::json(200, R"({"posts":[],"meta":{}})") });
    ConnectInput other = form(key(revokedKeyId, revokedSecret));
    other[q("defaultStatus")] = q("scheduled");
    // The site names neither a title nor an address: the API URL stands in for both.
    fake.on("GET", "site/", { FakeGhost::json(200, R"({"site":{"version":"5.80"}})") });
    const ConnectResult second = connect(other);
    EXPECT_EQ(second.account.id, q("ghost:127.0.0.1:") + otherKey);
    // "scheduled" is a status a post may have, but it needs a time, so it cannot be an account's
    // default. The entry is left out, not stored empty, and the connect still succeeds.
    EXPECT_FALSE(second.account.config.contains("defaultStatus"));
    EXPECT_EQ(second.account.displayName, q("127.0.0.1"));
    EXPECT_EQ(second.account.profileUrl, apiUrl());
    EXPECT_FALSE(second.account.avatarUrl);
}

TEST_F(GhostConnectTest, BadInputAndSitesThatAreNotGhostAreClearErrors)
{
    // site is the fake's answer to the first request, where a case needs one, and requests is how
    // many that case alone may cause.
    struct Case {
        const char* what;
        ConnectInput input;
        std::optional<Behaviour> site;
        QString message;
        std::optional<QString> field;
        int requests;
    };
    const QString host = q("127.0.0.1");
    const std::vector<Case> cases = {
        { "the Content API key", form(q("5f2b8c9d0e1a2b3c4d5e6f7a8b")), std::nullopt,
            q("That is not a Ghost Admin API key. Copy the \"Admin API key\" (it looks like `64f0\u2026:a1b2\u2026` "
              "with a colon in the middle) from Settings > Integrations > your custom integration."),
            q("adminKey"), 0 },
        { "a key with an odd secret", form(ghostKeyId + q(":abc")), std::nullopt,
            q("That is not a Ghost Admin API key. Copy the \"Admin API key\" (it looks like `64f0\u2026:a1b2\u2026` "
              "with a colon in the middle) from Settings > Integrations > your custom integration."),
            q("adminKey"), 0 },
        { "no API URL", { { q("adminKey"), key() } }, std::nullopt, q("Enter your Ghost API URL."), q("apiUrl"), 0 },
        { "a device of the local network over http",
            { { q("apiUrl"), q("http://blog.local:2368") }, { q("adminKey"), key() } }, std::nullopt,
            q("PELMORA only connects to blogs over https:// because your password is sent with every request. Use "
              "the https:// address of your Ghost API URL."),
            q("apiUrl"), 0 },
        { "a public site over http", { { q("apiUrl"), q("http://blog.example") }, { q("adminKey"), key() } },
            std::nullopt,
            q("PELMORA only connects to blogs over https:// because your password is sent with every request. Use "
              "the https:// address of your Ghost API URL."),
            q("apiUrl"), 0 },
        { "a web page", form(),
            Behaviour::reply(200, "<!doctype html><p>Hello</p>", { { "Content-Type", "text/html" } }),
            host + q(" does not look like a Ghost site."), q("apiUrl"), 1 },
        { "JSON without the site", form(), FakeGhost::json(200, R"({"name":"Blog","namespaces":["wp/v2"]})"),
            host + q(" does not look like a Ghost site."), q("apiUrl"), 1 },
        { "no Admin API", form(), Behaviour::reply(404, "Not found"),
            host + q(" has no Ghost Admin API. Copy the API URL exactly as shown on the integration page."),
            q("apiUrl"), 1 },
        { "a server error", form(), Behaviour::reply(502, "Bad gateway"),
            host + q(" answered HTTP 502. Check the API URL and try again."), q("apiUrl"), 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server's list grows through all cases, so each count is a difference: the 502 case
        // starts at 3 recorded requests and ends at 6.
        const qsizetype before = server.requests().size();
        if (c.site)
            fake.on("GET", "site/", { *c.site });
        const ConnectException e = refusal(c.input);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
        EXPECT_EQ(server.requests().size() - before, c.requests);
        // Puts the normal site answer back, so that one case's reply cannot reach the next.
        fake.on("GET", "site/", { fake.fixture(q("admin-api_site_overview.json")) });
    }
}

TEST_F(GhostConnectTest, ARefusedKeyNamesTheKeyAndTheClock)
{
    // The form's key is well formed and stays so; only the fake stops knowing it. The refusal
    // therefore comes from the signed request, not from parsing.
    fake.forget(ghostKeyId);
    const ConnectException revoked = refusal(form());
    EXPECT_EQ(revoked.field(), q("adminKey"));
    EXPECT_EQ(revoked.message(),
        q("Ghost rejected the Admin API key (Unknown Admin API Key). Copy the Admin API key again (not the Content "
          "API key) and check that this device's clock is correct."));

    // A 500 says nothing about the key, so the error names the host and the status and leaves the
    // field unset; pointing at adminKey would send the person after the wrong cause.
    fake.on("GET", "posts/", { fake.error(500, "InternalServerError", "Oops") });
    const ConnectException broken = refusal(form(key(revokedKeyId, revokedSecret)));
    EXPECT_EQ(broken.message(), q("127.0.0.1 answered HTTP 500 while checking the key."));
    EXPECT_FALSE(broken.field());
}

TEST_F(GhostConnectTest, AHandoffAccountNeedsOnlyTheSite)
{
    auto context = makeContext();
    const ConnectResult r = run(
        adapter->connect(PlatformTier::handoff, { { q("site"), q("Blog.Example/news/ghost/#/dashboard") } }, *context));
    EXPECT_EQ(r.account.id, q("ghost-handoff:blog.example/news"));
    EXPECT_EQ(r.account.tier, PlatformTier::handoff);
    EXPECT_EQ(r.account.displayName, q("blog.example (hand-off)"));
    EXPECT_EQ(r.account.profileUrl, q("https://blog.example/news"));
    EXPECT_EQ(r.account.config.value("site", std::string()), "https://blog.example/news");
    EXPECT_TRUE(r.secrets.isEmpty());
    // A hand-off connect sends nothing, so it does not find out whether the address really belongs
    // to a Ghost site.
    EXPECT_TRUE(server.requests().isEmpty());
    const ConnectException empty = refusal({}, PlatformTier::handoff);
    EXPECT_EQ(empty.field(), q("site"));
    EXPECT_EQ(adapter->signInPolicyFor(r.account).hasConnection, false);
    EXPECT_EQ(adapter->signInPolicyFor(account()).renewal, SignInRenewal::notNeeded);
}

TEST_F(GhostConnectTest, StoredAccountsNeedTheirAddressAndKey)
{
    // Differs from the working account only in its tier, and its case below even has valid
    // secrets, so the tier alone must cause the refusal.
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    struct Case {
        const char* what;
        ConnectedAccount account;
        SecretMap secrets;
        PublishErrorKind kind;
        QString message;
    };
    // The error kind tells the person what to repair: configuration for a missing or unacceptable
    // address, auth for the key. An absent key and an unreadable one give the same message, since
    // the remedy is the same.
    const std::vector<Case> cases = {
        { "a hand-off account", handoff, secrets(), PublishErrorKind::unsupported,
            q("Hand-off accounts publish through the Ghost editor") },
        { "no API URL", account(Json { { "apiUrl", "" } }), secrets(), PublishErrorKind::configuration,
            q("This Ghost account has no API URL; reconnect it") },
        { "a device of the local network", account(Json { { "apiUrl", "http://blog.local:2368" } }), secrets(),
            PublishErrorKind::configuration,
            q("PELMORA sends the Admin API key to blog.local only over https://; reconnect the account with the "
              "https:// address of the site") },
        { "no key", account(), {}, PublishErrorKind::auth,
            q("No valid Ghost Admin API key stored; reconnect the account") },
        { "a broken key", account(), secrets(q("nonsense")), PublishErrorKind::auth,
            q("No valid Ghost Admin API key stored; reconnect the account") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PublishResult r = publish(titled(q("T")), c.account, c.secrets);
        ASSERT_TRUE(testing::failedWith(r, c.kind, c.message));
    }
    // Checked once for all cases: each must be refused before anything is sent, including those
    // whose address is the working server.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace pelmora::testing
