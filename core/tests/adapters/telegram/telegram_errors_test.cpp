/*
 * Makes the emulator refuse, cut off or flood-limit sendMessage and pins down the error that
 * publish hands back. A fault has to be queued on the fixture's bot before the publish that is to
 * meet it. The tests then compare the PublishResult with the messages the emulator kept, the waits
 * on the virtual clock and the captured log lines. The flood wait test at the end builds its
 * exceptions by hand and sends nothing.
 */
#include "telegram_fixture.h"

#include "loopback_server.h"

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// The "parameters" key is added when the caller passes one and is left out otherwise, not sent as
// null. So refusal(429, "x") models a flood refusal that names no delay.
Json refusal(int code, const char* description, Json parameters = Json())
{
    Json body { { "ok", false }, { "error_code", code }, { "description", description } };
    if (!parameters.is_null())
        body["parameters"] = std::move(parameters);
    return body;
}

// The Bot API's refusals as the first message meets them: nothing is live, so each comes back as mapped.
TEST_F(TelegramTest, RefusalsMapToPublishErrors)
{
    // Rows may leave out the last two members. The defaults still get compared, so such a row also
    // checks that the error carries no delay and does not claim a missing permission.
    struct Case {
        const char* what;
        int status;
        Json body;
        PublishErrorKind kind;
        bool retryable;
        const char* message;
        std::optional<std::chrono::milliseconds> retryAfter = std::nullopt;
        bool notAllowed = false;
    };
    // The status alone does not settle the kind: four rows share 400 and end as configuration or
    // validation depending on what the body says. A 429 stays retryable without a retry_after, but
    // then the message shows "?" and retryAfter stays unset. The last row has status 200, so
    // success hangs on "ok" and not on the HTTP status.
    const std::vector<Case> cases = {
        { "flood wait of 35 s", 429, refusal(429, "Too Many Requests: retry after 35", { { "retry_after", 35 } }),
            PublishErrorKind::quota, true,
            "Telegram sendMessage: flood limit, wait 35 s (Too Many Requests: retry after 35)", 35s },
        { "flood without a delay", 429, refusal(429, "Too Many Requests"), PublishErrorKind::quota, true,
            "Telegram sendMessage: flood limit, wait ? s (Too Many Requests)" },
        { "upgraded group", 400,
            refusal(400, "Bad Request: group chat was upgraded to a supergroup chat",
                { { "migrate_to_chat_id", -1009876543210 } }),
            PublishErrorKind::configuration, false,
            "The group was upgraded to a supergroup (-1009876543210). Reconnect it in PELMORA." },
        { "revoked token", 401, refusal(401, "Unauthorized"), PublishErrorKind::auth, false,
            "The bot token was rejected (revoked in @BotFather?). Reconnect with a new token." },
        { "not a member", 403, refusal(403, "Forbidden: bot is not a member of the channel chat"),
            PublishErrorKind::auth, false,
            "The bot may not post here (Forbidden: bot is not a member of the channel chat). Add it as an "
            "administrator with \"Post Messages\".",
            std::nullopt, true },
        { "chat not found", 400, refusal(400, "Bad Request: chat not found"), PublishErrorKind::configuration, false,
            "Telegram cannot find the chat. Check the chat id and that the bot was added to it." },
        { "file too big", 400, refusal(400, "Bad Request: file is too big"), PublishErrorKind::validation, false,
            "Telegram sendMessage: file too large (Bad Request: file is too big)" },
        { "other bad request", 400, refusal(400, "Bad Request: message text is empty"), PublishErrorKind::validation,
            false, "Telegram sendMessage: Bad Request: message text is empty" },
        { "a proxy's error page", 502, Json("<html><body>Bad Gateway</body></html>"), PublishErrorKind::network, true,
            "Telegram sendMessage: Telegram server error 502" },
        { "ok false and nothing else", 200, Json { { "ok", false } }, PublishErrorKind::platform, false,
            "Telegram sendMessage: HTTP 200" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bot.fault("sendMessage", c.status, c.body);
        const PublishResult result = publish(post(QStringLiteral("hello")));
        ASSERT_FALSE(result.success);
        // ASSERT leaves the test here, which keeps the lines below from dereferencing an empty
        // optional.
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->retryable, c.retryable);
        EXPECT_EQ(result.error->message, QString::fromUtf8(c.message));
        EXPECT_EQ(result.error->retryAfter, c.retryAfter);
        // An unset notAllowed counts as false, so the mapping may leave it out where permission is
        // not the issue.
        EXPECT_EQ(result.error->notAllowed.value_or(false), c.notAllowed);
        EXPECT_TRUE(result.error->raw);
        // The log grows over the whole loop, hence last(): the newest warning has to belong to
        // this row's publish.
        EXPECT_EQ(warnings().last(), QStringLiteral("Telegram publish failed: ") + result.error->message);
    }
    // A 2xx answer without "ok": true sent nothing; nothing reached the chat.
    EXPECT_TRUE(sent().isEmpty());
}

