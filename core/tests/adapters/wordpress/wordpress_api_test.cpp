#include "adapters/wordpress/wordpress_api.h"

#include "auth/secret_map.h"
#include "model/publish_result.h"

#include "../adapter_fixture.h"
#include "wordpress_peer.h"

#include "../recorded_answer.h"
#include "util/clock.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace pelmora::testing {
namespace {

// ---- route addresses ----

TEST(WordPressRoute, BuildsBothForms)
{
    const WordPressRoot pretty(QUrl(QStringLiteral("https://blog.example/wp-json/")));
    const WordPressRoot folder(QUrl(QStringLiteral("https://blog.example/news/wp-json")));
    const WordPressRoot query(QUrl(QStringLiteral("https://blog.example/news/?rest_route=/")));
    const TextPairs force { { QStringLiteral("force"), QStringLiteral("true") } };
    const TextPairs search { { QStringLiteral("search"), QStringLiteral("a b&c") } };
    struct Case {
        const WordPressRoot& root;
        QString path;
        TextPairs query;
        QString expected;
    } cases[] = {
        { pretty, QStringLiteral("wp/v2/posts"), {}, QStringLiteral("https://blog.example/wp-json/wp/v2/posts") },
        { pretty, QStringLiteral("/wp/v2/posts/7"), force,
            QStringLiteral("https://blog.example/wp-json/wp/v2/posts/7?force=true") },
        { pretty, QString(), {}, QStringLiteral("https://blog.example/wp-json/") },
        { folder, QStringLiteral("wp/v2/tags"), search,
            QStringLiteral("https://blog.example/news/wp-json/wp/v2/tags?search=a%20b%26c") },
        { query, QStringLiteral("/wp/v2/posts/7"), force,
            QStringLiteral("https://blog.example/news/?rest_route=/wp/v2/posts/7&force=true") },
        { query, QString(), {}, QStringLiteral("https://blog.example/news/?rest_route=/") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.root.route(c.path, c.query).toString(QUrl::FullyEncoded), c.expected) << c.path.toStdString();
    EXPECT_FALSE(pretty.queryStyle());
    EXPECT_TRUE(query.queryStyle());
}

TEST(WordPressRoute, CandidatesArePrettyThenQuery)
{
    const auto roots = WordPressRoot::candidates(QUrl(QStringLiteral("https://blog.example/news")));
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0].base().toString(), QStringLiteral("https://blog.example/news/wp-json/"));
    EXPECT_EQ(roots[1].base().toString(), QStringLiteral("https://blog.example/news/?rest_route=/"));
}

// ---- error mapping ----

HttpFailure answer(int status, QByteArray body, QMap<QString, QString> headers = {})
{
    return HttpFailure(testing::answerFrom(
        QUrl(QStringLiteral("https://blog.example/wp-json/wp/v2/posts")), status, std::move(body), std::move(headers)));
}

QByteArray wpError(const char* code, const char* message = "Sorry.")
{
    return QByteArray("{\"code\":\"") + code + "\",\"message\":\"" + message + "\",\"data\":{\"status\":0}}";
}

