#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "adapters/reddit/reddit_media.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// Where Reddit lives: the OAuth API host (the API proper) and the web host (sign-in pages, token
/// endpoints, post pages). Tests point both at loopback.
using RedditHosts = ApiAndWeb<"https://oauth.reddit.com", "https://www.reddit.com">;

/// Reddit's endpoints on the given hosts.
struct RedditEndpoints {
    QUrl authorize;
    QUrl authorizeCompact;
    QUrl token;
    QUrl revoke;
    QUrl me;
    QUrl submit;
    QUrl submitGallery;
    QUrl mediaAsset;
    QUrl comment;

    static RedditEndpoints at(const RedditHosts& hosts);
};

/// The signed-in user.
struct RedditUser {
    QString id;
    /// Without "u/".
    QString name;
    std::optional<QString> iconUrl {};
};

/// What Reddit answered to a submission.
struct RedditSubmission {
    /// Without its "t3_" prefix.
    std::optional<QString> postId;
    std::optional<QString> url;
    /// Where Reddit reports the processing of a media post.
    std::optional<QUrl> websocketUrl;
    std::optional<QString> userSubmittedPage;

    /// A copy with that post id and, when given, that address.
    RedditSubmission withPost(const QString& id, const std::optional<QString>& address = std::nullopt) const;
};

/// A thin client of the Reddit API for one account during one attempt. Nothing here catches: a refusal
/// outside 2xx is the HTTP client's HttpFailure (worded by `mapHttpError`), and a refusal inside a 2xx
/// answer (the "json" object's "errors") an AdapterException worded by `mapApiErrors`.
class RedditApi : public JsonApi {
public:
    RedditApi(AdapterContext& context, const RedditHosts& hosts, QString accessToken, QString userAgent);

    const RedditEndpoints& endpoints() const { return m_endpoints; }
    /// "Authorization: bearer <token>" and "User-Agent", in that order.
    TextPairs redditHeaders() const { return m_headers; }

    QCoro::Task<RedditUser> me();
    QCoro::Task<RedditSubmission> submit(TextPairs fields);
    QCoro::Task<RedditSubmission> submitGallery(Json body);
    /// The new comment's id, when Reddit names it.
    QCoro::Task<std::optional<QString>> comment(QString thingFullname, QString text);
    /// Leases an upload slot and sends the file to Reddit's media storage (with no sign-in: the slot's
    /// fields authorise it).
    QCoro::Task<RedditUploadedMedia> uploadMedia(RedditMediaFile file);
    /// Revokes a token at `endpoint` with the installed app's own headers (HTTP Basic, User-Agent).
    static QCoro::Task<void> revoke(AdapterContext& context, QUrl endpoint, TextPairs form, TextPairs headers);
    /// The publish error of a refused storage upload (S3's XML error).
    static PublishError storageError(const PelmoraResponse& response);

    /// The publish error of a refusal outside 2xx.
    static PublishError mapHttpError(const HttpFailure& failure, const DateTime& now);
    /// The publish error of Reddit's error list (entries as [code, message, field] or objects).
    static PublishError mapApiErrors(
        const Json& errors, const std::optional<QString>& raw, const Json& ratelimitSeconds = Json());
    /// The wait a rate-limited answer asks for: "x-ratelimit-reset" seconds rounded up, else Retry-After.
    static std::optional<std::chrono::milliseconds> rateLimitReset(
        const PelmoraResponse& response, const DateTime& now);
    /// The wait of a "ratelimit" value (seconds, rounded up), else the wait the message spells out.
    static std::optional<std::chrono::milliseconds> ratelimitWait(const Json& ratelimit, const QString& message);
    /// Throws the refusal an answer's "json" object carries in its "errors" list.
    static void throwOnErrors(const Json& json, const PelmoraResponse& response);
    /// The submission an answer of submit or submit_gallery_post names.
    static RedditSubmission submission(const PelmoraResponse& response);

private:
    RedditEndpoints m_endpoints;
    TextPairs m_headers;
};

/// How Reddit's failures are worded, for `funnelled` and the engine.
const NetworkErrors& redditErrors();

} // namespace pelmora
