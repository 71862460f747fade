#pragma once

#include "adapters/adapter_context.h"
#include "adapters/json_api.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "model/publish_result.h"
#include "util/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

namespace pelmora {

/// Where Telegram lives: the Bot API host, the public link host (t.me) and the home page. Injectable so
/// that tests stay on loopback.
struct TelegramHosts {
    QUrl api { QStringLiteral("https://api.telegram.org") };
    /// The public links of channels and messages, and the share page.
    QString publicLink = QStringLiteral("t.me");
    /// The other name of the public links, which pasted links may use.
    QString publicLinkAlias = QStringLiteral("telegram.me");
    QString home = QStringLiteral("https://telegram.org");

    /// The Bot API host's name, as messages name it.
    QString apiHostName() const { return api.host(); }
};

/// A refusal from the Bot API, whatever its HTTP status: an answer without "ok": true. It is the HTTP
/// layer's refusal too, so that the failure funnel and the create journal know the network answered.
class TelegramApiError : public HttpFailure {
public:
    TelegramApiError(QString method, PelmoraResponse response, const DateTime& now);

    const QString& method() const { return m_method; }
    int statusCode() const { return response().statusCode; }
    const std::optional<int>& errorCode() const { return m_errorCode; }
    const QString& description() const { return m_description; }
    const std::optional<std::chrono::milliseconds>& retryAfter() const { return m_retryAfter; }
    const std::optional<QString>& migrateToChatId() const { return m_migrateToChatId; }

    /// The answer's "error_code", else the HTTP status.
    int effectiveCode() const { return m_errorCode.value_or(statusCode()); }
    /// "TelegramApiError(<method> <code>: <description>)".
    QString text() const;
    /// The publish error of the refusal, with the sentence for the person.
    PublishError toPublishError() const;

private:
    QString m_method;
    std::optional<int> m_errorCode;
    QString m_description;
    std::optional<std::chrono::milliseconds> m_retryAfter;
    std::optional<QString> m_migrateToChatId;
};

/// How long a flood-limited send waits before its one retry: the refusal's delay (one second when it
/// gave none) for a 429; none for every other failure.
std::optional<std::chrono::microseconds> telegramFloodWait(const std::exception_ptr& error);

/// The Bot API client of one connect or publish attempt: one call is one method, named in the path after
/// the bot token. Every answer that arrived without "ok": true is a TelegramApiError; transport failures
/// and cancellation pass unchanged. The token appears in request paths only, which the HTTP layer never
/// logs or quotes whole.
class TelegramApi : public JsonApi {
public:
    TelegramApi(AdapterContext& context, const TelegramHosts& hosts, QString token);

    /// "<api host>/bot<token>/<method>".
    QUrl url(const QString& method, const TextPairs& query = {}) const;

    QCoro::Task<Json> get(QString method, TextPairs query = {});
    QCoro::Task<Json> postJson(QString method, Json body);
    QCoro::Task<Json> multipart(QString method, TextPairs fields, QList<HttpFilePart> files);

private:
    Json result(const QString& method, const PelmoraResponse& response) const;

    QString m_botToken;
};

} // namespace pelmora