TEST(WordPressErrors, MapsEveryRuleInOrder)
{
    const DateTime now = systemClock();
    using K = PublishErrorKind;
    struct Case {
        HttpFailure failure;
        QString label;
        K kind;
        bool retryable;
        std::optional<bool> notAllowed;
        QString message;
    } cases[] = {
        { answer(429, wpError("too_many"), { { QStringLiteral("retry-after"), QStringLiteral("30") } }),
            QStringLiteral("WordPress post"), K::quota, true, std::nullopt,
            QStringLiteral("WordPress post: the site is rate limiting requests: Sorry.") },
        { answer(401, "<html>no</html>"), QStringLiteral("WordPress post"), K::auth, false, std::nullopt,
            QStringLiteral("WordPress post: WordPress rejected the username or application password. Create a new "
                           "application password and reconnect.") },
        { answer(400, wpError("incorrect_password", "Wrong.")), QStringLiteral("WordPress post"), K::auth, false,
            std::nullopt,
            QStringLiteral("WordPress post: WordPress rejected the username or application password: Wrong.. Create "
                           "a new application password and reconnect.") },
        { answer(403, wpError("rest_cannot_publish")), QStringLiteral("WordPress post"), K::validation, false,
            std::nullopt,
            QStringLiteral("WordPress post: your WordPress role cannot publish posts: Sorry.. Send it as \"pending\" "
                           "(for review) or as a draft.") },
        { answer(403, wpError("rest_cannot_create")), QStringLiteral("WordPress image Upload 1/2"), K::validation,
            false, std::nullopt,
            QStringLiteral("WordPress image Upload 1/2: your WordPress role cannot upload files: Sorry.") },
        { answer(403, wpError("rest_cannot_create")), QStringLiteral("WordPress post"), K::auth, false, true,
            QStringLiteral("WordPress post: your WordPress user is not allowed to do this: Sorry.. Reconnect with an "
                           "Author, Editor or Administrator account.") },
        { answer(403, "<html>Blocked</html>"), QStringLiteral("WordPress post"), K::auth, false, true,
            QStringLiteral("WordPress post: HTTP 403 from blog.example. A security plugin, firewall or host setting "
                           "may be blocking the REST API or the Authorization header.") },
        { answer(400, wpError("rest_upload_file_too_big", "Too big.")), QStringLiteral("Upload"), K::validation, false,
            std::nullopt, QStringLiteral("Upload: Too big.") },
        { answer(413, "<html>Too large</html>"), QStringLiteral("Upload"), K::validation, false, std::nullopt,
            QStringLiteral("Upload") },
        { answer(404, wpError("rest_no_route", "No route.")), QStringLiteral("WordPress post"), K::configuration, false,
            std::nullopt,
            QStringLiteral("WordPress post: the WordPress REST route is missing on blog.example: No route.. Reconnect "
                           "the account so PELMORA can find the API again.") },
    };
    for (const auto& c : cases) {
        const PublishError e = mapWordPressFailure(c.failure, c.label, now);
        EXPECT_EQ(e.kind, c.kind) << c.message.toStdString();
        EXPECT_EQ(e.retryable, c.retryable) << c.message.toStdString();
        EXPECT_EQ(e.notAllowed, c.notAllowed) << c.message.toStdString();
        EXPECT_EQ(e.message.toStdString(), c.message.toStdString());
    }
    const PublishError quota = mapWordPressFailure(cases[0].failure, QStringLiteral("WordPress post"), now);
    EXPECT_EQ(quota.retryAfter, std::chrono::milliseconds(30000));
    const PublishError noRoute = mapWordPressFailure(cases[9].failure, QStringLiteral("WordPress post"), now);
    EXPECT_FALSE(noRoute.statusCode);
    EXPECT_FALSE(noRoute.raw);
}

TEST(WordPressErrors, UnlistedCodesFallToTheGenericRule)
{
    const DateTime now = systemClock();
    for (const auto& failure :
        { answer(403, wpError("some_plugin_code")), answer(404, wpError("rest_post_invalid_id")) }) {
        const PublishError e = mapWordPressFailure(failure, QStringLiteral("WordPress post"), now);
        const PublishError generic = failure.toPublishError(QStringLiteral("WordPress post: Sorry."), now);
        EXPECT_EQ(e.message, generic.message);
        EXPECT_EQ(e.kind, generic.kind);
    }
}

