#pragma once

// A fake Discord webhook on 127.0.0.1 after Discord's documentation (execute with ?wait=true, JSON or
// multipart with payload_json and files[n], 429 with retry_after and the global flag), answering from the
// fixtures in tests/fixtures/discord (named after the documentation pages), and a fixture that runs the
// Discord adapter against it on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/discord/discord_adapter.h"

#include "../adapter_fixture.h"
#include "multipart_parts.h"

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {

/// The webhook's token; "sekrit" marks it for the scans of what is left behind.
inline const QByteArray webhookToken = "sekritWebhookToken_0123456789abcdefghij";
inline const QByteArray webhookPath = "/api/v10/webhooks/223704706495545344/" + webhookToken;

class FakeDiscord : public FakeNetwork<FakeDiscord> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_DISCORD_FIXTURES, "application/json", "", methodThenPath };

    explicit FakeDiscord(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handler([this](const ReceivedRequest& r) {
            if (auto answer = scripted(r))
                return *answer;
            if (pathOf(r) != webhookPath)
                return error(404, 10015, "Unknown Webhook");
            if (r.method == "GET")
                return fixture(QStringLiteral("resources_webhook_get-webhook-with-token.json"));
            return message(QByteArray::number(++m_lastId));
        });
    }

    Behaviour message(const QByteArray& id, const QByteArray& channel = "199737254929760256") const
    {
        return fixture(
            QStringLiteral("resources_webhook_execute-webhook.json"), 200, { { "id", id }, { "channel", channel } });
    }
    Behaviour rateLimited(const char* retryAfter, bool global = false) const
    {
        return fixture(QStringLiteral("topics_rate-limits_exceeding-a-rate-limit.json"), 429,
            { { "retry_after", retryAfter }, { "global", global ? "true" : "false" } });
    }
    Behaviour error(int status, int code, const char* message) const
    {
        return fixture(QStringLiteral("topics_opcodes-and-status-codes_json-error-codes.json"), status,
            { { "code", QByteArray::number(code) }, { "message", message } });
    }
    /// The next POSTs to the webhook get these answers (the last one repeats).
    void posts(QList<Behaviour> answers) { script("POST", webhookPath, std::move(answers)); }
    void getAnswer(Behaviour answer) { script("GET", webhookPath, { std::move(answer) }); }

    QList<ReceivedRequest> executed() const { return requestsTo("POST", webhookPath); }
    /// The JSON payload of one execute request, from the body or from its payload_json part.
    static Json payloadOf(const ReceivedRequest& r)
    {
        if (r.header("content-type").startsWith("multipart/form-data")) {
            for (const FormPart& part : multipartOf(r))
                if (part.name == u"payload_json")
                    return Json::parse(part.content.toStdString(), nullptr, false);
            return Json();
        }
        return Json::parse(r.body.toStdString(), nullptr, false);
    }

private:
    int m_lastId = 1000;
};

/// The adapter against the fake webhook, on virtual time; the adapter's log lines go with the HTTP client's.
class DiscordTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        log = Logger(QStringLiteral("adapter"), [this](const LogRecord& r) { logs.push_back(r); });
        DiscordHosts hosts;
        hosts.apiBase = QUrl(fake.base() + QStringLiteral("/api/v10"));
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
        adapter->setWaitDelay(time.delay());
    }

    std::shared_ptr<AdapterContext> makeContext() { return contextFor(QStringLiteral("Discord")); }

    static ConnectedAccount account(Json extra = Json::object())
    {
        ConnectedAccount a;
        a.id = QStringLiteral("discord:223704706495545344");
        a.platformId = QStringLiteral("discord");
        a.displayName = QStringLiteral("Pelmora News (Discord webhook)");
        a.config = { { "webhookId", "223704706495545344" }, { "webhookName", "Pelmora News" },
            { "channelId", "199737254929760256" }, { "guildId", "199737254929760256" }, { "forum", false } };
        overlayConfig(a.config, extra);
        return a;
    }
    SecretMap secrets() const
    {
        return { { QStringLiteral("webhook_url"), fake.base() + QString::fromLatin1(webhookPath) } };
    }
    /// A medium with no name of its own.
    static MediaAttachment media(const QString& id, const QString& mime, std::int64_t size = 1000)
    {
        return unnamed(AdapterTest::media(id, mime, size));
    }
    static PostVariant post(const QString& text, MediaList media = {}, Json extra = Json::object())
    {
        return postWith(text, std::move(media), std::move(extra));
    }
    static PostVariant thread(const QStringList& parts)
    {
        PostVariant v = post(parts.join(QStringLiteral("\n\n")));
        v.threadParts = parts;
        return v;
    }
    PublishResult publish(const PostVariant& variant, ConnectedAccount a = account())
    {
        auto context = makeContext();
        return run(adapter->publish(variant, std::move(a), secrets(), *context));
    }
    QList<Json> payloads() const
    {
        QList<Json> out;
        for (const ReceivedRequest& r : fake.executed())
            out.append(FakeDiscord::payloadOf(r));
        return out;
    }

    FakeDiscord fake { server };
    std::shared_ptr<DiscordAdapter> adapter = std::make_shared<DiscordAdapter>();
};

} // namespace pelmora::testing