// After the first part is live, a flood wait of at most 10 s is sat out once on virtual time; a longer one
// ends the run as a partial thread that names what stays up.
TEST_F(TelegramTest, FloodWaitsOnALaterPart)
{
    const QStringList parts { QStringLiteral("1/3 a"), QStringLiteral("2/3 b"), QStringLiteral("3/3 c") };
    // On the first part nothing is live: the refusal comes back as mapped, for the engine to schedule.
    bot.fault("sendMessage", 429, refusal(429, "Too Many Requests: retry after 3", { { "retry_after", 3 } }));
    const PublishResult early = publish(thread(parts));
    ASSERT_FALSE(early.success);
    EXPECT_EQ(early.error->kind, PublishErrorKind::quota);
    // The virtual clock keeps one growing list of waits, so the caller passes the index to start
    // from. The 10 s bound is inclusive, or the wait of the 10 s case below would be dropped.
    const auto floodWaits = [this](std::size_t from) {
        std::vector<std::chrono::milliseconds> out;
        for (std::size_t i = from; i < time.waits().size(); ++i)
            if (time.waits()[i] <= std::chrono::milliseconds(std::chrono::seconds(10)))
                out.push_back(time.waits()[i]);
        return out;
    };
    // With nothing live the refusal is returned at once, without sitting out even these 3 s.
    EXPECT_TRUE(floodWaits(0).empty());

    struct Case {
        int seconds;
        bool waited;
    };
    // 3 s lies inside the limit, 10 s exactly on it and still waited out, 35 s beyond it.
    for (const Case c : { Case { 3, true }, Case { 10, true }, Case { 35, false } }) {
        SCOPED_TRACE(c.seconds);
        // Messages and waits pile up over the three cases, so both lengths are noted before the
        // publish and only later entries are looked at.
        const int before = int(sent().size());
        const std::size_t waitsBefore = time.waits().size();
        // Part 1 goes through; part 2 meets the flood wait once.
        bot.command({ { "cmd", "fault" }, { "method", "sendMessage" }, { "status", 429 },
            { "body", refusal(429, "Too Many Requests", { { "retry_after", c.seconds } }) }, { "times", 1 },
            { "after", 1 } });
        const PublishResult result = publish(thread(parts));
        const QList<Json> messages = sent().mid(before);
        const std::vector<std::chrono::milliseconds> waits = floodWaits(waitsBefore);
        if (c.waited) {
            ASSERT_TRUE(result.success) << (result.error ? result.error->message : QString()).toStdString();
            // The refused attempt left no message behind, so the repeat brings the count to 3 and
            // not 4.
            EXPECT_EQ(messages.size(), 3);
            EXPECT_EQ(waits, std::vector<std::chrono::milliseconds> { std::chrono::seconds(c.seconds) });
        } else {
            ASSERT_FALSE(result.success);
            // Part 1 is up, part 2 was refused and part 3 is not attempted, since it would have
            // nothing to reply to.
            ASSERT_EQ(messages.size(), 1);
            const QString first = QString::number(messages.at(0)["messageId"].get<int>());
            EXPECT_EQ(result.error->message,
                QStringLiteral("Part 2 of 3 failed: Telegram sendMessage: flood limit, wait 35 s (Too Many Requests). "
                               "Parts already posted (")
                    + first + QStringLiteral(") stay live; finish the thread by hand."));
            // A flood refusal on its own is retryable, but here a rerun from the start would post
            // part 1 a second time.
            EXPECT_FALSE(result.error->retryable);
            EXPECT_TRUE(waits.empty());
        }
    }
}