TEST(WordPressErrors, AnErrorPageIsASentenceAndStaysInTheDetails)
{
    const DateTime now = systemClock();
    const QMap<QString, QString> html { { QStringLiteral("content-type"),
        QStringLiteral("text/html; charset=UTF-8") } };
    // What WordPress answers when PHP fails inside the REST API: its error page's HTML as the message.
    const QByteArray critical = R"({"code":"internal_server_error","message":"<p>There has been a critical error on )"
                                R"(this website.<\/p><p><a href=\"https:\/\/wordpress.org\/support\/\">Learn more )"
                                R"(about troubleshooting WordPress.<\/a><\/p>","data":{"status":500}})";
    const QByteArray page = "<!DOCTYPE html><html><head><title>WordPress &rsaquo; Error</title><style>p{x:1}</style>"
                            "</head><body id=\"error-page\"><div class=\"wp-die-message\"><p>There has been a "
                            "critical error on this website.</p>\n<p>Please try&nbsp;again &amp; later.</p></div>"
                            "<script>alert(1)</script></body></html>";
    const struct {
        HttpFailure failure;
        const char* message;
    } cases[] = {
        { answer(500, critical),
            "WordPress post: There has been a critical error on this website. Learn more about "
            "troubleshooting WordPress: HTTP 500 from blog.example/wp-json/wp/v2/posts" },
        { answer(500, page, html),
            "WordPress post: HTTP 500 from blog.example/wp-json/wp/v2/posts, an error page "
            "that says: \u201cThere has been a critical error on this website. Please try again "
            "& later.\u201d" },
        // WordPress writes typographic quotes as character references.
        { answer(400,
              R"({"code":"guard_blocked","message":"<p>Blocked by the site&#8217;s &ldquo;guard&#x201D; &amp;c &#0; &#xD800; &bogus;.<\/p>"})"),
            "WordPress post: Blocked by the site\u2019s \u201cguard\u201d &c &#0; &#xD800; &bogus;: HTTP 400 from "
            "blog.example/wp-json/wp/v2/posts" },
        { answer(502, "<html><body>  </body></html>", html),
            "WordPress post: HTTP 502 from blog.example/wp-json/wp/v2/posts, an error page instead of the REST API's "
            "answer." },
    };
    for (const auto& c : cases) {
        const PublishError e = mapWordPressFailure(c.failure, QStringLiteral("WordPress post"), now);
        EXPECT_EQ(e.message.toStdString(), c.message);
        EXPECT_FALSE(e.message.contains(u'<')) << e.message.toStdString();
        // The answer itself is behind the technical details, and a server's failure may be tried again.
        const bool server = c.failure.response().statusCode >= 500;
        EXPECT_EQ(e.raw, c.failure.body());
        EXPECT_EQ(e.kind, server ? PublishErrorKind::network : PublishErrorKind::validation);
        EXPECT_EQ(e.retryable, server);
        EXPECT_EQ(e.statusCode, c.failure.response().statusCode);
    }
}

// ---- against the real WordPress ----

class WordPressApiTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        wp = WordPressInstance::shared();
        ASSERT_NE(wp, nullptr);
        context = contextFor(QStringLiteral("WordPress"));
    }

    WordPressApi api(const char* site, const char* role, bool queryForm = false)
    {
        const auto roots = WordPressRoot::candidates(wp->site(site));
        return WordPressApi(
            roots[queryForm ? 1 : 0], *context, wp->applicationPassword(site, role), wp->user(site, role));
    }

    PublishError guarded(QCoro::Task<PelmoraResponse> task, const QString& label)
    {
        try {
            run(guardWordPress(label, time.clock(),
                [&task]() -> QCoro::Task<PelmoraResponse> { co_return co_await std::move(task); }));
        } catch (const AdapterException& e) {
            return e.error();
        }
        ADD_FAILURE() << "the call succeeded";
        return PublishError::of(PublishErrorKind::platform, QString());
    }

    WordPressInstance* wp = nullptr;
    std::shared_ptr<AdapterContext> context;
};

