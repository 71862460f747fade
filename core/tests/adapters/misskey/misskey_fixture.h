#pragma once

// A fake Misskey-API server on 127.0.0.1 answering from the recorded answers in tests/fixtures/misskey, and a
// fixture that runs the adapter against it on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/misskey/misskey_adapter.h"

#include "../adapter_fixture.h"
#include "multipart_parts.h"

#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {

/// Answers each request by its method and path: the scripted answers in turn (the last one repeats). An
/// unscripted API call gets Misskey's "No such endpoint" (404). The MiAuth page, once `approveMiAuth` is
/// called, sends the browser to the callback with the session in its query, as the server does after Allow.
class FakeMisskeyServer : public FakeNetwork<FakeMisskeyServer> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_MISSKEY_FIXTURES, jsonUtf8, "", pathThenMethod };

    explicit FakeMisskeyServer(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handler([this](const ReceivedRequest& r) { return decide(r); });
    }

    /// The MiAuth page redirects to its callback; `session` replaces the session named there when given.
    void approveMiAuth(std::optional<QString> session = std::nullopt)
    {
        m_miauth = true;
        m_miauthSession = std::move(session);
    }

    Behaviour note(const QByteArray& id) const
    {
        return fixture(QStringLiteral("note_created.json"), 200, { { "id", id } });
    }
    Behaviour driveFile(const QByteArray& id) const
    {
        return fixture(QStringLiteral("drive_file.json"), 200, { { "id", id } });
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
        ConnectedAccount a = accountOf(QStringLiteral("misskey:9x8y7z6w5v@127.0.0.1"), QStringLiteral("misskey"),
            PlatformTier::openApi, QStringLiteral("Aiko (127.0.0.1)"));
        a.config = { { "instance", toStd(fake.base()) }, { "host", "127.0.0.1" }, { "authMethod", "token" } };
        overlayConfig(a.config, extra);
        return a;
    }
    SecretMap secrets() const
    {
        return { { QStringLiteral("access_token"), QStringLiteral("tok-1") },
            { QStringLiteral("token_type"), QStringLiteral("Misskey") } };
    }

    /// Misskey's media are all named "<id>.jpg" and hold 1,000 bytes.
    static MediaAttachment media(const QString& id, const QString& mimeType = QStringLiteral("image/jpeg"),
        std::optional<QString> alt = std::nullopt)
    {
        MediaAttachment m = AdapterTest::media(id, mimeType, 1000, std::move(alt));
        m.fileName = id + QStringLiteral(".jpg");
        return m;
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, const SecretMap& keys)
    {
        return publishThrough(*adapter, v, a, keys, makeContext());
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account(), secrets()); }

    std::shared_ptr<MisskeyAdapter> adapter = std::make_shared<MisskeyAdapter>();
    FakeMisskeyServer fake { server };
};

} // namespace pelmora::testing
