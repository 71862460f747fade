#include "emdash_fixture.h"

#include "adapters/connect_spec.h"

namespace pelmora::testing {
namespace {

class EmDashConnectTest : public EmDashTest {
protected:
    ConnectResult connect(const ConnectInput& input, PlatformTier tier = PlatformTier::openApi)
    {
        auto context = makeContext();
        return run(adapter->connect(tier, input, *context));
    }
    ConnectException refusal(const ConnectInput& input, PlatformTier tier = PlatformTier::openApi)
    {
        auto context = makeContext();
        return failure<ConnectException>(adapter->connect(tier, input, *context));
    }
    static Behaviour html(int status)
    {
        return Behaviour::reply(status, "<!doctype html><title>A blog</title>", { { "Content-Type", "text/html" } });
    }
};

TEST_F(EmDashConnectTest, ConnectsWithATokenPastedAsAHeader)
{
    ConnectInput input = form(q("Bearer  ") + emdashToken);
    input[q("site")] = site() + q("/_emdash/admin/content/posts");
    input[q("defaultStatus")] = q("  draft ");
    const ConnectResult result = connect(input);
    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, q("emdash:127.0.0.1"));
    EXPECT_EQ(a.platformId, q("emdash"));
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    EXPECT_EQ(a.displayName, q("Notes & Sketches"));
    EXPECT_EQ(a.handle, q("127.0.0.1"));
    EXPECT_EQ(a.profileUrl, site());
    EXPECT_EQ(a.createdAt, time.clock()());
    EXPECT_EQ(a.config.dump(),
        Json({ { "site", toStd(site()) }, { "siteTitle", "Notes & Sketches" }, { "version", "1.8.0" },
                 { "defaultStatus", "draft" } })
            .dump());
    EXPECT_EQ(result.secrets,
        (SecretMap { { q("access_token"), emdashToken }, { q("token_type"), q("personal-access-token") } }));
    // The health check goes without the token; the token is proved on the posts, once.
    EXPECT_TRUE(fake.requestsTo("health", "GET").first().header("authorization").isEmpty());
    EXPECT_EQ(fake.count("content/posts", "GET"), 1);
    EXPECT_EQ(statuses.filter(q("Contacting")), QStringList { q("Contacting 127.0.0.1") });
    EXPECT_TRUE(statuses.contains(q("Checking the API token")));
    EXPECT_EQ(fake.count("content/posts"), 0) << "nothing is posted while connecting";
}

TEST_F(EmDashConnectTest, TheDisplayNameComesFromThePageElseTheHost)
{
    struct Row {
        std::optional<QByteArray> name;
        bool titleOnly;
        const char* expected;
    };
    const Row rows[] = {
        { QByteArrayLiteral("Notes &amp; Sketches"), false, "Notes & Sketches" },
        { QByteArrayLiteral("Plain &quot;title&quot;"), true, "Plain \"title\"" },
        { std::nullopt, false, "127.0.0.1" },
    };
    for (const Row& row : rows) {
        fake.siteName = row.name;
        fake.titleOnly = row.titleOnly;
        ConnectInput input = form();
        input[q("defaultStatus")] = q("scheduled");
        const ConnectResult result = connect(input);
        EXPECT_EQ(result.account.displayName, q(row.expected));
        EXPECT_FALSE(result.account.config.contains("defaultStatus"));
    }
    // A home page that fails is no reason to refuse the site.
    fake.homePageFails = true;
    ConnectedAccount a = connect(form()).account;
    EXPECT_FALSE(a.displayName.isEmpty());
}

TEST_F(EmDashConnectTest, AHealthAnswerWithoutAVersionStoresNone)
{
    fake.on("GET", "health", { FakeEmDash::json(200, R"({"data":{"status":"ok","product":"emdash"}})") });
    const ConnectResult result = connect(form());
    EXPECT_FALSE(result.account.config.contains("version"));
}

TEST_F(EmDashConnectTest, BadInputGetsAClearErrorAtItsField)
{
    const QString host = q("127.0.0.1");
    struct Row {
        const char* what;
        std::function<void()> arrange;
        ConnectInput input;
        QString message;
        std::optional<QString> field;
    };
    const auto errorBody = [](const char* code, const char* message) -> QByteArray {
        return QByteArray(R"({"error":{"code":")") + code + R"(","message":")" + message + R"("}})";
    };
    const QList<Row> rows = {
        { "HTML 200 at the API path", [&] { fake.on("GET", "health", { html(200) }); }, form(),
            q("%1 does not look like an EmDash site.").arg(host), q("site") },
        { "a 404 without an error object", [&] { fake.on("GET", "health", { html(404) }); }, form(),
            q("%1 does not run EmDash (no /_emdash/api). Check the address.").arg(host), q("site") },
        { "another product",
            [&] { fake.on("GET", "health", { FakeEmDash::json(200, R"({"data":{"product":"wordpress"}})") }); }, form(),
            q("%1 does not look like an EmDash site.").arg(host), q("site") },
        { "a server error", [&] { fake.on("GET", "health", { FakeEmDash::json(503, "{}") }); }, form(),
            q("%1 answered HTTP 503. Check the address and try again.").arg(host), q("site") },
        { "a token of the wrong shape", [] {}, form(q("ghp_0123456789abcdefghijklmnop")),
            q("That is not an EmDash API token. It starts with ec_pat_ and is shown once, when you make it in Settings "
              "> API Tokens."),
            q("token") },
        { "an expired token", [] {}, form(expiredToken),
            q("EmDash did not accept this token. Copy it again, or make a new one if it was revoked or has run out."),
            q("token") },
        { "a token without the scope",
            [&] {
                fake.on("GET", "content/posts",
                    { FakeEmDash::json(403, errorBody("INSUFFICIENT_SCOPE", "Requires content:read")) });
            },
            form(), q("This token cannot read posts. Make a token with Content Read, Content Write and Media Write."),
            q("token") },
        { "a missing posts collection", [&] { fake.postsCollection = false; }, form(),
            q("%1 has no Posts collection. PELMORA posts to the Posts of EmDash's blog template.").arg(host),
            q("site") },
        { "a role that may not",
            [&] { fake.on("GET", "content/posts", { FakeEmDash::json(403, errorBody("FORBIDDEN", "Not allowed")) }); },
            form(), q("%1 answered HTTP 403 while checking the token (Not allowed).").arg(host), std::nullopt },
        { "a site that limits",
            [&] {
                fake.on("GET", "content/posts", { Behaviour::reply(429, "", { { "Retry-After", "1" } }) });
            },
            form(), q("%1 answered HTTP 429 while checking the token.").arg(host), std::nullopt },
        { "plain http to another host", [] {},
            { { q("site"), q("http://blog.example.org") }, { q("token"), emdashToken } },
            q("PELMORA only connects to blogs over https:// because your password is sent with every request. Use the "
              "https:// address of your EmDash site address."),
            q("site") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fake.postsCollection = true;
        fake.on("GET", "health", {});
        fake.on("GET", "content/posts", {});
        row.arrange();
        const int posts = static_cast<int>(fake.posts().size());
        const ConnectException e = refusal(row.input);
        EXPECT_EQ(e.message(), row.message);
        EXPECT_EQ(e.field(), row.field);
        EXPECT_EQ(fake.posts().size(), posts);
    }
}

TEST_F(EmDashConnectTest, AHandOffNeedsOnlyTheAddressAndNoTraffic)
{
    const ConnectResult result
        = connect({ { q("site"), q("https://Blog.Example.org/news/_emdash/admin") } }, PlatformTier::handoff);
    EXPECT_EQ(result.account.id, q("emdash-handoff:blog.example.org/news"));
    EXPECT_EQ(result.account.displayName, q("blog.example.org (hand-off)"));
    EXPECT_EQ(result.account.profileUrl, q("https://blog.example.org/news"));
    EXPECT_TRUE(result.secrets.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    const ConnectException e = refusal({ { q("site"), q(" ") } }, PlatformTier::handoff);
    EXPECT_EQ(e.message(), q("Enter your EmDash site address."));
    EXPECT_EQ(e.field(), q("site"));
}

TEST_F(EmDashConnectTest, TheFormsAndTheDescriptorSayWhatEmDashTakes)
{
    const QList<ConnectSpec> forms = adapter->connectSpecs();
    ASSERT_EQ(forms.size(), 2);
    EXPECT_EQ(forms[0].tier, PlatformTier::openApi);
    EXPECT_EQ(forms[1].tier, PlatformTier::handoff);
    QStringList keys;
    for (const ConnectField& f : forms[0].fields)
        keys << f.key;
    EXPECT_EQ(keys, (QStringList { q("site"), q("token"), q("defaultStatus") }));
    EXPECT_TRUE(forms[0].fields[1].secret);
    EXPECT_TRUE(forms[0].intro->contains(q("`ec_pat_`")));
    const PlatformDescriptor d = adapter->descriptor();
    EXPECT_EQ(d.articleFormat, ArticleFormat::portableText);
    EXPECT_EQ(d.media.maxImages, 20);
    EXPECT_EQ(d.media.maxVideos, 4);
    EXPECT_EQ(d.media.imageMaxBytes, 52'428'800);
    EXPECT_EQ(d.media.maxAudios, 0);
    QStringList options;
    for (const PostOption& o : d.options)
        options << o.key;
    EXPECT_EQ(options, (QStringList { q("status"), q("excerpt"), q("slug"), q("featuredImage") }));
}

} // namespace
} // namespace pelmora::testing