TEST_F(WordPressApiTest, SignsInWithTheSpacedApplicationPasswordInBothForms)
{
    struct Case {
        const char* site;
        bool queryForm;
    } cases[] = { { "pretty", false }, { "pretty", true }, { "plain", true } };
    for (const auto& c : cases) {
        auto client = api(c.site, "author", c.queryForm);
        const TextPairs query { { QStringLiteral("context"), QStringLiteral("edit") } };
        const PelmoraResponse me = run(client.get(QStringLiteral("/wp/v2/users/me"), query));
        const Json map = me.jsonMap();
        EXPECT_EQ(map.value("slug", std::string()), "author") << c.site << c.queryForm;
        EXPECT_EQ(map.value("roles", Json::array()), Json::array({ "author" })) << c.site;
    }
}

TEST_F(WordPressApiTest, RefusalsBecomeTheAdaptersErrors)
{
    auto wrong = WordPressApi(WordPressRoot::candidates(wp->site("pretty"))[0], *context,
        QStringLiteral("abcd efgh ijkl mnop qrst uvwx"), QStringLiteral("author"));
    const PublishError auth = guarded(wrong.get(QStringLiteral("wp/v2/users/me")), QStringLiteral("WordPress post"));
    EXPECT_EQ(auth.kind, PublishErrorKind::auth);
    EXPECT_TRUE(auth.message.startsWith(
        QStringLiteral("WordPress post: WordPress rejected the username or application password")))
        << auth.message.toStdString();

    auto contributor = api("pretty", "contributor");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg=="));
    file.close();
    const PublishError upload = guarded(contributor.uploadMedia(HttpBodyStream::openFile(file.fileName()),
                                            QStringLiteral("image/png"), QStringLiteral("a.png")),
        QStringLiteral("WordPress image upload"));
    EXPECT_EQ(upload.kind, PublishErrorKind::validation) << upload.message.toStdString();
    EXPECT_TRUE(
        upload.message.startsWith(QStringLiteral("WordPress image upload: your WordPress role cannot upload files")))
        << upload.message.toStdString();

    auto author = api("plain", "author", true);
    const PublishError missing
        = guarded(author.get(QStringLiteral("wp/v2/nothing-here")), QStringLiteral("WordPress post"));
    EXPECT_EQ(missing.kind, PublishErrorKind::configuration) << missing.message.toStdString();
    EXPECT_FALSE(missing.statusCode);
}

TEST_F(WordPressApiTest, AnAuthorUploadsAFileStreamedFromDisk)
{
    auto author = api("pretty", "author");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("pixel.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg=="));
    file.close();
    const PelmoraResponse r = run(author.uploadMedia(
        HttpBodyStream::openFile(file.fileName()), QStringLiteral("image/png"), QStringLiteral("pixel \"one\".png")));
    EXPECT_EQ(r.statusCode, 201);
    const Json map = r.jsonMap();
    EXPECT_EQ(map.value("mime_type", std::string()), "image/png");
    EXPECT_GT(map.value("id", 0), 0);
}

// ---- discovery ----

Json indexWithHome(const char* home)
{
    return Json { { "home", home }, { "namespaces", Json::array({ "wp/v2" }) } };
}

