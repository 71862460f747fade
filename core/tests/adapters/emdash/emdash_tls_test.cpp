// The adapter against the fake EmDash site run by node over TLS on 127.0.0.1, with a certificate of the test
// authority that only this test's client trusts: a connect, then an article with a heading, a list, a quote,
// a link and two photos, read back from the site as it stored it; every upload parsed by busboy there.

#include "emdash_fixture.h"

#include "model/article_document.h"
#include "test_tls.h"

namespace pelmora::testing {
namespace {

/// The fake site as a process of its own: its address and token, and its answers to commands.
class NodeSite {
public:
    // Starts node with the fake site's script and blocks until its first line of output. The
    // address and token are taken only if that line is an object with "ready" true; otherwise both
    // stay empty, and the test stops at its check of the address.
    explicit NodeSite(const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Node resolves the script's modules through NODE_PATH; the rest of the environment is
        // passed on as it is.
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_node.setProcessEnvironment(env);
        m_node.start(QStringLiteral(PELMORA_NODE), QStringList { QStringLiteral(PELMORA_FAKE_EMDASH) } + arguments);
        const Json ready = line();
        if (ready.is_object() && ready.value("ready", false)) {
            url = str(ready["servers"]["site"]["url"]);
            token = str(ready["servers"]["site"]["token"]);
        }
    }
    // Closing the channel gives the process the end of its input. It then has processHangLimitMs
    // to exit by itself before it is killed.
    ~NodeSite()
    {
        m_node.closeWriteChannel();
        if (!m_node.waitForFinished(processHangLimitMs))
            m_node.kill();
    }
    // Sends one JSON object on a line of its own, such as {"cmd":"posts","server":"site"}, and
    // takes the next line of output as its answer, so commands must go one at a time. An
    // unreadable answer, or one without "result", becomes a null Json of size 0, which the size
    // checks in the test catch.
    Json command(const char* name)
    {
        m_node.write(QByteArray::fromStdString(Json { { "cmd", name }, { "server", "site" } }.dump() + "\n"));
        const Json answer = line();
        return answer.is_object() ? answer.value("result", Json()) : Json();
    }

    QString url;
    QString token;

private:
    // Waits in steps of 100 ms until a whole line is there, the deadline passes or the process
    // ends. In the last two cases the text may be empty or cut short; parsing runs with exceptions
    // off, so the caller gets a discarded value, which is not an object.
    Json line()
    {
        QDeadlineTimer deadline(processHangLimitMs);
        while (!m_node.canReadLine() && !deadline.hasExpired() && m_node.state() != QProcess::NotRunning)
            m_node.waitForReadyRead(100);
        return Json::parse(m_node.readLine().toStdString(), nullptr, false);
    }

    QProcess m_node;
};

class EmDashTlsTest : public EmDashTest { };

TEST_F(EmDashTlsTest, ConnectsAndPublishesAnArticleOverTls)
{
    const TestTls tls = TestTls::make();
    ASSERT_TRUE(tls.failure.empty()) << tls.failure;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Node gets the certificate and key as paths, so both are written as PEM first. Each QFile
    // closes at the end of its round, which flushes it before the process starts. The directory is
    // declared before the site and therefore outlives it.
    for (const auto& [name, pem] :
        { std::pair(q("cert.pem"), tls.certificate.toPem()), std::pair(q("key.pem"), tls.key.toPem()) }) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pem);
    }
    NodeSite site({ q("site"), q("--tls=") + dir.filePath(q("cert.pem")) + u',' + dir.filePath(q("key.pem")) });
    ASSERT_TRUE(site.url.startsWith(q("https://127.0.0.1:"))) << site.url.toStdString();
    TrustingNetworkAccessManager manager(tls.authority);
    HttpClientSetup setup;
    // The requests cross a real TLS connection, while delays and the clock come from the fixture's
    // time.
    setup.transport
        = std::make_shared<ObservedTransport>(std::make_shared<NetworkTransport>(&manager, tls.clientSide()), hooks);
    setup.delay = time.delay();
    setup.clock = time.clock();
    http = std::make_shared<PelmoraHttp>(std::move(setup));

