#pragma once

// A fake LinkedIn on 127.0.0.1 answering from the fixtures in tests/fixtures/linkedin (each named after the
// page of LinkedIn's documentation it follows), and a fixture that runs the LinkedIn adapter against it on
// virtual time.

#include "adapters/adapter_context.h"
#include "adapters/linkedin/linkedin_adapter.h"

#include "../adapter_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {

/// Answers each request by its method and path: the scripted answers in turn (the last one repeats). An
/// unscripted call gets LinkedIn's Rest.li 404.
class FakeLinkedInServer : public FakeNetwork<FakeLinkedInServer> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_LINKEDIN_FIXTURES, "application/json", "", methodThenPath };

    static constexpr const char* imageUrn = "urn:li:image:C4E10AQFoyyAjHPMQuQ";
    static constexpr const char* videoUrn = "urn:li:video:C5F10AQGKQg_6y2a4sQ";
    static constexpr const char* postUrn = "urn:li:share:7140000000000000001";

    explicit FakeLinkedInServer(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse([](const ReceivedRequest&) {
            return json(404, R"({"status":404,"serviceErrorCode":0,"code":"NOT_FOUND","message":"Not Found"})");
        });
    }

    Behaviour error(const QString& name, int status, Headers headers = {}) const
    {
        return fixture(
            QStringLiteral("error-handling_") + name + QStringLiteral(".json"), status, {}, std::move(headers));
    }
    /// The post is created: 201 with its URN in "x-restli-id".
    void acceptsPosts(const QByteArray& urn = postUrn)
    {
        on("POST", "/rest/posts",
            { fixture(QStringLiteral("posts-api_create-post.json"), 201, {}, { { "x-restli-id", urn } }) });
    }
    /// Image registrations answer with upload addresses on this server, one per image in turn.
    void acceptsImages(int count)
    {
        QList<Behaviour> inits;
        for (int i = 1; i <= count; ++i)
            inits << fixture(QStringLiteral("images-api_initialize-upload.json"), 200,
                { { "uploadUrl", base().toUtf8() + "/upload/image/" + QByteArray::number(i) },
                    { "image", QByteArray(imageUrn) + QByteArray::number(i) } });
        on("POST", "/rest/images", inits);
        for (int i = 1; i <= count; ++i)
            on("PUT", "/upload/image/" + QByteArray::number(i), { Behaviour::reply(201) });
    }
    /// A video registration with one upload instruction per part ([first, last] byte ranges), each part's
    /// PUT answering with `etags[i]`, and the video status answers in turn.
    void acceptsVideo(const QList<std::pair<qint64, qint64>>& parts, const QList<QByteArray>& etags,
        const QList<QByteArray>& statuses = { "AVAILABLE" })
    {
        QByteArray instructions = "[";
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QByteArray path = "/upload/video/" + QByteArray::number(i + 1);
            instructions += (i ? "," : "") + QByteArray(R"({"uploadUrl":")") + base().toUtf8() + path
                + R"(","firstByte":)" + QByteArray::number(parts[i].first) + R"(,"lastByte":)"
                + QByteArray::number(parts[i].second) + "}";
            QList<std::pair<QByteArray, QByteArray>> headers;
            if (!etags[i].isEmpty())
                headers.append({ "ETag", etags[i] });
            on("PUT", path, { Behaviour::reply(200, {}, headers) });
        }
        instructions += "]";
        on("POST", "/rest/videos",
            { fixture(QStringLiteral("videos-api_initialize-upload.json"), 200,
                { { "video", videoUrn }, { "instructions", instructions }, { "uploadToken", "token-1" } }) });
        QList<Behaviour> checks;
        for (const QByteArray& status : statuses)
            checks << fixture(QStringLiteral("videos-api_get-video.json"), 200,
                { { "video", videoUrn }, { "status", status }, { "more", "" } });
        on("GET", "/rest/videos/" + QUrl::toPercentEncoding(QString::fromLatin1(videoUrn)), checks);
    }

    /// The JSON bodies of the posts created, in order.
    QList<Json> posts() const { return bodiesOf("POST", "/rest/posts"); }
};

/// The adapter against the fake LinkedIn, on virtual time.
class LinkedInTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        LinkedInHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
        adapter->setPollDelay(time.delay());
    }

    std::shared_ptr<AdapterContext> makeContext(std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return contextFor(QStringLiteral("LinkedIn"), {}, std::move(broker));
    }

    /// An account as the browser sign-in leaves it.
    static ConnectedAccount account(Json config = { { "clientId", "li-client" }, { "apiVersion", "202609" },
                                        { "sub", "782bbtaQ" }, { "personUrn", "urn:li:person:782bbtaQ" } })
    {
        ConnectedAccount a = accountOf(QStringLiteral("linkedin:782bbtaQ"), QStringLiteral("linkedin"),
            PlatformTier::byokApi, QStringLiteral("Pelmora Tester"));
        a.config = std::move(config);
        return a;
    }
    SecretMap secrets() const
    {
        return { { QStringLiteral("access_token"), QStringLiteral("li-access-1") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") },
            { QStringLiteral("expires_at"), (time.now() + std::chrono::hours(24 * 30)).toTimestamp() },
            { QStringLiteral("client_secret"), QStringLiteral("li-secret") } };
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, const SecretMap& keys)
    {
        return publishThrough(*adapter, v, a, keys, makeContext());
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account(), secrets()); }

    std::shared_ptr<LinkedInAdapter> adapter = std::make_shared<LinkedInAdapter>();
    FakeLinkedInServer fake { server };
};

} // namespace pelmora::testing