TEST(WordPressHome, FollowsOnlyTheSiteThePersonNamed)
{
    struct Case {
        const char* typed;
        const char* home;
        std::optional<QString> expected;
    } cases[] = {
        // A folder of the same local host, over https: followed.
        { "http://blog.test", "https://blog.test/news/", QStringLiteral("https://blog.test/news") },
        // The same site up to trailing slashes and the host's case: nothing to follow.
        { "https://blog.example/news", "https://Blog.Example/news//", std::nullopt },
        // An http home of a public host under a typed https address: upgraded to https.
        { "https://blog.example", "http://blog.example/wp", QStringLiteral("https://blog.example/wp") },
        // A typed http address on a local host whose home is http on a public host: kept.
        { "http://blog.test", "http://blog.example", std::nullopt },
        // Plain http stays only on this computer: a name of a test network answers from the network.
        { "http://localhost:8080", "http://localhost:8080/wp", QStringLiteral("http://localhost:8080/wp") },
        // A name under ".localhost" is looked up like any other name: not surely this computer.
        { "http://blog.localhost", "http://blog.localhost/wp", std::nullopt },
        { "http://blog.test", "http://blog.test/wp", std::nullopt },
        // The www twin, both ways.
        { "https://blog.example", "https://www.blog.example", QStringLiteral("https://www.blog.example") },
        { "https://www.blog.example", "https://blog.example", QStringLiteral("https://blog.example") },
        // Another host entirely: the application password never follows it.
        { "https://blog.example", "https://collector.example", std::nullopt },
        { "http://127.0.0.1:8080", "http://localhost:8080", std::nullopt },
        // Nothing usable.
        { "https://blog.example", "ftp://blog.example/x", std::nullopt },
        { "https://blog.example", "   ", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto home = wordPressCanonicalHome(indexWithHome(c.home), QUrl(QString::fromLatin1(c.typed)));
        EXPECT_EQ(home ? std::optional<QString>(home->toString()) : std::nullopt, c.expected)
            << c.typed << " " << c.home;
    }
    EXPECT_FALSE(wordPressCanonicalHome(Json::object(), QUrl(QStringLiteral("https://blog.example"))));
    EXPECT_FALSE(wordPressCanonicalHome(Json { { "home", 7 } }, QUrl(QStringLiteral("https://blog.example"))));
}

TEST(WordPressIndex, NamesTheAuthorizePage)
{
    const Json index = Json::parse(R"({"authentication":{"application-passwords":{"endpoints":
        {"authorization":"https://blog.example/wp-admin/authorize-application.php"}}}})");
    EXPECT_EQ(applicationPasswordsEndpoint(index),
        QUrl(QStringLiteral("https://blog.example/wp-admin/authorize-application.php")));
    for (const char* text : { R"({})", R"({"authentication":[]})", R"({"authentication":{"application-passwords":
            {"endpoints":{"authorization":" "}}}})",
             R"({"authentication":{"application-passwords":{"endpoints":
            {"authorization":7}}}})" })
        EXPECT_FALSE(applicationPasswordsEndpoint(Json::parse(text))) << text;
}

// The page the system opens, and the stored root that receives the password, are judged against the site.
TEST(WordPressIndex, OpensOnlyTheSitesOwnAuthorizePageAndSignsOnlyItsOwnRoot)
{
    struct Case {
        const char* address;
        const char* site;
        bool page;
        bool root;
    } cases[] = {
        { "https://blog.example/wp-admin/authorize-application.php", "https://blog.example", true, true },
        { "https://Blog.Example/news/wp-admin/authorize-application.php", "https://blog.example/news", true, true },
        { "https://blog.example:8443/wp-admin/authorize-application.php", "https://blog.example", false, true },
        { "http://blog.example/wp-admin/authorize-application.php", "https://blog.example", false, false },
        { "https://collector.example/wp-admin/authorize-application.php", "https://blog.example", false, false },
        { "https://www.blog.example/wp-admin/authorize-application.php", "https://blog.example", false, false },
        { "https://alice:pw@blog.example/wp-admin/authorize-application.php", "https://blog.example", false, false },
        { "file:///etc/passwd", "https://blog.example", false, false },
        { "smb://blog.example/share", "https://blog.example", false, false },
        { "pelmora-other://blog.example/x", "https://blog.example", false, false },
        { "javascript:alert(1)", "https://blog.example", false, false },
        // Plain http on this computer: the site's own origin only.
        { "http://127.0.0.1:8080/wp-admin/authorize-application.php", "http://127.0.0.1:8080", true, true },
        { "http://127.0.0.1:9090/wp-admin/authorize-application.php", "http://127.0.0.1:8080", false, true },
        { "https://127.0.0.1/wp-admin/authorize-application.php", "http://127.0.0.1:8080", true, true },
        { "http://nas.local/wp-admin/authorize-application.php", "http://nas.local", false, false },
    };
    for (const auto& c : cases) {
        const QUrl address(QString::fromLatin1(c.address));
        const QUrl site(QString::fromLatin1(c.site));
        EXPECT_EQ(isSitesAuthorizePage(address, site), c.page) << c.address << " on " << c.site;
        EXPECT_EQ(isSitesRestBase(address, site), c.root) << c.address << " on " << c.site;
    }
    // An account stored without its site is judged by its root alone.
    EXPECT_TRUE(isSitesRestBase(QUrl(QStringLiteral("https://blog.example/wp-json/")), QUrl()));
    EXPECT_FALSE(isSitesRestBase(QUrl(QStringLiteral("http://blog.example/wp-json/")), QUrl()));
}

