#include "adapters/telegram/telegram_api.h"

#include "adapters/chat/chat_common.h"
#include "http/pelmora_response.h"

#include <cmath>
#include <utility>

namespace pelmora {

using namespace std::chrono_literals;

TelegramApiError::TelegramApiError(QString method, PelmoraResponse answer, const DateTime& now)
    : HttpFailure(std::move(answer))
    , m_method(std::move(method))
{
    const std::optional<Json> parsed = response().json();
    const Json body = parsed && parsed->is_object() ? *parsed : Json::object();
    const auto member = [&body](const char* key) -> const Json& {
        static const Json absent;
        const auto it = body.find(key);
        return it == body.end() ? absent : *it;
    };
    if (const Json& parameters = member("parameters"); parameters.is_object()) {
        if (const auto it = parameters.find("retry_after"); it != parameters.end())
            if (const auto seconds = chatInt(*it))
                m_retryAfter = std::chrono::seconds(*seconds);
        if (const auto it = parameters.find("migrate_to_chat_id"); it != parameters.end())
            m_migrateToChatId = chatId(*it);
    }
    if (!m_retryAfter)
        m_retryAfter = response().retryAfter(now);
    if (const auto code = chatInt(member("error_code")))
        m_errorCode = int(*code);
    m_description
        = chatStr(member("description")).value_or(QStringLiteral("HTTP ") + QString::number(response().statusCode));
}

QString TelegramApiError::text() const
{
    return QStringLiteral("TelegramApiError(") + m_method + u' ' + QString::number(effectiveCode())
        + QStringLiteral(": ") + m_description + u')';
}

PublishError TelegramApiError::toPublishError() const
{
    const int code = effectiveCode();
    const QString lower = m_description.toLower();
    const QString place = QStringLiteral("Telegram ") + m_method;
    PublishError error;
    error.statusCode = code;
    error.raw = chatSnippet(JsonApi::rawText(body()));
    const auto set = [&error](PublishErrorKind kind, QString message, bool retryable = false) {
        error.kind = kind;
        error.message = std::move(message);
        error.retryable = retryable;
        return error;
    };
    if (code == 429 || m_retryAfter) {
        error.retryAfter = m_retryAfter;
        const QString seconds = m_retryAfter
            ? QString::number(std::chrono::duration_cast<std::chrono::seconds>(*m_retryAfter).count())
            : QStringLiteral("?");
        return set(PublishErrorKind::quota,
            place + QStringLiteral(": flood limit, wait ") + seconds + QStringLiteral(" s (") + m_description + u')',
            true);
    }
    if (m_migrateToChatId)
        return set(PublishErrorKind::configuration,
            QStringLiteral("The group was upgraded to a supergroup (") + *m_migrateToChatId
                + QStringLiteral("). Reconnect it in PELMORA."));
    if (code == 401 || lower.contains(u"unauthorized"))
        return set(PublishErrorKind::auth,
            QStringLiteral("The bot token was rejected (revoked in @BotFather?). Reconnect with a new token."));
    if (code == 403 || lower.contains(u"administrator rights") || lower.contains(u"not enough rights")
        || lower.contains(u"have no rights") || lower.contains(u"bot is not a member")) {
        error.notAllowed = true;
        return set(PublishErrorKind::auth,
            QStringLiteral("The bot may not post here (") + m_description
                + QStringLiteral("). Add it as an administrator with \"Post Messages\"."));
    }
    if (lower.contains(u"chat not found"))
        return set(PublishErrorKind::configuration,
            QStringLiteral("Telegram cannot find the chat. Check the chat id and that the bot was added to it."));
    if (code == 413 || lower.contains(u"too big") || lower.contains(u"too large"))
        return set(PublishErrorKind::validation, place + QStringLiteral(": file too large (") + m_description + u')');
    if (code >= 500)
        return set(PublishErrorKind::network,
            place + QStringLiteral(": Telegram server error ") + QString::number(code), true);
    if (code == 400)
        return set(PublishErrorKind::validation, place + QStringLiteral(": ") + m_description);
    return set(PublishErrorKind::platform, place + QStringLiteral(": ") + m_description);
}

std::optional<std::chrono::microseconds> telegramFloodWait(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TelegramApiError& refusal) {
        if (refusal.effectiveCode() != 429)
            return std::nullopt;
        return refusal.retryAfter().value_or(1s);
    } catch (...) {
        return std::nullopt;
    }
}

TelegramApi::TelegramApi(AdapterContext& context, const TelegramHosts& hosts, QString token)
    : JsonApi(context, hosts.api, std::nullopt, Setup { ApiAuth::none, {}, true })
    , m_botToken(std::move(token))
{ }

QUrl TelegramApi::url(const QString& method, const TextPairs& query) const
{
    return endpoint(QStringLiteral("/bot") + m_botToken + u'/' + method, query);
}

QCoro::Task<Json> TelegramApi::get(QString method, TextPairs query)
{
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    const PelmoraResponse response = co_await http()->get(url(method, query), std::move(options));
    co_return result(method, response);
}

QCoro::Task<Json> TelegramApi::postJson(QString method, Json body)
{
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    const PelmoraResponse response = co_await http()->postJson(url(method), std::move(body), std::move(options));
    co_return result(method, response);
}

QCoro::Task<Json> TelegramApi::multipart(QString method, TextPairs fields, QList<HttpFilePart> files)
{
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    const PelmoraResponse response
        = co_await http()->multipart(url(method), std::move(fields), std::move(files), std::move(options));
    co_return result(method, response);
}

Json TelegramApi::result(const QString& method, const PelmoraResponse& response) const
{
    // Only "ok": true decides success, whatever the status says.
    const std::optional<Json> body = response.json();
    if (body && body->is_object()) {
        const auto ok = body->find("ok");
        if (ok != body->end() && ok->is_boolean() && ok->get<bool>()) {
            const auto it = body->find("result");
            return it == body->end() ? Json() : *it;
        }
    }
    throw TelegramApiError(method, response, m_context.clock()());
}

} // namespace pelmora
