#pragma once

// Google's YouTube Data API v3 as the YouTube adapter reaches it: the endpoints, the client of one attempt,
// the reading of Google's error answers and their wording, the wait until the daily quota resets, and the
// small readers the resumable upload needs.

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/date_time.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

namespace pelmora {

/// Where the adapter reaches Google and YouTube. Tests point every host at loopback.
struct YouTubeHosts {
    /// The Data API and its upload endpoints.
    QUrl api = QUrl(QStringLiteral("https://www.googleapis.com"));
    /// The token and revocation endpoints.
    QUrl oauth = QUrl(QStringLiteral("https://oauth2.googleapis.com"));
    /// The browser sign-in page.
    QUrl accounts = QUrl(QStringLiteral("https://accounts.google.com"));
    /// YouTube's own pages (channels, upload, phone verification).
    QUrl web = QUrl(QStringLiteral("https://www.youtube.com"));
    /// The short links of videos.
    QUrl shortLink = QUrl(QStringLiteral("https://youtu.be"));
};

/// The endpoints on the given hosts.
struct YouTubeEndpoints {
    QUrl authorize;
    QUrl token;
    QUrl revoke;
    QUrl channelsMine;
    QUrl api;

    QUrl video(const QString& id) const;
    QUrl thumbnailSet(const QString& videoId) const;
    QUrl uploadSession(bool notifySubscribers) const;

    static YouTubeEndpoints at(const YouTubeHosts& hosts);
};

/// The scope addresses of the sign-in: upload, read-only, and the one that can also delete videos.
namespace YouTubeScopes {
QString upload();
QString readonly();
QString forceSsl();
/// The three scopes that let the app delete videos.
QStringList deleting();
} // namespace YouTubeScopes

/// The reason and the message of a Google error answer; each empty when absent.
std::pair<QString, QString> googleErrorReason(const PelmoraResponse& response);

/// The publish error of an answer outside 2xx; `label` names the operation ("YouTube video upload").
PublishError mapYouTubeError(const PelmoraResponse& response, const QString& label, const DateTime& now);

/// The wait from `now` to the next midnight in US Pacific time, when YouTube's daily quota resets.
std::chrono::milliseconds untilPacificMidnight(const DateTime& now);

/// Whether the granted scope text (scopes split at single spaces) holds a scope that can delete videos.
bool scopesAllowDelete(const QString& grantedScopes);

/// The next byte to send after a resumable upload's "range" header ("bytes=0-1048575" gives 1048576);
/// 0 for none or a value that does not read.
qint64 parseUploadedOffset(const std::optional<QString>& range);

/// "YouTube: network error (<transport message>)" for a transport failure, the mapped error of a refusal,
/// the error of an AdapterException; none for a failure of any other kind.
std::optional<PublishError> youtubeNetworkError(const std::exception_ptr& failure, const DateTime& now);

/// How YouTube's failures are worded, for `funnelled` and the engine.
const NetworkErrors& youtubeErrors();

/// A thin client of the YouTube Data API for one attempt, with the account's access token. Error statuses
/// are answered, not thrown: the callers word them with `mapYouTubeError`.
class YouTubeApi : public JsonApi {
public:
    YouTubeApi(AdapterContext& context, const YouTubeHosts& hosts, QString accessToken);

    const YouTubeEndpoints& endpoints() const { return m_endpoints; }
    /// "Authorization: Bearer <token>".
    TextPairs auth() const;

    QCoro::Task<PelmoraResponse> channelsMine();
    QCoro::Task<PelmoraResponse> deleteVideo(QString id);
    QCoro::Task<PelmoraResponse> setThumbnail(QString videoId, QByteArray bytes, QString contentType);

    /// Opens a resumable upload session for `total` bytes and gives its address. A refusal throws the
    /// mapped AdapterException; an address that is not https on Google's upload host (any loopback host in
    /// tests) is refused before the token could go there.
    QCoro::Task<QUrl> openSession(Json metadata, qint64 total, QString mimeType, bool notifySubscribers);
    /// Sends the bytes of the file at `path` from `offset` to its end (`total` bytes in all) to the session,
    /// read from disk as the connection takes them. This and `probe` send the token only to a session on
    /// Google's upload host over https (as `openSession` takes it), refused with an AdapterException else.
    QCoro::Task<PelmoraResponse> sendFrom(QUrl session, QString path, qint64 offset, qint64 total, QString mimeType);
    /// Asks the session how much it holds ("Content-Range: bytes */<total>").
    QCoro::Task<PelmoraResponse> probe(QUrl session, qint64 total);

    /// Revokes a token; the answer is not looked at.
    static QCoro::Task<void> revoke(AdapterContext& context, QUrl endpoint, QString token);

private:
    YouTubeEndpoints m_endpoints;
    QString m_accessToken;
};

} // namespace pelmora