// A send cut off after Telegram kept the message is not sent again: the outcome is unknown, not retried.
TEST_F(TelegramTest, ACutOffSendIsNeverRepeated)
{
    bot.drop("sendMessage");
    const PublishResult result = publish(post(QStringLiteral("only once")));
    ASSERT_FALSE(result.success);
    EXPECT_TRUE(result.error->outcomeUnknown.value_or(false)) << result.error->message.toStdString();
    EXPECT_FALSE(result.error->retryable);
    const QList<Json> messages = sent();
    ASSERT_EQ(messages.size(), 1);
    // Counts requests, not kept messages: a second attempt that failed would be missing from
    // sent() but would show up here.
    EXPECT_EQ(bot.calls().size(), 1u);
}

// The bot token travels in every request path: no log line, error text, raw detail or stored result holds it.
TEST_F(TelegramTest, TheTokenIsLeftNowhere)
{
    // The marker is a piece of botToken, so a token that was cut short around it is still found.
    const auto expectClean
        = [this](const PublishResult& result) { expectLeftNowhere(result, QStringLiteral("sekrit")); };
    // A refusal that echoes the request, a broken connection and an unreachable server.
    bot.fault("sendMessage", 400,
        refusal(400,
            "Bad Request: can't parse entities in /bot123456789:AAsekritTokenPartAbCdEfGhIjKlMnOpQrSt/sendMessage"));
    expectClean(publish(post(QStringLiteral("a"))));
    bot.drop("sendMessage");
    expectClean(publish(post(QStringLiteral("b"))));

    // Comes last because the adapter no longer talks to the emulator once its hosts are replaced.
    TelegramHosts closed;
    closed.api = QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(LoopbackServer::closedPort()));
    adapter->setHosts(closed);
    const PublishResult unreachable = publish(post(QStringLiteral("c")));
    ASSERT_FALSE(unreachable.success);
    EXPECT_EQ(unreachable.error->kind, PublishErrorKind::network);
    // No connection was made, so nothing can have been posted and a retry cannot double it. That
    // is the difference from a send that was cut off.
    EXPECT_TRUE(unreachable.error->retryable);
    // The message names the host alone; the path of the URL would carry the token.
    EXPECT_EQ(unreachable.error->message, QStringLiteral("Could not reach 127.0.0.1"));
    expectClean(unreachable);
    // Makes sure there were log lines to scan, as an empty log would pass the checks above without
    // proving anything.
    EXPECT_FALSE(logs.empty());
}

TEST(TelegramFloodWait, OnlyA429HasOne)
{
    // Wraps the error as an exception_ptr without throwing it, the form telegramFloodWait takes.
    // The fixed date keeps the result independent of the real clock.
    const auto refused = [](int status, Json body) {
        PelmoraResponse response;
        response.statusCode = status;
        response.bodyBytes = QByteArray::fromStdString(body.dump());
        return std::make_exception_ptr(
            TelegramApiError(QStringLiteral("sendMessage"), response, DateTime::utc(2026, 12, 20)));
    };
    EXPECT_EQ(telegramFloodWait(refused(429, refusal(429, "x", { { "retry_after", 35 } }))), std::chrono::seconds(35));
    // A 429 without a delay still gets a wait, of 1 s.
    EXPECT_EQ(telegramFloodWait(refused(429, refusal(429, "x"))), std::chrono::seconds(1));
    // The status decides: a retry_after on a 400 is ignored.
    EXPECT_EQ(telegramFloodWait(refused(400, refusal(400, "x", { { "retry_after", 5 } }))), std::nullopt);
    // A foreign exception type yields no wait and must not escape from the call.
    EXPECT_EQ(telegramFloodWait(std::make_exception_ptr(std::runtime_error("x"))), std::nullopt);
    // With a body that is not JSON there is no description to quote, so the text falls back to the
    // HTTP status.
    const TelegramApiError e(
        QStringLiteral("getMe"), PelmoraResponse { 404, {}, "not json", {} }, DateTime::utc(2026, 12, 20));
    EXPECT_EQ(e.text(), QStringLiteral("TelegramApiError(getMe 404: HTTP 404)"));
}

} // namespace
} // namespace pelmora::testing
