#pragma once

// The Telegram adapter against the Bot API emulator on 127.0.0.1, on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/telegram/telegram_adapter.h"

#include "bot_api_harness.h"
#include "http_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pelmora::testing {

/// A bot token of the shape BotFather gives; "sekrit" marks it for the scans of what is left behind.
inline const QString botToken = QStringLiteral("123456789:AAsekritTokenPartAbCdEfGhIjKlMnOpQrSt");

class TelegramTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        if (!bot.failure().empty())
            GTEST_FAIL() << bot.failure();
        TelegramHosts hosts;
        hosts.api = bot.url();
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
        adapter->setWaitDelay(time.delay());
        bot.chat(QStringLiteral("@pelmora_news"),
            { { "id", -1001234567890 }, { "type", "channel" }, { "title", "Pelmora News" },
                { "username", "pelmora_news" } });
    }

    std::shared_ptr<AdapterContext> makeContext()
    {
        AdapterContextOptions options;
        options.clock = time.clock();
        options.networkName = QStringLiteral("Telegram");
        options.log = Logger(QStringLiteral("adapter"), [this](const LogRecord& r) { logs.push_back(r); });
        options.onEvent = [this](const ProgressEvent& e) { events.push_back(e); };
        return std::make_shared<AdapterContext>(
            nullptr, http, nullptr, [this](const QString& s) { statuses << s; },
            [this](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
                if (auto it = files.find(m.path); it != files.end())
                    co_return it->second;
                co_return QByteArray(static_cast<qsizetype>(m.sizeBytes), 'x');
            },
            std::move(options));
    }

    /// The channel account connect leaves behind.
    static ConnectedAccount account(Json extra = Json::object())
    {
        ConnectedAccount a;
        a.id = QStringLiteral("telegram:666:-1001234567890");
        a.platformId = QStringLiteral("telegram");
        a.tier = PlatformTier::openApi;
        a.displayName = QStringLiteral("Pelmora News (via @TestNameBot)");
        a.config = { { "chatId", "-1001234567890" }, { "chatType", "channel" }, { "chatTitle", "Pelmora News" },
            { "chatUsername", "pelmora_news" }, { "botId", "666" }, { "botUsername", "TestNameBot" },
            { "formatting", "markdown" } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            a.config[it.key()] = it.value();
        return a;
    }
    static SecretMap secrets() { return { { QStringLiteral("bot_token"), botToken } }; }

    static MediaAttachment media(const QString& id, const QString& mime, std::int64_t size = 1000)
    {
        MediaAttachment m;
        m.id = id;
        m.path = QStringLiteral("/media/") + id;
        m.mimeType = mime;
        m.sizeBytes = size;
        return m;
    }
    static PostVariant post(const QString& text, MediaList media = {}, Json extra = Json::object())
    {
        PostVariant v;
        v.text = text;
        v.media = std::move(media);
        v.extra = std::move(extra);
        v.postId = QStringLiteral("post-1");
        return v;
    }
    static PostVariant thread(const QStringList& parts, MediaList media = {})
    {
        PostVariant v = post(parts.join(QStringLiteral("\n\n")), std::move(media));
        v.threadParts = parts;
        return v;
    }

    PublishResult publish(const PostVariant& variant, ConnectedAccount a = account())
    {
        auto context = makeContext();
        return run(adapter->publish(variant, std::move(a), secrets(), *context));
    }

    /// The messages the emulator kept, in order.
    QList<Json> sent()
    {
        QList<Json> out;
        for (const Json& m : bot.messages())
            out.append(m);
        return out;
    }

    BotApiHarness bot;
    std::shared_ptr<TelegramAdapter> adapter = std::make_shared<TelegramAdapter>();
    QStringList statuses;
    std::vector<ProgressEvent> events;
    std::map<QString, QByteArray> files;
};

} // namespace pelmora::testing
