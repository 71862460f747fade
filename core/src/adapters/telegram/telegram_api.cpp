#include "adapters/telegram/telegram_api.h"

#include "adapters/chat/chat_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "http/pelmora_response.h"

#include <cmath>
#include <utility>

namespace pelmora {

using namespace std::chrono_literals;

namespace {

/// What the Bot API's refusals mean, by the error code (every code from 500 up looked up as 500), the
/// description's words (lower case) and whether the answer asks for a wait or names the supergroup a group
/// became. In a message, "{place}" stands for "Telegram <method>", "{description}" for the API's words,
/// "{seconds}" for the wait, "{chat}" for the supergroup's id. Any other refusal is "{place}: {description}"
/// of kind platform.
const ErrorTable& refusalTable()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{place}: flood limit, wait {seconds} s ({description})"),
            .marks = { QStringLiteral("flood wait") },
            .waits = true },
        { .kind = K::configuration,
            .message = QStringLiteral("The group was upgraded to a supergroup ({chat}). Reconnect it in PELMORA."),
            .marks = { QStringLiteral("migrated") } },
        { .statuses = { 401 },
            .kind = K::auth,
            .message
            = QStringLiteral("The bot token was rejected (revoked in @BotFather?). Reconnect with a new token.") },
        { .kind = K::auth,
            .message
            = QStringLiteral("The bot token was rejected (revoked in @BotFather?). Reconnect with a new token."),
            .mentions = { { QStringLiteral("unauthorized") } } },
        { .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral(
                "The bot may not post here ({description}). Add it as an administrator with \"Post Messages\".") },
        { .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral(
                "The bot may not post here ({description}). Add it as an administrator with \"Post Messages\"."),
            .mentions = { { QStringLiteral("administrator rights"), QStringLiteral("not enough rights"),
                QStringLiteral("have no rights"), QStringLiteral("bot is not a member") } } },
        { .kind = K::configuration,
            .message
            = QStringLiteral("Telegram cannot find the chat. Check the chat id and that the bot was added to it."),
            .mentions = { { QStringLiteral("chat not found") } } },
        { .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("{place}: file too large ({description})") },
        { .kind = K::validation,
            .message = QStringLiteral("{place}: file too large ({description})"),
            .mentions = { { QStringLiteral("too big"), QStringLiteral("too large") } } },
        { .statuses = serverErrorStatuses(),
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{place}: Telegram server error {code}") },
        { .statuses = { 400 }, .kind = K::validation, .message = QStringLiteral("{place}: {description}") },
    };
    return table;
}

} // namespace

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
    QStringList marks;
    if (m_retryAfter)
        marks.append(QStringLiteral("flood wait"));
    if (m_migrateToChatId)
        marks.append(QStringLiteral("migrated"));
    const ErrorRow* row = refusalTable().match(std::nullopt, code, m_description.toLower(), marks);
    const QString seconds = m_retryAfter
        ? QString::number(std::chrono::duration_cast<std::chrono::seconds>(*m_retryAfter).count())
        : QStringLiteral("?");
    PublishError error;
    error.statusCode = code;
    error.raw = chatSnippet(JsonApi::rawText(body()));
    error.kind = row ? row->kind : PublishErrorKind::platform;
    error.retryable = row && row->retryable;
    error.message = fillIn(row ? row->message : QStringLiteral("{place}: {description}"),
        { { u"place", QStringLiteral("Telegram ") + m_method }, { u"description", m_description },
            { u"seconds", seconds }, { u"code", QString::number(code) },
            { u"chat", m_migrateToChatId.value_or(QString()) } });
    if (row && row->notAllowed)
        error.notAllowed = true;
    if (row && row->waits)
        error.retryAfter = m_retryAfter;
    return error;
}

std::optional<std::chrono::microseconds> telegramFloodWait(const std::exception_ptr& error)
{
    static const ErrorTable rateLimited = { { .statuses = { 429 } } };
    const auto refusal = failureOf<TelegramApiError>(error);
    if (!refusal || !rateLimited.match(std::nullopt, refusal->effectiveCode()))
        return std::nullopt;
    return refusal->retryAfter().value_or(1s);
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
