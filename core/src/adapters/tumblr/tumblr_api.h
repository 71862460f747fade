#pragma once

// What speaks Tumblr's wire format, apart from the post content: the endpoints, how one request of an
// account is authorised (an OAuth 2 bearer token or an OAuth 1.0a signature), the multipart body that
// carries a post with its files, the id of a created post, Tumblr's error bodies and their mapping, the
// wait after a rate limit and the lead time a queued post needs.

#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "adapters/upload_body.h"
#include "auth/oauth1.h"
#include "auth/secret_map.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/connected_account.h"
#include "model/publish_result.h"
#include "util/clock.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

/// Where Tumblr lives: the API host, the website host and the domain the blogs' own hosts sit below. Tests
/// point the API and website at loopback.
struct TumblrHosts : ApiAndWeb<"https://api.tumblr.com", "https://www.tumblr.com"> {
    QString blogDomain = QStringLiteral("tumblr.com");
};

/// A finished multipart body and its content type.
struct TumblrMultipart {
    /// The head texts and the files in order; a video's file is read only as the connection takes it.
    QList<UploadBody> pieces;
    QString contentType;

    /// The whole body in memory, for one whose files are all in memory (std::logic_error otherwise).
    QByteArray bytes() const;
};

/// One file of a multipart post; `part` is also the file's identifier inside the post content.
struct TumblrUpload {
    QString part;
    UploadBody body;
    QString fileName;
    QString mimeType;
};

/// How one account signs one request: headers (the bearer token), or an OAuth 1.0a signer.
struct TumblrAuth {
    TextPairs headers;
    std::optional<OAuth1Signer> signer {};

    static TumblrAuth bearer(const QString& accessToken);
    /// The request's headers: the auth headers and "Accept: application/json" (and the content type when
    /// given); with a signer, the signature of `method`, `url` and the form fields is among them.
    TextPairs requestHeaders(const QString& method, const QUrl& url, const TextPairs& form = {},
        const std::optional<QString>& contentType = std::nullopt) const;
};

/// One blog of the signed-in user, as /v2/user/info lists it.
struct TumblrBlog {
    /// Never empty.
    QString name;
    QString uuid;
    QString url;
    QString title;
    bool primary = false;
};

namespace TumblrApi {

/// The endpoints (URIs, their paths escaped by the URI builder) and the text addresses (plain https text).
QUrl authorizationEndpoint(const TumblrHosts& hosts);
QUrl tokenEndpoint(const TumblrHosts& hosts);
QUrl userInfoEndpoint(const TumblrHosts& hosts);
QUrl postsEndpoint(const TumblrHosts& hosts, const QString& blog);
QUrl deleteEndpoint(const TumblrHosts& hosts, const QString& blog);
QString avatarUrl(const TumblrHosts& hosts, const QString& blog);
QString blogUrl(const TumblrHosts& hosts, const QString& blogName);
QString postUrl(const TumblrHosts& hosts, const QString& blogName, const QString& id);

/// Whether the account signs with OAuth 1.0a keys ("authMode" is "oauth1").
bool usesOAuth1(const ConnectedAccount& account);
/// How the account signs its calls after sign-in; throws AdapterException (auth) before any request when
/// its keys or tokens are missing, or its OAuth 2 sign-in has ended. Never renews.
TumblrAuth authFor(const ConnectedAccount& account, const SecretMap& secrets, Clock clock = systemClock,
    std::function<QString()> nonce = OAuth1::randomNonce);
/// {"Authorization": "Bearer <token>"}, for the sign-in before an account exists.
TextPairs bearerHeaders(const QString& token);

/// The post's JSON and its files as one multipart body, with a random boundary.
TumblrMultipart multipart(const Json& post, const QList<TumblrUpload>& uploads);
/// The same with the given boundary.
TumblrMultipart multipartWith(const Json& post, const QList<TumblrUpload>& uploads, const QString& boundary);

/// The id of a created post: "response"."id_string" when present, else "response"."id"; none when empty.
std::optional<QString> createdId(const PelmoraResponse& response);
std::optional<QString> createdId(const Json& body);
/// The codes of the "errors" list (numbers, or texts that read as one).
QList<std::int64_t> errorCodes(const Json& body);
/// The errors' "title: detail" joined by "; ", else "meta"."msg"; none without either.
std::optional<QString> errorText(const Json& body);
/// The publish error of a refusal outside 2xx; Tumblr's error codes decide before the status. `context`
/// names the operation ("Posting to Tumblr").
PublishError mapFailure(const HttpFailure& failure, const QString& context, const DateTime& now);
/// The wait after a 429: Retry-After, else a day when the daily allowance is spent, an hour when the
/// hourly one is, else a minute.
std::chrono::milliseconds rateLimitWait(const PelmoraResponse& response, const DateTime& now);
/// The "response"."user" map of a user-info answer; an empty map when either is missing.
Json userOf(const Json& body);
/// The user's "blogs": each map with a non-empty text "name", in Tumblr's order.
QList<TumblrBlog> blogsOf(const Json& user);

/// How far ahead a queued post must be: its upload time at 153,600 bytes a second, plus five minutes.
std::chrono::seconds scheduleLead(std::int64_t totalBytes);

} // namespace TumblrApi

/// The Tumblr API for one account (or one sign-in) during one attempt. Every call carries `auth`: the bearer
/// header, or an OAuth 1.0a signature made afresh for each sending (only a form body's fields are signed).
/// Nothing here catches: a refusal outside 2xx is the HTTP client's HttpFailure.
class TumblrClient : public JsonApi {
public:
    TumblrClient(AdapterContext& context, const TumblrHosts& hosts, TumblrAuth auth);

    /// GET /v2/user/info.
    QCoro::Task<PelmoraResponse> userInfo();
    /// POST /v2/blog/<blog>/posts: with files one multipart body carrying the post and its files, else JSON.
    QCoro::Task<PelmoraResponse> createPost(QString blog, Json post, QList<TumblrUpload> uploads);
    /// POST /v2/blog/<blog>/post/delete with the form {"id": id}.
    QCoro::Task<PelmoraResponse> deletePost(QString blog, QString id);

private:
    SendOptions signedOptions(const QString& method, const QUrl& url, const TextPairs& form,
        const std::optional<QString>& contentType = std::nullopt) const;

    TumblrHosts m_hosts;
    TumblrAuth m_auth;
};

/// How Tumblr's failures are worded for a post: refusals by `mapFailure` ("Posting to Tumblr"), an
/// unreachable Tumblr as "Could not reach Tumblr: <reason>".
const NetworkErrors& tumblrErrors();

} // namespace pelmora
