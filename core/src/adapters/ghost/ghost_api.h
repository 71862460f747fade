#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/exceptions.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora {

/// A text that is no Admin API key: "expected id:secret" or "id and secret must be hexadecimal".
class GhostKeyFormatError : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// The Admin API key of a custom integration: "<id>:<secret>", both hexadecimal. It is never sent: every
/// request carries a short-lived token signed with the secret.
struct GhostAdminKey {
    /// As typed (letter case kept): Ghost looks the key up by it.
    QString id;
    /// Lower case, an even number of digits: the bytes of the signing key.
    QString secret;

    /// The key of a pasted text (spaces around it dropped). Throws GhostKeyFormatError.
    static GhostAdminKey parse(const QString& text);
    /// How the key is stored: "<id>:<secret>".
    QString text() const { return id + u':' + secret; }
    /// The compact HS256 token Ghost takes at `now`, valid for five minutes: header {"alg", "kid", "typ"},
    /// claims {"iat", "exp", "aud": "/admin/"}.
    QString token(const DateTime& now) const;

    friend bool operator==(const GhostAdminKey&, const GhostAdminKey&) = default;
};

/// Base64url without the trailing "=".
QString ghostBase64Url(const QByteArray& bytes);

/// The key of the connect form's "adminKey"; a text of the wrong shape (the Content API key, say) is a
/// ConnectException on that field that says what to copy instead.
GhostAdminKey parseGhostKeyForConnect(const QString& text);

/// The error object of a Ghost answer: the first element of its "errors".
struct GhostErrorDetails {
    /// "type", else "errorType"; empty when the answer names none.
    QString type;
    std::optional<QString> message;
    std::optional<QString> context;
};

GhostErrorDetails ghostErrorOf(const PelmoraResponse& response);

/// A client of one Ghost site's Admin API over the context's HTTP client. With a key every request is
/// signed with a token made when that attempt goes out (a retry carries a fresh one); without one its
/// requests go unsigned (the site's public information). Refusals come back as HttpFailure; `guardGhost`
/// turns them into the adapter's errors. Built for one call sequence; keeps no state between calls.
class GhostApi : public JsonApi {
public:
    /// The version of the Admin API the requests are written for.
    static const QString acceptVersion;

    GhostApi(QUrl apiUrl, AdapterContext& context, std::optional<GhostAdminKey> key);

    const std::optional<GhostAdminKey>& key() const { return m_key; }
    /// "<API URL>/ghost/api/admin/<path>" (a folder of the API URL kept), with the query when given.
    QUrl endpoint(const QString& path, const std::optional<QMap<QString, QString>>& query = std::nullopt) const;
    /// "Accept-Version" and "Accept" of every request.
    static TextPairs fixedHeaders();

    QCoro::Task<PelmoraResponse> get(QString path, std::optional<QMap<QString, QString>> query = std::nullopt);
    QCoro::Task<PelmoraResponse> deleteRoute(QString path);
    /// A new post: POST "posts/".
    QCoro::Task<PelmoraResponse> postJson(Json body, QMap<QString, QString> query);
    QCoro::Task<PelmoraResponse> uploadImage(QByteArray bytes, QString mimeType, QString fileName);
    /// A sound or video file, with the player's picture as the part "thumbnail" when given.
    QCoro::Task<PelmoraResponse> uploadMedia(
        UploadBody body, QString mimeType, QString fileName, std::optional<HttpFilePart> thumbnail);

private:
    SendOptions sendOptions(bool retrySafe) const;

    std::optional<GhostAdminKey> m_key;
    Clock m_clock;
};

/// The publish error of a Ghost refusal; `label` names the operation ("Ghost post", an upload's label) at
/// the start of the message.
PublishError mapGhostFailure(const HttpFailure& failure, const QString& label, const DateTime& now);

/// How Ghost words its failures: a refusal by `mapGhostFailure` with the step as its label, a transport
/// failure (or an answer of the wrong shape) as a network error that may be retried ("<label> failed:
/// <what the transport said>").
const NetworkErrors& ghostErrors();

/// Runs `call` (a callable giving a task); whatever it fails with leaves as an AdapterException worded by
/// `ghostErrors` with `label`, while cancellations, AdapterExceptions and bugs pass on unchanged.
template<typename Call> auto guardGhost(QString label, Clock clock, Call call) -> std::invoke_result_t<Call&>
{
    return funnelled(ghostErrors(), FailureScene { .network = QStringLiteral("Ghost"), .step = std::move(label) },
        std::move(clock), std::move(call));
}

} // namespace pelmora
