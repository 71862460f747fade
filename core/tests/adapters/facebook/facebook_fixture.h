#pragma once

// A fake Graph API on 127.0.0.1 answering from the fixtures in tests/fixtures/facebook (each named after the
// page of the Graph API documentation it follows), and a fixture that runs the Facebook adapter against it
// on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/facebook/facebook_adapter.h"
#include "util/form_encoding.h"

#include "../adapter_fixture.h"
#include "multipart_parts.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <map>

namespace pelmora::testing {

/// Answers each request by its method and path under "/v25.0": the scripted answers in turn (the last one
/// repeats). An unscripted call gets Graph's answer for an unknown path.
class FakeGraphServer : public FakeNetwork<FakeGraphServer> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_FACEBOOK_FIXTURES, jsonUTF8, "/v25.0/", pathThenMethod };

    explicit FakeGraphServer(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse([](const ReceivedRequest&) {
            return json(400,
                R"({"error":{"message":"Unknown path components","type":"OAuthException","code":2500,"fbtrace_id":"A1"}})");
        });
    }

    /// The fixture "<name>.json".
    Behaviour fixture(const QString& name, int status = 200, const Values& values = {}, Headers headers = {}) const
    {
        return FakeNetwork::fixture(name + QStringLiteral(".json"), status, values, std::move(headers));
    }
    /// A Graph error object.
    Behaviour error(int status, const QByteArray& code, const QByteArray& subcode = {},
        const QByteArray& message = "An error occurred", Headers headers = {}) const
    {
        if (subcode.isEmpty())
            return fixture(QStringLiteral("graph-api_guides_error-handling_no-subcode"), status,
                { { "code", code }, { "message", message } }, std::move(headers));
        return fixture(QStringLiteral("graph-api_guides_error-handling"), status,
            { { "code", code }, { "subcode", subcode }, { "message", message } }, std::move(headers));
    }
    /// The fields of a form or multipart request, and the query of any request, in order.
    static QMap<QString, QString> fieldsOf(const ReceivedRequest& r)
    {
        QMap<QString, QString> out = query(r);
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
        hosts.api = QUrl(fake.base());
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
        ConnectedAccount a = accountOf(QStringLiteral("facebook-204000000000001"), QStringLiteral("facebook"),
            PlatformTier::byokApi, QStringLiteral("Pelmora Test Page"));
        a.config = { { "app_id", "1234567890123456" }, { "page_id", "204000000000001" },
            { "page_name", "Pelmora Test Page" } };
        overlayConfig(a.config, extra);
        return a;
    }
    static ConnectedAccount handoffAccount()
    {
        ConnectedAccount a = accountOf(QStringLiteral("facebook-handoff-1"), QStringLiteral("facebook"),
            PlatformTier::handoff, QStringLiteral("Facebook (hand-off)"));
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
        PostVariant v = AdapterTest::post(text);
        v.link = std::move(link);
        return v;
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a = account(), const SecretMap& s = secrets())
    {
        return publishThrough(*adapter, v, a, s, makeContext());
    }

    std::shared_ptr<FacebookAdapter> adapter = std::make_shared<FacebookAdapter>();
    FakeGraphServer fake { server };
};

} // namespace pelmora::testing
