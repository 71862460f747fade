#pragma once

#include "adapters/adapter_context.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/graph/graph_api.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "model/media_attachment.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// Where Facebook lives: the Graph API host and the website (sign-in dialog, Pages, posts, the share
/// window). Injectable, the sign-in's pages too (`SignInPages`), so that tests stay on loopback.
struct FacebookHosts : SignInPages, ApiAndWeb<"https://graph.facebook.com", "https://www.facebook.com"> { };

/// The domains a typed Page address may be on.
inline constexpr const char* facebookMainDomain = "facebook.com";
inline constexpr const char* facebookShortDomain = "fb.com";

/// The Graph addresses, on the hosts given.
namespace FacebookEndpoints {
/// The Graph base ("/v25.0/") resolved against the path (one leading "/" dropped); the query only when
/// not empty.
QUrl graph(const FacebookHosts& hosts, const QString& path, const TextPairs& query = {});
/// "oauth/access_token": the long-lived exchange.
QUrl token(const FacebookHosts& hosts);
/// The sign-in's code exchange: the test server's, else `token`.
QUrl codeExchange(const FacebookHosts& hosts);
QUrl authorize(const FacebookHosts& hosts);
/// The fixed redirect of the browser sign-in, Facebook's "Success" page.
QUrl loginSuccess(const FacebookHosts& hosts);
/// An address on the website.
QString web(const FacebookHosts& hosts, const QString& path);
} // namespace FacebookEndpoints

/// The parameters with "access_token" and, when the secret is not empty, "appsecret_proof".
TextPairs withToken(TextPairs parameters, const QString& accessToken, const std::optional<QString>& appSecret);

/// The identifier `key` of a success answer; an AdapterException "Facebook did not return <what>" with the
/// whole answer kept when it is missing.
QString requireGraphString(const Json& answer, const char* key, const QString& what);

/// The publish error of a failed Graph answer: Facebook's error object read through its codes, else the
/// HTTP layer's reading of the status. `context` starts the message.
PublishError mapGraphFailure(const HttpFailure& failure, const std::optional<QString>& context = std::nullopt,
    const DateTime& now = systemClock());
/// The wait a refusal asks for: "retry-after", else the business-use-case usage header.
std::optional<std::chrono::milliseconds> graphRetryAfter(const PelmoraResponse& response, const DateTime& now);

/// The Graph error of a failed answer, with Facebook's fallback message.
std::optional<GraphError> facebookGraphError(const HttpFailure& failure);

/// How Facebook's failures are worded: refusals by `mapGraphFailure`, "Facebook did not answer in time" and
/// "Could not reach Facebook: …" for an unreachable Facebook.
const NetworkErrors& facebookErrors();

/// One Page (or user) token's requests to the Graph API over the context's HTTP client. GET and DELETE
/// carry the token in the query, POSTs in the form. Nothing here catches: a refusal is the HttpFailure the
/// client throws (or the answer, where `throwOnError` is off).
class FacebookGraph : public JsonApi {
public:
    static constexpr std::chrono::milliseconds videoTimeout { 1'800'000 };

    FacebookGraph(AdapterContext& context, FacebookHosts hosts, QString token, std::optional<QString> appSecret);

    const FacebookHosts& hosts() const { return m_hosts; }
    const QString& accessToken() const { return *token(); }
    const Logger& log() const { return m_context.log(); }
    AdapterContext& context() { return m_context; }

    QCoro::Task<PelmoraResponse> get(QString path, TextPairs query, bool throwOnError = true);
    /// A GET of an address Facebook gave (a paging address already carries its token).
    QCoro::Task<PelmoraResponse> getAddress(QUrl address);
    /// A GET of a Graph address whose query carries its own credentials (the app's token, the exchange of
    /// a user token) instead of this client's token.
    QCoro::Task<PelmoraResponse> getSigned(QUrl address, bool throwOnError = true);
    QCoro::Task<PelmoraResponse> remove(QString path);
    /// A URL-encoded POST; the answer's object.
    QCoro::Task<Json> form(QString path, TextPairs fields);
    /// A multipart POST whose one file part "source" carries the body.
    QCoro::Task<Json> upload(QString path, TextPairs fields, MediaAttachment medium, UploadBody body,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    /// A story video's bytes sent whole to the upload address the start of its upload gave (checked as
    /// Facebook's own), from offset 0; the answer's object.
    QCoro::Task<Json> sendStoryVideo(QUrl upload, UploadBody body);

    /// The extension an upload without a file name gets for its type.
    static QString extensionOf(const QString& mimeType);

private:
    FacebookHosts m_hosts;
    std::optional<QString> m_appSecret;
};

} // namespace pelmora
