#pragma once

#include "adapters/adapter_context.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "adapters/upload_body.h"
#include "auth/oauth1.h"
#include "http/http_errors.h"
#include "model/media_attachment.h"
#include "util/json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelmora {

/// Where X lives: the documented API host and the website (sign-in page, profiles, posts, the composer).
/// Injectable, the sign-in's pages too (`SignInPages`), so that tests stay on loopback.
struct XHosts : SignInPages, ApiAndWeb<"https://api.x.com", "https://x.com"> { };

/// The host name of X's developer console, as the help texts quote it.
inline constexpr const char* xDeveloperConsole = "console.x.com";

/// The addresses of X's Articles and sign-in that more than the client reach (the host comes from `XHosts`);
/// the client names the paths of its own calls where it makes them.
namespace XEndpoints {
QUrl articleDraft(const XHosts& hosts);
/// The draft's id goes into the path URL-encoded.
QUrl articlePublish(const XHosts& hosts, const QString& draftId);
QUrl authorize(const XHosts& hosts);
QUrl token(const XHosts& hosts);
QUrl revoke(const XHosts& hosts);
} // namespace XEndpoints

/// The signed-in user as "/2/users/me" gives it.
struct XUser {
    QString id;
    /// Without the at sign.
    QString username;
    /// The username when X gives no name.
    QString name;
    std::optional<QString> profileImageUrl;
    std::optional<QString> subscriptionType;
    std::optional<QString> verifiedType;
    /// The "x-access-level" header ("read", "read-write", …).
    std::optional<QString> accessLevel;
};

/// One client of X per publish attempt, connect or plan reading, over the context's HTTP client: an OAuth 2
/// account sends its access token as a bearer token, an OAuth 1.0a account signs every request with its
/// four keys (bodies are not signed). Nothing here catches: a refusal is the HttpFailure the client throws.
class XApi : public JsonApi {
public:
    static constexpr qint64 simpleUploadLimit = 5'242'880;
    static constexpr qint64 chunkSize = 4'194'304;
    static constexpr int altTextLimit = 1000;
    static constexpr int processingQueries = 180;
    static constexpr std::chrono::seconds processingBudget { 1800 };
    static constexpr std::chrono::seconds defaultProcessingWait { 2 };
    static constexpr std::chrono::seconds longestProcessingWait { 30 };

    /// `bearer` for an OAuth 2 account, `signer` for OAuth 1.0a keys.
    /// `delay`: the waits between processing queries (none: the context's timer).
    XApi(AdapterContext& context, XHosts hosts, std::optional<QString> bearer, std::optional<OAuth1Signer> signer,
        Delay delay = {});

    const XHosts& hosts() const { return m_hosts; }

    QCoro::Task<XUser> me();
    /// Revokes an OAuth 2 access token of the app `clientId` (with its secret when it has one); the answer,
    /// whatever its status, is left unread.
    QCoro::Task<void> revokeToken(QString clientId, QString clientSecret, QString accessToken);
    /// Creates one post; gives its id.
    QCoro::Task<QString> createPost(
        std::optional<QString> replyTo, QStringList mediaIds, std::optional<QString> replySetting, QString text);
    /// Saves a rendered X Article (title, content state, cover) as a draft; gives the draft's id.
    QCoro::Task<QString> createArticleDraft(Json article);
    /// The same for the Article already written as JSON text (UTF-8), which is sent as it is.
    QCoro::Task<QString> createArticleDraft(QByteArray articleJson);
    /// Publishes a saved draft; gives the id of the post that carries the Article.
    QCoro::Task<QString> publishArticle(QString draftId);
    /// Uploads the media of one post in order (photos in one request up to 5 MiB, videos and larger files in
    /// 4 MiB chunks, then the wait for X's processing and the alt text); the ids in the same order.
    QCoro::Task<QStringList> uploadAll(MediaList items);

    /// The publish error of a failed X answer, with the sentence for the person and the wait X asks for.
    static PublishError mapError(const HttpFailure& failure, const DateTime& now);
    /// The most telling message of an X error body; none when it has none.
    static std::optional<QString> errorMessage(const Json& body);
    /// The wait before X takes calls again: "x-rate-limit-reset", else Retry-After.
    static std::optional<std::chrono::milliseconds> resetAfter(const PelmoraResponse& response, const DateTime& now);
    /// The media category X files an item under; audio has none (std::invalid_argument).
    static QString category(const MediaAttachment& item);
    /// The file name sent with an upload: the item's own, else the last part of its path.
    static QString fileName(const MediaAttachment& item);

private:
    QCoro::Task<PelmoraResponse> call(QString method, QUrl url, SendOptions options);
    QCoro::Task<QString> simpleUpload(MediaAttachment item, UploadBody body);
    QCoro::Task<QString> chunkedUpload(MediaAttachment item, UploadBody body);
    QCoro::Task<void> awaitProcessing(QString mediaId, Json info);
    QCoro::Task<void> setAltText(QString mediaId, QString text);
    static QString requireMediaId(const Json& data, const PelmoraResponse& response);

    XHosts m_hosts;
    std::optional<OAuth1Signer> m_signer;
    Delay m_delay;
};

/// How X's failures are worded: refusals by `XApi::mapError`, "Could not reach X: …" and "X did not answer
/// in time: …" for an unreachable X.
const NetworkErrors& xErrors();

} // namespace pelmora
