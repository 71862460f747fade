#pragma once

// A fake Graph API on 127.0.0.1 answering from the fixtures in tests/fixtures/facebook (each named after the
// page of the Graph API documentation it follows), and a fixture that runs the Facebook adapter against it
// on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/facebook/facebook_adapter.h"
#include "util/form_encoding.h"

#include "../adapter_fixture.h"
#include "http_fixture.h"
#include "multipart_parts.h"
#include "scripted_routes.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <map>

namespace pelmora::testing {

/// Answers each request by its method and path under "/v25.0": the scripted answers in turn (the last one
/// repeats). An unscripted call gets Graph's answer for an unknown path.
class FakeGraphServer : public ScriptedRoutes {
public:
    explicit FakeGraphServer(LoopbackServer& server)
        : ScriptedRoutes(server)
    {
        m_server.handler([this](const ReceivedRequest& r) {
            if (auto answer = scripted(r))
                return *answer;
            return json(400,
                R"({"error":{"message":"Unknown path components","type":"OAuthException","code":2500,"fbtrace_id":"A1"}})");
        });
    }

    /// `path` below the version, such as "me/accounts".
    void on(const QByteArray& path, QList<Behaviour> answers, const QByteArray& method = "POST")
    {
        script(method, "/v25.0/" + path, std::move(answers));
    }

    Behaviour fixture(const QString& name, int status = 200, std::map<QByteArray, QByteArray> values = {},
        QList<std::pair<QByteArray, QByteArray>> headers = {}) const
    {
        QByteArray body = readFixture(QStringLiteral(PELMORA_FACEBOOK_FIXTURES), name + QStringLiteral(".json"));
        for (const auto& [key, value] : values)
            body.replace(QByteArray("{{" + key + "}}"), value);
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=UTF-8"));
        return Behaviour::reply(status, body, headers);
    }
    /// A Graph error object.
    Behaviour error(int status, const QByteArray& code, const QByteArray& subcode = {},
        const QByteArray& message = "An error occurred", QList<std::pair<QByteArray, QByteArray>> headers = {}) const
    {
        if (subcode.isEmpty())
            return fixture(QStringLiteral("graph-api_guides_error-handling_no-subcode"), status,
                { { "code", code }, { "message", message } }, std::move(headers));
        return fixture(QStringLiteral("graph-api_guides_error-handling"), status,
            { { "code", code }, { "subcode", subcode }, { "message", message } }, std::move(headers));
    }
    static Behaviour json(int status, const QByteArray& body)
    {
        return Behaviour::reply(status, body, { { "Content-Type", "application/json; charset=UTF-8" } });
    }

    QList<ReceivedRequest> requestsTo(const QByteArray& path, const QByteArray& method = "POST") const
    {
        return requestsMatching(method, "/v25.0/" + path);
    }
    int count(const QByteArray& path, const QByteArray& method = "POST") const
    {
        return static_cast<int>(requestsTo(path, method).size());
    }
    /// The fields of a form or multipart request, and the query of any request, in order.
    static QMap<QString, QString> fieldsOf(const ReceivedRequest& r)
    {
        QMap<QString, QString> out;
        const qsizetype q = r.target.indexOf('?');
        if (q >= 0)
            for (const auto& [k, v] : decodeForm(QString::fromUtf8(r.target.mid(q + 1))))
                out.insert(k, v);
        if (r.header("content-type").startsWith("multipart/"))
            for (const FormPart& part : multipartOf(r)) {
                if (part.fileName.isEmpty())
                    out.insert(part.name, QString::fromUtf8(part.content));
            }
        else if (r.header("content-type").startsWith("application/x-www-form-urlencoded"))
            for (const auto& [k, v] : decodeForm(QString::fromUtf8(r.body)))
                out.insert(k, v);
        return out;
    }
};

/// The adapter against the fake Graph API, on virtual time.
class FacebookTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        FacebookHosts hosts;
        hosts.graph = QUrl(fake.base());
        hosts.web = QUrl(QStringLiteral("http://127.0.0.1:1"));
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
    }

    std::shared_ptr<AdapterContext> makeContext(std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return contextFor(QStringLiteral("Facebook"), {}, std::move(broker));
    }

    /// A Page connected through the API, as connecting leaves it.
    static ConnectedAccount account(Json extra = Json::object())
    {
        ConnectedAccount a;
        a.id = QStringLiteral("facebook-204000000000001");
        a.platformId = QStringLiteral("facebook");
        a.tier = PlatformTier::byokApi;
        a.displayName = QStringLiteral("Pelmora Test Page");
        a.config = { { "app_id", "1234567890123456" }, { "page_id", "204000000000001" },
            { "page_name", "Pelmora Test Page" } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            a.config[it.key()] = it.value();
        return a;
    }
    static ConnectedAccount handoffAccount()
    {
        ConnectedAccount a;
        a.id = QStringLiteral("facebook-handoff-1");
        a.platformId = QStringLiteral("facebook");
        a.tier = PlatformTier::handoff;
        a.displayName = QStringLiteral("Facebook (hand-off)");
        return a;
    }
    static SecretMap secrets()
    {
        return { { QStringLiteral("access_token"), QStringLiteral("EAAPageToken1") },
            { QStringLiteral("app_secret"), QStringLiteral("app-secret-1") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
    }

    static PostVariant post(const QString& text, std::optional<QString> link = std::nullopt)
    {
        PostVariant v;
        v.postId = QStringLiteral("post-1");
        v.text = text;
        v.link = std::move(link);
        return v;
    }
    static MediaAttachment media(const QString& id, const QString& mimeType = QStringLiteral("image/jpeg"),
        std::int64_t size = 1000, std::optional<QString> alt = std::nullopt)
    {
        MediaAttachment m;
        m.id = id;
        m.path = QStringLiteral("/media/") + id;
        m.fileName = id + (mimeType.startsWith(u"video/") ? QStringLiteral(".mp4") : QStringLiteral(".jpg"));
        m.mimeType = mimeType;
        m.sizeBytes = size;
        m.altText = std::move(alt);
        return m;
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a = account(), const SecretMap& s = secrets())
    {
        auto context = makeContext();
        return run(adapter->publishSettled(v, a, s, *context));
    }

    std::shared_ptr<FacebookAdapter> adapter = std::make_shared<FacebookAdapter>();
    FakeGraphServer fake { server };
};

} // namespace pelmora::testing
