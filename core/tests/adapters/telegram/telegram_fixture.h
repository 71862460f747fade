#pragma once

// The Telegram adapter against the Bot API emulator on 127.0.0.1, on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/telegram/telegram_adapter.h"

#include "../adapter_fixture.h"
#include "bot_api_harness.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pelmora::testing {

/// A bot token of the shape BotFather gives; "sekrit" marks it for the scans of what is left behind.
inline const QString botToken = QStringLiteral("123456789:AAsekritTokenPartAbCdEfGhIjKlMnOpQrSt");

/// The adapter against the emulator, on virtual time; the adapter's log lines go with the HTTP client's.
class TelegramTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        log = Logger(QStringLiteral("adapter"), [this](const LogRecord& r) { logs.push_back(r); });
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

    std::shared_ptr<AdapterContext> makeContext() { return contextFor(QStringLiteral("Telegram")); }

    /// The channel account connect leaves behind.
    static ConnectedAccount account(Json extra = Json::object())
    {
        ConnectedAccount a = accountOf(QStringLiteral("telegram:666:-1001234567890"), QStringLiteral("telegram"),
            PlatformTier::openApi, QStringLiteral("Pelmora News (via @TestNameBot)"));
        a.config = { { "chatId", "-1001234567890" }, { "chatType", "channel" }, { "chatTitle", "Pelmora News" },
            { "chatUsername", "pelmora_news" }, { "botId", "666" }, { "botUsername", "TestNameBot" },
            { "formatting", "markdown" } };
        overlayConfig(a.config, extra);
        return a;
    }
    static SecretMap secrets() { return { { QStringLiteral("bot_token"), botToken } }; }

    /// A medium with no name of its own.
    static MediaAttachment media(const QString& id, const QString& mime, std::int64_t size = 1000)
    {
        return unnamed(AdapterTest::media(id, mime, size));
    }
    static PostVariant post(const QString& text, MediaList media = {}, Json extra = Json::object())
    {
        PostVariant v = postWith(text, std::move(media), std::move(extra));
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
};

} // namespace pelmora::testing
