/*
 * Turns a pasted webhook address into an id, a token and perhaps a thread, sends requests to it,
 * and sorts Discord's refusals into publish errors. Whatever host or API version was pasted, url()
 * rebuilds the address on hosts.apiBase. The request methods hand a refusal back as an ordinary
 * response, so the caller has to check the status and pass a refusal to discordError. The delay
 * that discordError puts into retryAfter is the one discordFloodWait later reads from the thrown
 * exception.
 */
#include "adapters/discord/discord_api.h"

#include "adapters/chat/chat_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "text/white_space.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace pelmora {

using namespace std::chrono_literals;

QUrl DiscordWebhook::url(const DiscordHosts& hosts) const
{
    QUrl out = hosts.apiBase;
    // setPath replaces the whole path, so the base's own path has to be put in front again: with
    // the default base, id 12345 and token T give /api/v10/webhooks/12345/T.
    out.setPath(hosts.apiBase.path() + QStringLiteral("/webhooks/") + id + u'/' + token);
    out.setQuery(QString());
    return out;
}

DiscordWebhook DiscordWebhook::parse(const QString& text, const DiscordHosts& hosts)
{
    const QString trimmed = trimmedText(text);
    // Groups 1 to 3 are the id, the token and the query text. One slash may follow the token, but
    // the \z anchor refuses any further path segment.
    const QString tail = QStringLiteral("/webhooks/([0-9]{5,25})/([A-Za-z0-9_-]{20,200})/?(?:\\?(.*))?\\z");
    const QRegularExpression discord(QStringLiteral("\\Ahttps://(?:ptb\\.|canary\\.)?(?:")
            + QRegularExpression::escape(hosts.host) + u'|' + QRegularExpression::escape(hosts.legacyHost)
            + QStringLiteral(")/api(?:/v[0-9]+)?") + tail,
        QRegularExpression::DotMatchesEverythingOption);
    // Accepts what url() writes, so a stored address parses again even when apiBase is not one of
    // Discord's public hosts, such as a loopback base with a port.
    const QRegularExpression own(QStringLiteral("\\A") + QRegularExpression::escape(hosts.apiBase.toString()) + tail,
        QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch m = discord.match(trimmed);
    if (!m.hasMatch())
        m = own.match(trimmed);
    if (!m.hasMatch())
        throw ConnectException(QStringLiteral("That is not a Discord webhook URL. It looks like https://") + hosts.host
                + QStringLiteral("/api/webhooks/1234…/AbCd… (Copy Webhook URL in the channel's Integrations)."),
            QStringLiteral("webhook_url"));
    DiscordWebhook hook { m.captured(1), m.captured(2) };
    // The start is -1 when the address had no "?". A blank thread_id counts as none, so threadId
    // is never set to an empty value here.
    if (m.capturedStart(3) >= 0) {
        const QString thread = QUrlQuery(m.captured(3)).queryItemValue(QStringLiteral("thread_id"), QUrl::FullyDecoded);
        if (!isBlank(thread))
            hook.threadId = thread;
    }
    return hook;
}

DiscordApi::DiscordApi(AdapterContext& context, QUrl webhook)
    : JsonApi(context, std::move(webhook), std::nullopt,
        Setup { .auth = ApiAuth::none, .network = QStringLiteral("Discord") })
{ }

QCoro::Task<PelmoraResponse> DiscordApi::webhook()
{
    SendOptions options;
    options.throwOnError = false;
    co_return co_await http()->get(base(), std::move(options));
}

QCoro::Task<PelmoraResponse> DiscordApi::postMessage(Json payload)
{
    SendOptions options;
    options.throwOnError = false;
    co_return co_await http()->postJson(base(), payload, std::move(options));
}

namespace {

/// What Discord's refusals mean, by status and JSON error code.
/// In a message, "{label}" stands for the step, "{message}" for Discord's words, "{status}" for the status
/// and "{global}" for " (global)" on a limit of the whole bot. Any other refusal is "{label}: {message}" of
/// kind platform.
const ErrorTable& discordRefusals()
{
    using K = PublishErrorKind;
    // Only the 429 row sets waits, which makes discordError look for a delay. That row and the
    // server errors are the ones that set retryable.
    static const ErrorTable table = {
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: rate limited{global}"),
            .waits = true },
        { .codes = { QStringLiteral("20030"), QStringLiteral("100054") },
            .statuses = { 401, 403, 404 },
            .kind = K::auth,
            .message
            = QStringLiteral("{label}: the webhook no longer works ({message}). Create a new one and reconnect.") },
        { .codes = { QStringLiteral("80010") },
            .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("{label}: files too large for this server ({message})") },
        { .statuses = serverErrorStatuses(),
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{label}: Discord server error {status}") },
        { .statuses = { 400 }, .kind = K::validation, .message = QStringLiteral("{label}: {message}") },
    };
    return table;
}

} // namespace

PublishError discordError(const PelmoraResponse& response, const QString& label, const DateTime& now)
{
    const int status = response.statusCode;
    const Json body = response.jsonMap();
    const auto member = [&body](const char* key) -> const Json& {
        static const Json absent;
        const auto it = body.find(key);
        return it == body.end() ? absent : *it;
    };
    const std::optional<std::int64_t> code = chatInt(member("code"));
    const QString message = chatStr(member("message")).value_or(QStringLiteral("HTTP ") + QString::number(status));
    const ErrorRow* row
        = discordRefusals().match(code ? std::optional<QString>(QString::number(*code)) : std::nullopt, status);
    const bool global = member("global").is_boolean() && member("global").get<bool>();
    PublishError error;
    error.statusCode = status;
    error.raw = chatSnippet(JsonApi::rawText(response.body()));
    error.kind = row ? row->kind : PublishErrorKind::platform;
    error.retryable = row && row->retryable;
    error.message = fillIn(row ? row->message : QStringLiteral("{label}: {message}"),
        { { u"label", label }, { u"message", message }, { u"status", QString::number(status) },
            { u"global", global ? QStringLiteral(" (global)") : QString() } });
    if (row && row->waits) {
        // The body gives seconds, possibly fractional, and is preferred to the response's own
        // retryAfter. Rounding up keeps the wait from ending early: 1.2345 becomes 1234.5 and then
        // 1235 milliseconds.
        const Json& after = member("retry_after");
        if (after.is_number())
            error.retryAfter = std::chrono::milliseconds(qint64(std::ceil(after.get<double>() * 1000.0)));
        else
            error.retryAfter = response.retryAfter(now);
    }
    return error;
}

std::optional<std::chrono::microseconds> discordFloodWait(const std::exception_ptr& error)
{
    // Decides by the status code alone, so a retryable server error gets no flood wait.
    static const ErrorTable rateLimited = { { .statuses = { 429 } } };
    const auto failure = failureOf<AdapterException>(error);
    if (!failure || !rateLimited.match(std::nullopt, failure->error().statusCode))
        return std::nullopt;
    return failure->error().retryAfter.value_or(1s);
}

} // namespace pelmora
