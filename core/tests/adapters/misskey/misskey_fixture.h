#pragma once

// A fake Misskey-API server on 127.0.0.1 answering from the recorded answers in tests/fixtures/misskey, and a
// fixture that runs the adapter against it on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/misskey/misskey_adapter.h"

#include "../adapter_fixture.h"
#include "http_fixture.h"
#include "multipart_parts.h"
#include "scripted_routes.h"

#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {

/// Answers each request by its method and path: the scripted answers in turn (the last one repeats). An
/// unscripted API call gets Misskey's "No such endpoint" (404). The MiAuth page, once `approveMiAuth` is
/// called, sends the browser to the callback with the session in its query, as the server does after Allow.
class FakeMisskeyServer : public ScriptedRoutes {
public:
    explicit FakeMisskeyServer(LoopbackServer& server)
        : ScriptedRoutes(server)
    {
        m_server.handler([this](const ReceivedRequest& r) { return decide(r); });
    }

    void on(const QByteArray& path, QList<Behaviour> answers, const QByteArray& method = "POST")
    {
        script(method, path, std::move(answers));
    }

    /// The MiAuth page redirects to its callback; `session` replaces the session named there when given.
    void approveMiAuth(std::optional<QString> session = std::nullopt)
    {
        m_miauth = true;
        m_miauthSession = std::move(session);
    }

    /// One recorded answer with its status; `values` fill the fixture's {{name}} placeholders.
    Behaviour fixture(const QString& name, int status = 200, std::map<QByteArray, QByteArray> values = {},
        QList<std::pair<QByteArray, QByteArray>> headers = {}) const
    {
        QByteArray body = readFixture(QStringLiteral(PELMORA_MISSKEY_FIXTURES), name);
        for (const auto& [key, value] : values)
            body.replace(QByteArray("{{" + key + "}}"), value);
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
        return Behaviour::reply(status, body, headers);
    }
    Behaviour note(const QByteArray& id) const
    {
        return fixture(QStringLiteral("note_created.json"), 200, { { "id", id } });
    }
    Behaviour driveFile(const QByteArray& id) const
    {
        return fixture(QStringLiteral("drive_file.json"), 200, { { "id", id } });
    }
    static Behaviour json(int status, const QByteArray& body)
    {
        return Behaviour::reply(status, body, { { "Content-Type", "application/json; charset=utf-8" } });
    }

    /// The requests that reached "<method> <path>", in order.
    QList<ReceivedRequest> requestsTo(const QByteArray& path, const QByteArray& method = "POST") const
    {
        return requestsMatching(method, path);
    }
    /// The JSON bodies of the calls to one endpoint, in order.
    QList<Json> bodiesOf(const QByteArray& path) const
    {
        QList<Json> out;
        for (const auto& r : requestsTo(path))
            out.append(Json::parse(r.body.toStdString(), nullptr, false));
        return out;
    }
    int count(const QByteArray& path, const QByteArray& method = "POST") const
    {
        return static_cast<int>(requestsTo(path, method).size());
    }

private:
    Behaviour decide(const ReceivedRequest& r)
    {
        if (m_miauth && r.method == "GET" && pathOf(r).startsWith("/miauth/")) {
            const QUrl page(QString::fromUtf8(r.target));
            const QString session = m_miauthSession.value_or(QString::fromUtf8(pathOf(r).mid(8)));
            QUrl back(QUrlQuery(page).queryItemValue(QStringLiteral("callback"), QUrl::FullyDecoded));
            back.setQuery(QStringLiteral("session=") + session);
            return Behaviour::reply(302, {}, { { "Location", back.toEncoded() } });
        }
        if (auto answer = scripted(r))
            return *answer;
        return fixture(QStringLiteral("error_no_such_endpoint.json"), 404);
    }

    bool m_miauth = false;
    std::optional<QString> m_miauthSession;
};

/// The adapter against the fake server, on virtual time.
class MisskeyTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
    }

    std::shared_ptr<AdapterContext> makeContext(std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return contextFor(QStringLiteral("Misskey"), {}, std::move(broker));
    }

    /// An account of the fake server as a token connect leaves it.
    ConnectedAccount account(Json extra = Json::object()) const
    {
        ConnectedAccount a;
        a.id = QStringLiteral("misskey:9x8y7z6w5v@127.0.0.1");
        a.platformId = QStringLiteral("misskey");
        a.tier = PlatformTier::openApi;
        a.displayName = QStringLiteral("Aiko (127.0.0.1)");
        a.config = { { "instance", toStd(fake.base()) }, { "host", "127.0.0.1" }, { "authMethod", "token" } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            a.config[it.key()] = it.value();
        return a;
    }
    SecretMap secrets() const
    {
        return { { QStringLiteral("access_token"), QStringLiteral("tok-1") },
            { QStringLiteral("token_type"), QStringLiteral("Misskey") } };
    }

    static PostVariant post(const QString& text, QStringList parts = {})
    {
        PostVariant v;
        v.postId = QStringLiteral("post-1");
        v.text = text;
        v.threadParts = std::move(parts);
        return v;
    }
    static MediaAttachment media(const QString& id, const QString& mimeType = QStringLiteral("image/jpeg"),
        std::optional<QString> alt = std::nullopt)
    {
        MediaAttachment m;
        m.id = id;
        m.path = QStringLiteral("/media/") + id;
        m.fileName = id + QStringLiteral(".jpg");
        m.mimeType = mimeType;
        m.sizeBytes = 1000;
        m.altText = std::move(alt);
        return m;
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, const SecretMap& keys)
    {
        auto context = makeContext();
        return run(adapter->publishSettled(v, a, keys, *context));
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account(), secrets()); }

    std::shared_ptr<MisskeyAdapter> adapter = std::make_shared<MisskeyAdapter>();
    FakeMisskeyServer fake { server };
};

} // namespace pelmora::testing