    auto connecting = makeContext();
    // The address carries the admin path and the token a "Bearer " prefix. The post's address
    // expected below begins at the bare site.url, so the path must not end up in it.
    const ConnectResult connected = run(adapter->connect(PlatformTier::openApi,
        { { q("site"), site.url + q("/_emdash/admin") }, { q("token"), q("Bearer ") + site.token } }, *connecting));
    EXPECT_EQ(connected.account.displayName, q("Race & Notes"));

    PostVariant v = titled(q("Over TLS"));
    // The two sizes differ so that the uploads can be told apart later: 3000 bytes for the cover,
    // 4000 for the photo inside the article.
    v.media
        = { media(q("one"), q("image/png"), 3000, q("First")), media(q("two"), q("image/jpeg"), 4000, q("Second")) };
    v.article = ArticleDocument::fromJson(Json::parse(R"({
        "cover": { "mediaId": "one" },
        "blocks": [
            { "id": "h", "type": "heading", "level": 2, "spans": [ { "text": "A heading" } ] },
            { "id": "l", "type": "list", "ordered": false, "items": [ [ { "text": "first" } ], [ { "text": "second" } ] ] },
            { "id": "q", "type": "quote", "spans": [ { "text": "Quoted" } ] },
            { "id": "p", "type": "paragraph", "spans": [ { "text": "a link", "link": "https://example.org/" } ] },
            { "id": "i", "type": "image", "media": { "mediaId": "two", "altText": "Second" } }
        ] })"));
    auto publishing = makeContext();
    const PublishResult r = run(adapter->publish(v, connected.account, connected.secrets, *publishing));
    ASSERT_TRUE(r.success) << r.toString().toStdString();

    // Read back from the site: one post, published, under the title's slug, with the article's words and blocks.
    const Json posts = site.command("posts");
    ASSERT_EQ(posts.size(), 1u) << posts.dump();
    EXPECT_EQ(str(posts[0]["status"]), q("published"));
    EXPECT_EQ(str(posts[0]["slug"]), q("over-tls"));
    EXPECT_EQ(str(posts[0]["id"]), r.remoteId.value_or(QString()));
    EXPECT_EQ(r.remoteUrl, site.url + q("/posts/over-tls"));
    // The stored content is rendered to HTML first, so the checks look at the resulting markup and
    // not at the block structure.
    const Json rendered = emdashJudge(Json { { "do", "render" }, { "bodies", Json::array({ posts[0]["content"] }) } });
    EXPECT_TRUE(rendered[0]["missing"].empty()) << rendered[0]["missing"].dump();
    const QString html = str(rendered[0]["html"]);
    // Each piece is searched for by itself; their order and what stands between them are not
    // checked.
    for (const char* piece : { "<h2>A heading</h2>", "<ul><li>first</li><li>second</li></ul>",
             "<blockquote>Quoted</blockquote>", "<a href=\"https://example.org/\">a link</a>", "alt=\"Second\"" })
        EXPECT_NE(html.indexOf(q(piece)), -1) << piece << "\n" << html.toStdString();
    const Json uploads = site.command("media");
    ASSERT_EQ(uploads.size(), 2u) << uploads.dump();
    // The name ends in .jpg while the type is image/png, so the type sent cannot come from the
    // name's ending.
    EXPECT_EQ(uploads[0]["filename"], "one.jpg");
    EXPECT_EQ(uploads[0]["mimeType"], "image/png");
    EXPECT_EQ(uploads[0]["size"], 3000);
    // Compared as an array of pairs, so the order of the form fields counts and an extra field
    // fails the test.
    EXPECT_EQ(uploads[0]["fields"], Json::parse(R"([["deduplicate","true"],["alt","First"]])"));
    EXPECT_EQ(uploads[1]["size"], 4000);
}

} // namespace
} // namespace pelmora::testing
