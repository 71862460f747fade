#include "adapters/discord/discord_api.h"

#include "adapters/chat/chat_common.h"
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
    out.setPath(hosts.apiBase.path() + QStringLiteral("/webhooks/") + id + u'/' + token);
    out.setQuery(QString());
    return out;
}

DiscordWebhook DiscordWebhook::parse(const QString& text, const DiscordHosts& hosts)
{
    const QString trimmed = trimmedText(text);
    const QString tail = QStringLiteral("/webhooks/([0-9]{5,25})/([A-Za-z0-9_-]{20,200})/?(?:\\?(.*))?\\z");
    const QRegularExpression discord(QStringLiteral("\\Ahttps://(?:ptb\\.|canary\\.)?(?:")
            + QRegularExpression::escape(hosts.host) + u'|' + QRegularExpression::escape(hosts.legacyHost)
            + QStringLiteral(")/api(?:/v[0-9]+)?") + tail,
        QRegularExpression::DotMatchesEverythingOption);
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
    if (m.capturedStart(3) >= 0) {
        const QString thread = QUrlQuery(m.captured(3)).queryItemValue(QStringLiteral("thread_id"), QUrl::FullyDecoded);
        if (!isBlank(thread))
            hook.threadId = thread;
    }
    return hook;
}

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
    PublishError error;
    error.statusCode = status;
    error.raw = chatSnippet(JsonApi::rawText(response.body()));
    const auto set = [&error](PublishErrorKind kind, QString sentence, bool retryable = false) {
        error.kind = kind;
        error.message = std::move(sentence);
        error.retryable = retryable;
        return error;
    };
    if (status == 429) {
        const Json& after = member("retry_after");
        if (after.is_number())
            error.retryAfter = std::chrono::milliseconds(qint64(std::ceil(after.get<double>() * 1000.0)));
        else
            error.retryAfter = response.retryAfter(now);
        const bool global = member("global").is_boolean() && member("global").get<bool>();
        return set(PublishErrorKind::quota,
            label + QStringLiteral(": rate limited") + (global ? QStringLiteral(" (global)") : QString()), true);
    }
    if (status == 401 || status == 403 || status == 404 || code == 20030 || code == 100054)
        return set(PublishErrorKind::auth,
            label + QStringLiteral(": the webhook no longer works (") + message
                + QStringLiteral("). Create a new one and reconnect."));
    if (status == 413 || code == 80010)
        return set(PublishErrorKind::validation,
            label + QStringLiteral(": files too large for this server (") + message + u')');
    if (status >= 500)
        return set(PublishErrorKind::network,
            label + QStringLiteral(": Discord server error ") + QString::number(status), true);
    if (status == 400)
        return set(PublishErrorKind::validation, label + QStringLiteral(": ") + message);
    return set(PublishErrorKind::platform, label + QStringLiteral(": ") + message);
}

std::optional<std::chrono::microseconds> discordFloodWait(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AdapterException& e) {
        if (e.error().statusCode != 429)
            return std::nullopt;
        return e.error().retryAfter.value_or(1s);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace pelmora