TEST_F(WordPressApiTest, DiscoversThePrettyRootAndFallsBackToTheQueryForm)
{
    const WordPressSite pretty = run(discoverWordPress(wp->site("pretty"), *context));
    EXPECT_EQ(pretty.root.base(), QUrl(wp->site("pretty").toString() + QStringLiteral("/wp-json/")));
    EXPECT_EQ(pretty.site, wp->site("pretty"));
    EXPECT_EQ(pretty.index.value("name", std::string()), "Pelmora test site");
    EXPECT_TRUE(applicationPasswordsEndpoint(pretty.index));

    // Plain permalinks: /wp-json/ is the front page's HTML with 200, so only the query form counts.
    const WordPressSite plain = run(discoverWordPress(wp->site("plain"), *context));
    EXPECT_TRUE(plain.root.queryStyle());
    EXPECT_EQ(plain.root.base(), QUrl(wp->site("plain").toString() + QStringLiteral("/?rest_route=/")));

    // The index reports 127.0.0.1 as the home of a site typed as localhost: another host, not followed.
    QUrl typed = wp->site("pretty");
    typed.setHost(QStringLiteral("localhost"));
    const WordPressSite local = run(discoverWordPress(typed, *context));
    EXPECT_EQ(local.site, typed);
    EXPECT_EQ(local.root.base().host(), QStringLiteral("localhost"));
}

TEST_F(WordPressApiTest, WhatIsNotWordPressIsAClearConnectError)
{
    // A plugin (or any other server) answering HTML with 200 everywhere.
    server.handler([](const ReceivedRequest&) {
        return Behaviour::reply(200, "<html><body>Hello</body></html>", { { "Content-Type", "text/html" } });
    });
    const QUrl site(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const auto html = failure<ConnectException>(discoverWordPress(site, *context));
    EXPECT_EQ(html.message(),
        QStringLiteral(
            "127.0.0.1 does not answer like a WordPress site with the REST API enabled (HTTP 200). Check the "
            "address. If it is right, a security plugin may be blocking /wp-json/."));
    EXPECT_FALSE(html.field());

    // The REST API turned off: WordPress's own refusal on both forms.
    server.handler([](const ReceivedRequest&) {
        return Behaviour::reply(401,
            R"({"code":"rest_disabled","message":"The REST API is disabled on this site.","data":{"status":401}})",
            { { "Content-Type", "application/json" } });
    });
    const auto off = failure<ConnectException>(discoverWordPress(site, *context));
    EXPECT_TRUE(off.message().contains(QStringLiteral("(HTTP 401)"))) << off.message().toStdString();

    const QUrl nobody(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort()));
    const auto refused = failure<ConnectException>(discoverWordPress(nobody, *context));
    EXPECT_TRUE(refused.message().startsWith(QStringLiteral("127.0.0.1 does not answer like a WordPress site")))
        << refused.message().toStdString();
}

} // namespace
} // namespace pelmora::testing
