#pragma once

// A fake X API on 127.0.0.1 answering from the fixtures in tests/fixtures/x (each named after the page of X's
// documentation it follows), and a fixture that runs the X adapter against it on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/x/x_adapter.h"

#include "../adapter_fixture.h"
#include "multipart_parts.h"

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {

/// Answers each request by its method and path: the scripted answers in turn (the last one repeats). An
/// unscripted call gets X's 404 Problem.
class FakeXServer : public FakeNetwork<FakeXServer> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_X_FIXTURES, jsonUtf8, "", pathThenMethod };

    explicit FakeXServer(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse([](const ReceivedRequest&) {
            return json(
                404, R"({"title":"Not Found Error","detail":"Could not find that page.","type":"about:blank"})");
        });
    }

    Behaviour post(const QByteArray& id) const
    {
        return fixture(QStringLiteral("posts_create-post.json"), 201, { { "id", id }, { "text", "" } });
    }
    Behaviour uploaded(const QByteArray& id) const
    {
        return fixture(QStringLiteral("media_upload-media.json"), 200, { { "id", id } });
    }
    Behaviour draft(const QByteArray& id) const
    {
        return fixture(QStringLiteral("articles_create-draft-article.json"), 200, { { "id", id }, { "title", "" } });
    }
    Behaviour published(const QByteArray& postId) const
    {
        return fixture(QStringLiteral("articles_publish-article.json"), 200, { { "id", postId } });
    }
    Behaviour error(const QString& name, int status, Headers headers = {}) const
    {
        return fixture(QStringLiteral("errors_") + name + QStringLiteral(".json"), status, {}, std::move(headers));
    }

    /// The JSON bodies of the posts created, in order.
    QList<Json> posts() const { return bodiesOf("/2/tweets"); }
    /// The X Articles saved as drafts, in order.
    QList<Json> drafts() const { return bodiesOf("/2/articles/draft"); }
};

/// The adapter against the fake X, on virtual time.
class XTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        XHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(QStringLiteral("http://127.0.0.1:1"));
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
        adapter->setPollDelay(time.delay());
    }

    std::shared_ptr<AdapterContext> makeContext(
        std::shared_ptr<AuthBroker> broker = nullptr, ReplanCallback replan = {})
    {
        AdapterContextOptions options;
        options.replan = std::move(replan);
        options.onAccountConfig = [this](Json config) -> QCoro::Task<void> {
            learned.push_back(config);
            co_return;
        };
        return contextFor(QStringLiteral("X"), std::move(options), std::move(broker));
    }

    /// An account signed in with OAuth 2, as the browser sign-in leaves it.
    static ConnectedAccount account(Json extra = Json::object())
    {
        ConnectedAccount a = accountOf(QStringLiteral("x-2244994945"), QStringLiteral("x"), PlatformTier::byokApi,
            QStringLiteral("Pelmora Tester (@pelmora_test)"));
        a.handle = QStringLiteral("@pelmora_test");
        a.config = { { "authMode", "oauth2" }, { "clientId", "client-1" }, { "userId", "2244994945" } };
        overlayConfig(a.config, extra);
        return a;
    }
    static SecretMap secrets()
    {
        return { { QStringLiteral("access_token"), QStringLiteral("x-access-1") },
            { QStringLiteral("refresh_token"), QStringLiteral("x-refresh-1") },
            { QStringLiteral("token_type"), QStringLiteral("bearer") } };
    }

    /// X's media are all named "<id>.jpg".
    static MediaAttachment media(const QString& id, const QString& mimeType = QStringLiteral("image/jpeg"),
        std::int64_t size = 1000, std::optional<QString> alt = std::nullopt)
    {
        MediaAttachment m = AdapterTest::media(id, mimeType, size, std::move(alt));
        m.fileName = id + QStringLiteral(".jpg");
        return m;
    }

    PublishResult publish(
        const PostVariant& v, const ConnectedAccount& a, const SecretMap& keys, ReplanCallback replan = {})
    {
        return publishThrough(*adapter, v, a, keys, makeContext(nullptr, std::move(replan)));
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account(), secrets()); }

    std::shared_ptr<XAdapter> adapter = std::make_shared<XAdapter>();
    FakeXServer fake { server };
    std::vector<Json> learned;
};

} // namespace pelmora::testing
