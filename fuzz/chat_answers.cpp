// Telegram's and Discord's answers and pasted Discord webhook addresses: Bot API calls whose answers lack
// "ok": true, their refusals with the flood waits and publish errors made from them, Discord's refusals,
// and webhook addresses as the person pastes them.

#include "support/fuzz_http.h"
#include "support/fuzz_messages.h"

#include "adapters/connect_spec.h"
#include "adapters/discord/discord_api.h"
#include "adapters/telegram/telegram_api.h"

using namespace pelmora;
using fuzz::check;

namespace {

const DateTime now = DateTime::utc(2026, 3, 1, 12);
const QString botToken = QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawq");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        TelegramApi api(server.adapterContext(), TelegramHosts {}, botToken);
        try {
            server.run(api.get(QStringLiteral("getMe")));
        } catch (const TelegramApiError&) { }
        server.run(api.postJson(QStringLiteral("sendMessage"), Json { { "chat_id", "@c" }, { "text", "Hi" } }));
    }
    for (const auto& answer : answers) {
        const PelmoraResponse response
            = fuzz::responseOf(answer, QUrl(QStringLiteral("https://api.telegram.org/bot…/sendMessage")));
        const TelegramApiError refusal(QStringLiteral("sendMessage"), response, now);
        check(!refusal.text().contains(botToken), "a refusal never names the bot token");
        fuzz::checkSentence(refusal.toPublishError().message, "Telegram's refusal holds no secret and no empty quote");
        if (const auto wait = refusal.retryAfter())
            check(wait->count() >= 0, "a wait is not negative");
        if (const auto wait = telegramFloodWait(std::make_exception_ptr(refusal)))
            check(wait->count() >= 0, "a flood wait is not negative");
        if (response.statusCode >= 400) {
            const PelmoraResponse discord
                = fuzz::responseOf(answer, QUrl(QStringLiteral("https://discord.com/api/v10/webhooks/1/…")));
            fuzz::checkSentence(discordError(discord, QStringLiteral("Discord part 1/2"), now).message,
                "Discord's refusal holds no secret and no empty quote");
            discordFloodWait(std::make_exception_ptr(HttpFailure(discord)));
        }
    }
    // The first answer as a pasted webhook address: one paste per input, as the parse builds its patterns
    // afresh on each call (half of the harness's time when every answer was pasted).
    if (!answers.isEmpty()) {
        const auto& answer = answers.front();
        const DiscordHosts hosts;
        try {
            const DiscordWebhook hook = DiscordWebhook::parse(QString::fromUtf8(answer.body), hosts);
            check(!hook.id.isEmpty() && !hook.token.isEmpty(), "a webhook has an id and a token");
            const QUrl url = hook.url(hosts);
            check(url.isValid() && url.scheme() == u"https" && url.host() == u"discord.com" && !url.hasQuery(),
                "a webhook is executed on Discord's API base", url.toString());
            const DiscordWebhook again = DiscordWebhook::parse(url.toString(), hosts);
            check(again.id == hook.id && again.token == hook.token, "a webhook's canonical address reads back");
        } catch (const ConnectException& refused) {
            fuzz::checkSentence(refused.message(), "a refused webhook address holds no secret and no empty quote");
        }
    }
    return 0;
}
