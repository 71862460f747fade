#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/connected_account.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// A homeserver's refusal: any answer outside 200-299 (and an upload answer without a content address). It
/// is an HttpFailure, so the failure funnel sees a refusal and words it with `matrixErrors`.
class MatrixApiError : public HttpFailure {
public:
    /// Reads the Matrix error body ("errcode", "error", "retry_after_ms", "soft_logout") of the answer; `now`
    /// reckons a Retry-After date.
    explicit MatrixApiError(PelmoraResponse response, const DateTime& now = systemClock());
    /// The same answer with `error` standing for the body's own.
    MatrixApiError(PelmoraResponse response, QString error, const DateTime& now);

    int status() const { return response().statusCode; }
    const std::optional<QString>& errcode() const { return m_errcode; }
    const std::optional<QString>& error() const { return m_error; }
    /// The Retry-After header, else "retry_after_ms"; none when the server named no wait.
    const std::optional<std::chrono::milliseconds>& retryAfter() const { return m_retryAfter; }
    bool softLogout() const { return m_softLogout; }

    /// The error, else the code, else "HTTP <status>".
    QString errorMessage() const;
    /// "MatrixApiError(<status> <errcode>: <error>)"
    QString toString() const;
    /// The publish error of this refusal, its message opened by `label` ("Matrix", "Matrix refresh").
    PublishError toPublishError(const QString& label) const;

private:
    std::optional<QString> m_errcode;
    std::optional<QString> m_error;
    std::optional<std::chrono::milliseconds> m_retryAfter;
    bool m_softLogout = false;
};

/// The Matrix refusal inside a failure; none for any other failure.
std::optional<MatrixApiError> matrixApiErrorOf(const std::exception_ptr& error);

/// The path segments under "_matrix/" of a client-server endpoint: "client", "v3", then `segments`.
QStringList matrixClient(const QStringList& segments);

/// Plain http only to this computer (localhost, 127.0.0.1): a homeserver elsewhere would see the password
/// and the token.
bool homeserverSchemeIsSafe(const QUrl& url);
/// Whether an account's stored homeserver may receive its sign-in, as a typed one may: valid, with a host,
/// a safe scheme and no user name or password.
bool storedHomeserverTakesSignIn(const QUrl& base);
/// The account's stored homeserver; an AdapterException (reconnect) when it may not receive the sign-in.
QUrl storedHomeserver(const ConnectedAccount& account);

/// A thin client of one homeserver's client-server API, for one connect step, publish call, renewal or
/// logout. Every answer outside 200-299 throws MatrixApiError; transport failures come from the HTTP client
/// unchanged. The token travels only in the Authorization header, never in an address.
class MatrixApi : public JsonApi {
public:
    /// The most answer bytes of an API call: every answer of the calls made here is small.
    static constexpr qint64 answerLimit = 1'048'576;

    /// `base`: the client base found by discovery; `accessToken`: none before sign-in.
    MatrixApi(AdapterContext& context, QUrl base, std::optional<QString> accessToken = std::nullopt);

    /// The address of `segments` under "<base path>/_matrix/", each an encoded path segment, with the query
    /// when one is given.
    QUrl uri(const QStringList& segments, const TextPairs& query = {}) const;

    QCoro::Task<Json> get(QStringList segments);
    /// As `get`, but a 404 gives none: the state or setting does not exist.
    QCoro::Task<std::optional<Json>> getOptional(QStringList segments);
    /// A JSON POST; `auth` false sends no token (sign-in, renewal).
    QCoro::Task<Json> post(QStringList segments, Json body, bool auth = true, TextPairs query = {});
    QCoro::Task<Json> put(QStringList segments, Json body);
    /// Uploads the bytes to the media repository; gives the "mxc://" content address.
    QCoro::Task<QString> upload(UploadBody body, QString contentType, QString fileName);

    /// The client discovery file of the server at the base ("/.well-known/matrix/client"), read up to
    /// `limit` bytes: the answer, whatever its status.
    QCoro::Task<PelmoraResponse> wellKnownClient(qint64 limit);
    /// The client-server versions the server speaks ("client/versions"): the answer, whatever its status.
    QCoro::Task<PelmoraResponse> versions();

    /// The answer's JSON object (empty when it has none) for a status of 200-299; else MatrixApiError.
    static Json check(const PelmoraResponse& response, const DateTime& now);

private:
    SendOptions options(bool auth) const;
};

/// How a homeserver's refusals and failures are worded while publishing: `MatrixApiError::toPublishError`
/// with the label "Matrix" for a refusal, "Could not reach <place>: ..." for an unreachable server.
const NetworkErrors& matrixErrors();

} // namespace pelmora
