#pragma once

// A fake Tumblr API on 127.0.0.1 answering from the recorded answers of tests/fixtures/tumblr, each named after
// the section of Tumblr's API documentation it follows; the adapter at the fake's hosts on the test's clock;
// accounts as the two sign-ins leave them; and busboy's reading of a multipart body that reached the fake.

#include "../adapter_fixture.h"

#include "adapters/tumblr/tumblr_adapter.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace pelmora::testing {

/// Answers by "<method> <path>" from the recorded answers; 404 for anything unscripted.
class FakeTumblr : public FakeNetwork<FakeTumblr> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_TUMBLR_FIXTURES, jsonUtf8, "/v2", methodThenPath };

    explicit FakeTumblr(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse(
            [this](const ReceivedRequest&) { return fixture(QStringLiteral("errors_not_found.json"), 404); });
    }
    /// The create answer naming post `id` in `state`.
    Behaviour created(const QByteArray& id = "7000000000000000001", const QByteArray& state = "published") const
    {
        return FakeNetwork::fixture(QStringLiteral("posts_create.json"), 201, { { "id", id }, { "state", state } });
    }
};

/// busboy's reading of a multipart body: {"fields": [[name, value]...], "files": [{field, filename, mime,
/// bytes}...]}, or {"error": text}.
inline Json busboyParts(const QByteArray& contentType, const QByteArray& body)
{
    QProcess node;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(
        QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_MULTIPART_PEER), QString::fromLatin1(contentType) });
    if (!node.waitForStarted(processHangLimitMs))
        return Json { { "error", "node did not start" } };
    node.write(body);
    node.closeWriteChannel();
    node.waitForFinished(processHangLimitMs);
    return Json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
}

class TumblrTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        TumblrSites sites;
        sites.hosts.api = QUrl(fake.base());
        sites.hosts.web = QUrl(fake.base());
        adapter->setHosts(sites);
        adapter->setClock(time.clock());
    }

    /// An account of the browser sign-in, posting to the blog "pelmora".
    ConnectedAccount oauth2Account() const
    {
        ConnectedAccount a = accountOf(QStringLiteral("tumblr:t:Qx9-ab_C"), QStringLiteral("tumblr"),
            PlatformTier::byokApi, QStringLiteral("PELMORA test blog (pelmora)"));
        a.handle = QStringLiteral("pelmora");
        a.config = Json { { "consumerKey", "ck-1" }, { "blogName", "pelmora" }, { "blogUuid", "t:Qx9-ab_C" },
            { "authMode", "oauth2" } };
        return a;
    }
    ConnectedAccount oauth1Account() const
    {
        ConnectedAccount a = oauth2Account();
        a.config["authMode"] = "oauth1";
        return a;
    }
    ConnectedAccount handoffAccount() const
    {
        ConnectedAccount a = accountOf(QStringLiteral("tumblr:handoff:1"), QStringLiteral("tumblr"),
            PlatformTier::handoff, QStringLiteral("Tumblr (hand-off)"));
        return a;
    }
    /// OAuth 2 tokens ending `left` from now.
    SecretMap tokens(std::chrono::seconds left = std::chrono::hours(1),
        std::optional<QString> refresh = QStringLiteral("tb-refresh-1")) const
    {
        SecretMap s { { QStringLiteral("access_token"), QStringLiteral("tb-access-1") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") },
            { QStringLiteral("expires_at"), (time.now() + left).toTimestamp() },
            { QStringLiteral("consumer_secret"), QStringLiteral("cs-1") } };
        if (refresh)
            s.insert(QStringLiteral("refresh_token"), *refresh);
        return s;
    }
    static SecretMap oauth1Keys()
    {
        return OAuth1Credentials { QStringLiteral("ck-1"), QStringLiteral("cs-1"), QStringLiteral("tok-1"),
            QStringLiteral("tsec-1") }
            .toSecrets();
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, const SecretMap& keys,
        std::shared_ptr<AdapterContext> context = nullptr)
    {
        if (!context)
            context = contextFor(QStringLiteral("Tumblr"));
        return publishThrough(*adapter, v, a, keys, context);
    }

    /// The post JSON of the last create: the JSON body, or the "json" part of a multipart body.
    Json lastPost() const
    {
        const auto requests = fake.requestsTo("POST", "/blog/t:Qx9-ab_C/posts");
        if (requests.isEmpty()) {
            ADD_FAILURE() << "no post reached Tumblr";
            return Json();
        }
        const ReceivedRequest& r = requests.last();
        if (!r.header("Content-Type").startsWith("multipart/"))
            return Json::parse(r.body.toStdString(), nullptr, false);
        const Json parts = busboyParts(r.header("Content-Type"), r.body);
        if (!parts.contains("fields") || parts["fields"].empty()) {
            ADD_FAILURE() << "busboy read no fields: " << parts.dump();
            return Json();
        }
        return Json::parse(parts["fields"][0][1].get<std::string>(), nullptr, false);
    }

    std::shared_ptr<TumblrAdapter> adapter = std::make_shared<TumblrAdapter>();
    FakeTumblr fake { server };
};

} // namespace pelmora::testing
