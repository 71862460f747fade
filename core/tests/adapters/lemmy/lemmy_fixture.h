#pragma once

// A fake Lemmy instance on 127.0.0.1 answering by method and path from the recorded answers in
// tests/fixtures/lemmy, and a fixture that runs the adapter against it on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/lemmy/lemmy_adapter.h"

#include "../adapter_fixture.h"
#include "test_media_host.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {

/// A JSON Web Token with the given payload (the signature is never checked).
inline QString makeJwt(const Json& payload)
{
    const auto part = [](const Json& j) {
        return QString::fromLatin1(QByteArray::fromStdString(j.dump()).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(Json { { "alg", "HS256" }, { "typ", "JWT" } }) + u'.' + part(payload) + QStringLiteral(".c2lnbmF0dXJl");
}

/// Answers each request by "<method> <path>": the scripted answers in turn (the last one repeats), and
/// Lemmy's 404 for anything unscripted (an unknown route has no error code).
class FakeLemmyServer : public FakeNetwork<FakeLemmyServer> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_LEMMY_FIXTURES, "application/json", "", methodThenPath };

    explicit FakeLemmyServer(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handler([this](const ReceivedRequest& r) { return decide(r); });
    }

    /// A recorded answer carrying the login token.
    Behaviour fixture(const QString& name, int status = 200) const
    {
        return FakeNetwork::fixture(name, status, { { "jwt", jwt.toUtf8() } });
    }
    /// Lemmy's refusal: {"error": "<code>"}, with a message beside it when given.
    static Behaviour error(int status, const QByteArray& code, const QByteArray& message = {})
    {
        QByteArray body = "{\"error\":\"" + code + "\"";
        if (!message.isEmpty())
            body += ",\"message\":\"" + message + "\"";
        return json(status, body + "}");
    }

    /// The login token the login answer carries.
    QString jwt = makeJwt(Json { { "sub", 42 }, { "iss", "127.0.0.1" }, { "iat", 1700000000 } });

private:
    Behaviour decide(const ReceivedRequest& r)
    {
        if (auto answer = scripted(r))
            return *answer;
        return Behaviour::reply(404, "404: Not Found", { { "Content-Type", "text/plain" } });
    }
};

/// The adapter against the fake instance, on virtual time, with every log line of the adapter and of
/// the HTTP client kept.
class LemmyTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
    }

    std::shared_ptr<AdapterContext> makeContext()
    {
        return contextFor(QStringLiteral("Lemmy"), {}, nullptr, mediaHost);
    }

    /// A connected account of the fake instance, with a default community when given.
    ConnectedAccount account(
        std::optional<QString> community = std::nullopt, std::optional<std::int64_t> communityId = std::nullopt) const
    {
        ConnectedAccount a = accountOf(QStringLiteral("lemmy:alice@127.0.0.1:%1").arg(server.port()),
            QStringLiteral("lemmy"), PlatformTier::openApi, QStringLiteral("Alice (127.0.0.1)"));
        Json config = Json::object();
        config["instance"] = toStd(fake.base());
        config["host"] = "127.0.0.1";
        config["username"] = "alice";
        config["authMethod"] = "password";
        config["languages"] = Json { { "en", 37 }, { "pt", 125 }, { "pt-br", 126 } };
        if (community)
            config["community"] = toStd(*community);
        if (communityId)
            config["communityId"] = *communityId;
        a.config = config;
        return a;
    }
    SecretMap secrets() const { return { { QStringLiteral("access_token"), fake.jwt } }; }

    static PostVariant post(const QString& title, const QString& text, QStringList parts = {})
    {
        PostVariant v = AdapterTest::post(text, std::move(parts));
        v.title = title;
        return v;
    }
    /// A photo read from "/media/<id>.jpg".
    static MediaAttachment photo(const QString& id, std::optional<QString> alt = std::nullopt)
    {
        MediaAttachment m = media(id, QStringLiteral("image/jpeg"), 1000, std::move(alt));
        m.path += QStringLiteral(".jpg");
        return m;
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a)
    {
        return publishThrough(*adapter, v, a, secrets(), makeContext());
    }
    ConnectResult connect(PlatformTier tier, const ConnectInput& input)
    {
        auto context = makeContext();
        return run(adapter->connect(tier, input, *context));
    }

    /// The JSON body of a request.
    static Json bodyOf(const ReceivedRequest& r) { return Json::parse(r.body.toStdString()); }

    QStringList adapterLines(LogLevel level) const { return logLines(level); }

    std::shared_ptr<LemmyAdapter> adapter = std::make_shared<LemmyAdapter>();
    FakeLemmyServer fake { server };
    MediaHostPtr mediaHost;
};

} // namespace pelmora::testing
