#pragma once

// A fake IndieWeb site on 127.0.0.1 after the Micropub and IndieAuth standards (micropub.spec.indieweb.org,
// indieauth.spec.indieweb.org): a home page advertising its endpoints in its Link header and its HTML, its
// IndieAuth server metadata, a Micropub endpoint that answers "q=config" and "q=source" and creates posts
// (201 with a Location), and a media endpoint. Every Micropub request must carry the site's bearer token, else
// the standard's "unauthorized" error. Recorded answers come from tests/fixtures/micropub, named after
// the standard's sections. And the IndieAuth server of the sign-in tests (oauth2-mock-server with
// IndieAuth's "me", "profile" and "iss", PKCE checked by it), with the fixture that runs the adapter.

#include "adapters/adapter_context.h"
#include "adapters/micropub/micropub_adapter.h"
#include "adapters/micropub/micropub_api.h"
#include "util/form_encoding.h"

#include "../adapter_fixture.h"
#include "multipart_parts.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <vector>

namespace pelmora::testing {

inline const QString siteToken = QStringLiteral("site-token-5b1f");

class FakeSite : public FakeNetwork<FakeSite> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_MICROPUB_FIXTURES, jsonUtf8, "", pathThenMethod };

    FakeSite(LoopbackServer& server, Clock clock)
        : FakeNetwork(server)
        , m_clock(std::move(clock))
    {
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
        linkHeader = QStringLiteral("<%1/micropub>; rel=\"micropub\"").arg(base()).toUtf8();
    }

    /// The home page's Link header (empty: none), its HTML and its content type (empty: none).
    QByteArray linkHeader;
    QByteArray html = "<!doctype html><html><head><title>Site</title></head><body>Hello</body></html>";
    QByteArray contentType = "text/html; charset=utf-8";
    /// Further pages of the site by path (another person's "me" on it), answered with the same Link header.
    std::map<QByteArray, QByteArray> pages;
    /// The IndieAuth metadata document served at /.well-known/oauth-authorization-server (empty: 404).
    QByteArray metadata;
    /// The "q=config" answer.
    Behaviour config = Behaviour::reply(200, {}, {});
    /// The media endpoint's answer; none: 201 with the file's Location.
    std::optional<Behaviour> mediaAnswer;
    /// Whether "q=source" lists the posts (a server without the post list answers 400).
    bool listsPosts = true;

    struct Created {
        QByteArray contentType;
        QByteArray body;
        QString url;
        DateTime at;
    };
    /// Every post the site holds, oldest first.
    const std::vector<Created>& posts() const { return m_posts; }
    /// A post made earlier by someone else.
    void hold(const QString& content, const DateTime& at)
    {
        m_posts.push_back(Created { "application/x-www-form-urlencoded",
            "h=entry&content=" + QUrl::toPercentEncoding(content), base() + QStringLiteral("/posts/older"), at });
        m_contents.push_back(content);
    }
    /// The form pairs of a post that came form-encoded.
    static TextPairs formOf(const Created& post) { return decodeForm(QString::fromUtf8(post.body)); }

    QString micropub() const { return base() + QStringLiteral("/micropub"); }

private:
    Behaviour answer(const ReceivedRequest& r)
    {
        if (auto scriptedAnswer = scripted(r))
            return *scriptedAnswer;
        const QByteArray path = pathOf(r);
        if (r.method == "GET" && (path == "/" || pages.count(path))) {
            QList<std::pair<QByteArray, QByteArray>> headers;
            if (!linkHeader.isEmpty())
                headers.append({ "Link", linkHeader });
            if (!contentType.isEmpty())
                headers.append({ "Content-Type", contentType });
            return Behaviour::reply(200, path == "/" ? html : pages.at(path), headers);
        }
        if (r.method == "GET" && path == "/.well-known/oauth-authorization-server")
            return metadata.isEmpty() ? Behaviour::reply(404, "not found", { { "Content-Type", "text/plain" } })
                                      : json(200, metadata);
        if (path != "/micropub" && path != "/media")
            return Behaviour::reply(404, "<!doctype html><title>404</title>", { { "Content-Type", "text/html" } });
        if (r.header("authorization") != "Bearer " + siteToken.toUtf8())
            return json(401, R"({"error":"unauthorized","error_description":"No valid access token"})");
        if (path == "/media") {
            if (mediaAnswer)
                return *mediaAnswer;
            return Behaviour::reply(
                201, {}, { { "Location", (base() + QStringLiteral("/files/%1.jpg").arg(++m_files)).toUtf8() } });
        }
        const QString q = queryValue(r, QStringLiteral("q"));
        if (r.method == "GET" && q == u"config")
            return config.body.isEmpty() && config.status == 200
                ? fixture(QStringLiteral("micropub-spec_configuration.json"))
                : config;
        if (r.method == "GET" && q == u"source")
            return listsPosts ? listing()
                              : json(400, R"({"error":"invalid_request","error_description":"Unknown query"})");
        if (r.method == "POST") {
            const QString url = base() + QStringLiteral("/posts/%1").arg(m_posts.size() + 1);
            m_posts.push_back(Created { r.header("content-type"), r.body, url, m_clock() });
            m_contents.push_back(contentOf(r));
            return Behaviour::reply(201, {}, { { "Location", url.toUtf8() } });
        }
        return json(400, R"({"error":"invalid_request"})");
    }

    static QString contentOf(const ReceivedRequest& r)
    {
        if (r.header("content-type").startsWith("application/x-www-form-urlencoded")) {
            QString content;
            QString name;
            for (const auto& [key, value] : decodeForm(QString::fromUtf8(r.body))) {
                if (key == u"content")
                    content = value;
                if (key == u"name")
                    name = value;
            }
            return name.isEmpty() ? content : name;
        }
        if (r.header("content-type").startsWith("multipart/form-data"))
            for (const FormPart& part : multipartOf(r))
                if (part.name == u"content")
                    return QString::fromUtf8(part.content);
        const Json entry = Json::parse(r.body.toStdString(), nullptr, false);
        if (entry.is_object() && entry.contains("properties") && entry["properties"].contains("name"))
            return toQString(entry["properties"]["name"][0].get<std::string>());
        return {};
    }

    // The post list of "q=source" (the standard's extension for it), newest first.
    Behaviour listing() const
    {
        Json items = Json::array();
        for (std::size_t i = m_posts.size(); i-- > 0;) {
            const bool titled = m_posts[i].contentType.startsWith("application/json");
            Json properties { { "published", Json::array({ m_posts[i].at.toTimestampUtf8() }) },
                { "url", Json::array({ toStd(m_posts[i].url) }) } };
            properties[titled ? "name" : "content"] = Json::array({ toStd(m_contents[i]) });
            items.push_back(Json { { "type", Json::array({ "h-entry" }) }, { "properties", properties } });
        }
        return json(200, QByteArray::fromStdString(Json { { "items", items } }.dump()));
    }

    Clock m_clock;
    std::vector<Created> m_posts;
    std::vector<QString> m_contents;
    int m_files = 0;
};

