#pragma once

#include "adapters/connect_spec.h"
#include "adapters/json_api.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/json.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

namespace pelmora {

/// Where Discord lives: the API base of the webhooks, the web and CDN hosts and the webhook
/// documentation. Injectable so that tests stay on loopback.
struct DiscordHosts {
    /// The host names a pasted webhook address may use (with "ptb." or "canary." in front).
    QString host = QStringLiteral("discord.com");
    QString legacyHost = QStringLiteral("discordapp.com");
    /// Every stored webhook is written on this base.
    QUrl apiBase { QStringLiteral("https://discord.com/api/v10") };
    QString web = QStringLiteral("https://discord.com");
    QString cdn = QStringLiteral("https://cdn.discordapp.com");
    QString home = QStringLiteral("https://discord.com");
};

/// A parsed webhook address: the webhook's id and token and, from the pasted address's query, a thread.
struct DiscordWebhook {
    QString id;
    QString token;
    std::optional<QString> threadId {};

    /// The canonical execute address on `hosts.apiBase`, without any query.
    QUrl url(const DiscordHosts& hosts) const;

    /// A webhook address on Discord's hosts (any API version), or one on `hosts.apiBase`; throws
    /// ConnectException on "webhook_url" for anything else.
    static DiscordWebhook parse(const QString& text, const DiscordHosts& hosts);
};

/// One webhook's calls. The address carries the webhook's token, so no other is sent; every answer comes back
/// whatever its status, for its caller to read.
class DiscordApi : public JsonApi {
public:
    DiscordApi(AdapterContext& context, QUrl webhook);

    /// The webhook itself, to check it.
    QCoro::Task<PelmoraResponse> webhook();
    /// A message without files, sent to the webhook's address as given (with its query).
    QCoro::Task<PelmoraResponse> postMessage(Json payload);
};

/// The publish error of Discord's refusal, `label` naming the message ("Discord part 2/3").
PublishError discordError(const PelmoraResponse& response, const QString& label, const DateTime& now);

/// A rate-limited message waits out its retry delay (one second when it gave none) before its one retry;
/// anything else has no flood wait.
std::optional<std::chrono::microseconds> discordFloodWait(const std::exception_ptr& error);

} // namespace pelmora