/// The IndieAuth server (micropub_indieauth_server.js), started for a test suite.
class IndieAuthServer {
public:
    IndieAuthServer()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(PELMORA_NODE),
            { QStringLiteral(PELMORA_MICROPUB_TEST_DIR "/micropub_indieauth_server.js") });
        m_process.waitForStarted(processHangLimitMs);
        waitUntil(
            [this] {
                readLines();
                return m_port != 0 || m_process.state() != QProcess::Running;
            },
            std::chrono::milliseconds(processHangLimitMs));
    }
    ~IndieAuthServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    const QString& issuer() const { return m_issuer; }
    /// Lays `changes` over the server's script and waits until it has taken them.
    void script(const Json& changes)
    {
        m_process.write(QByteArray::fromStdString(changes.dump()) + '\n');
        const int wanted = ++m_sent;
        EXPECT_TRUE(waitUntil([&] {
            readLines();
            return m_acked >= wanted;
        })) << "the IndieAuth server did not take the script";
    }
    /// The token requests reported so far.
    const std::vector<Json>& tokenRequests()
    {
        readLines();
        return m_tokens;
    }
    /// The revocations, once the server has reported more than `seen`.
    const std::vector<Json>& revocationsAfter(std::size_t seen)
    {
        waitUntil([&] {
            readLines();
            return m_revokes.size() > seen;
        });
        return m_revokes;
    }
    const std::vector<Json>& authorizeRequests()
    {
        readLines();
        return m_authorizes;
    }

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            const Json line = Json::parse(m_process.readLine().toStdString(), nullptr, false);
            if (line.contains("port")) {
                m_port = line["port"].get<int>();
                m_issuer = toQString(line["issuer"].get<std::string>());
            }
            if (line.contains("token"))
                m_tokens.push_back(line["token"]);
            if (line.contains("authorize"))
                m_authorizes.push_back(line["authorize"]);
            if (line.contains("revoke"))
                m_revokes.push_back(line["revoke"]);
            if (line.contains("scripted"))
                m_acked = line["scripted"].get<int>();
        }
    }
    QProcess m_process;
    int m_port = 0;
    QString m_issuer;
    int m_sent = 0;
    int m_acked = 0;
    std::vector<Json> m_tokens;
    std::vector<Json> m_authorizes;
    std::vector<Json> m_revokes;
};

/// The adapter against the fake site, on virtual time.
class MicropubTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
    }

    std::shared_ptr<AdapterContext> makeContext(AdapterContextOptions options = {})
    {
        return contextFor(QStringLiteral("Micropub"), std::move(options));
    }
    ConnectedAccount account(Json extra = Json::object()) const
    {
        ConnectedAccount a;
        a.id = QStringLiteral("micropub:") + fake.base() + u'/';
        a.platformId = QStringLiteral("micropub");
        a.tier = PlatformTier::openApi;
        a.config = Json { { "me", toStd(fake.base() + u'/') }, { "micropubEndpoint", toStd(fake.micropub()) },
            { "authMethod", "token" } };
        overlayConfig(a.config, extra);
        return a;
    }
    ConnectedAccount withMediaEndpoint() const
    {
        return account(Json { { "mediaEndpoint", toStd(fake.base() + QStringLiteral("/media")) } });
    }
    static SecretMap secrets(const QString& token = siteToken)
    {
        return { { QStringLiteral("access_token"), token },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
    }
    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, const SecretMap& s = secrets())
    {
        auto context = makeContext();
        return run(adapter->publish(v, a, s, *context));
    }

    FakeSite fake { server, time.clock() };
    std::shared_ptr<MicropubAdapter> adapter = std::make_shared<MicropubAdapter>();
};

} // namespace pelmora::testing
