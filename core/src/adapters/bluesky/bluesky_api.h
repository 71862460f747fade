#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/delay.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelmora {

/// A session as createSession and refreshSession answer it.
struct BlueskySession {
    QString accessJwt;
    QString refreshJwt;
    QString did;
    QString handle;
    /// The account's own server, from the DID document; none when the answer has none.
    std::optional<QUrl> pds;
    std::optional<bool> active;
    std::optional<QString> status;

    /// Throws JsonReadException "Session response is missing accessJwt/refreshJwt/did".
    static BlueskySession fromJson(const Json& json);
};

/// A record's address and content id, as replies point at their root and parent.
struct StrongRef {
    QString uri;
    QString cid;
    Json toJson() const { return { { "uri", uri }, { "cid", cid } }; }
    bool operator==(const StrongRef&) const = default;
};

/// What a link card shows of a web page.
struct LinkPreview {
    QString url;
    /// At most 300 characters.
    QString title;
    /// At most 1,000 characters.
    QString description;
    std::optional<QUrl> image;
    bool operator==(const LinkPreview&) const = default;
};

/// The public Bluesky account-hosting service, and the Bluesky video service.
const QUrl& blueskyDefaultService();
const QUrl& blueskyVideoService();

/// "https", or plain "http" on this machine (a loopback address, "localhost", or a name under ".localhost"):
/// an app password never travels unencrypted over a network.
bool blueskySchemeAllowed(const QUrl& address);

/// "/xrpc/<method>" on the base address's scheme, host and port, with the query when one is given.
QUrl xrpcUrl(const QUrl& base, const QString& method, const TextPairs& query = {});

/// The first "#atproto_pds" service of a DID document with an http(s) endpoint.
std::optional<QUrl> pdsFromDidDoc(const Json& didDoc);

std::optional<QString> xrpcErrorCode(const PelmoraResponse& response);
std::optional<QString> xrpcMessage(const PelmoraResponse& response);
/// Retry-After, else the "ratelimit-reset" moment (Unix seconds) reckoned from `now`.
std::optional<std::chrono::milliseconds> rateLimitResetIn(const PelmoraResponse& response, const DateTime& now);
/// The publish error of an XRPC error answer; `context` names the service in the messages. A record
/// refused for a blob over its size limit ("blob too big (maximum N, got M)") is a validation error that
/// gives the server's limit.
PublishError mapBlueskyFailure(
    const HttpFailure& failure, const DateTime& now, const QString& context = QStringLiteral("Bluesky"));
/// How Bluesky words its failures: refusals by `mapBlueskyFailure`, the rest plainly.
const NetworkErrors& blueskyErrors();

/// The largest time a TID holds: 53 bits of microseconds since the epoch.
inline constexpr std::int64_t tidMaxMicros = (std::int64_t(1) << 53) - 1;
/// A TID (timestamp identifier), the record key the AT Protocol sorts by time: the 64-bit number of
/// `micros` (microseconds since the epoch, 53 bits) followed by `clockId` (10 bits), written as 13
/// base32-sortable characters ("234567abcdefghijklmnopqrstuvwxyz"), so that keys sort as their times do.
/// Throws std::out_of_range for a time outside 0..tidMaxMicros or a clock id outside 0..1023.
QString atprotoTid(std::int64_t micros, int clockId);

/// A byte count as people read it, with thousands separators: "1,000,000".
QString blueskyByteCount(qint64 bytes);
/// The link card of a page's meta tags and title; none when it has neither title nor description.
std::optional<LinkPreview> parseLinkPreview(const QString& pageUrl, const QString& page);

/// The XRPC client of one adapter call: the account's server (the base address), and the video service.
/// Refusals come back as HttpFailure and transport failures as the HTTP client throws them; the adapter's
/// callers word them (`blueskyErrors`). Reads a post can do without never fail but for a cancellation.
class BlueskyApi : public JsonApi {
public:
    static constexpr qint64 thumbLimit = 1000000;
    /// The most of a web page read for its link card.
    static constexpr qint64 pageLimit = 2097152;
    static constexpr std::chrono::milliseconds videoPollEvery { 2000 };
    static constexpr std::chrono::seconds videoDeadline { 600 };

    /// `videoService` and `delay` (the waits between video polls; none: the context's timer) are there
    /// for tests.
    BlueskyApi(AdapterContext& context, QUrl service, std::optional<QString> accessJwt = std::nullopt,
        QUrl videoService = blueskyVideoService(), Delay delay = {});

    static QCoro::Task<BlueskySession> createSession(
        AdapterContext& context, QUrl service, QString identifier, QString password);
    static QCoro::Task<BlueskySession> refreshSession(AdapterContext& context, QUrl service, QString refreshJwt);

    QCoro::Task<void> deleteSession(QUrl service, QString refreshJwt);
    /// Never fails: an empty object when the profile cannot be read.
    QCoro::Task<Json> getProfile(QString actor);
    /// Never fails: none when the handle does not resolve.
    QCoro::Task<std::optional<QString>> resolveHandle(QString handle);
    QCoro::Task<StrongRef> getPostRef(QString atUri);
    QCoro::Task<Json> uploadBlob(QByteArray bytes, QString mediaType);
    /// The page image as a blob; none when it cannot be had or is over 1,000,000 bytes. A failed upload throws.
    QCoro::Task<std::optional<Json>> uploadThumb(QUrl image);
    QCoro::Task<QString> getServiceAuth(QString audience, DateTime expiry);
    QCoro::Task<Json> uploadVideo(UploadBody body, QString did, QString fileName);
    /// Creates a post record, under the record key `rkey` when one is given. With a key, an answer that may
    /// mean the key is taken (the reference server answers 500 InternalServerError; others 409 or
    /// RecordAlreadyExists) is checked by reading the record under that key: when it is this very post (the
    /// same "createdAt" and "text"), an earlier try made it and its reference is the answer; otherwise the
    /// failure stands.
    QCoro::Task<StrongRef> createPost(QString did, Json record, std::optional<QString> rkey = std::nullopt);
    /// Never fails: none when the page cannot be had or says nothing.
    QCoro::Task<std::optional<LinkPreview>> fetchLinkPreview(QUrl page);

    const QUrl& service() const { return base(); }

private:
    /// The XRPC method on the account's server.
    QUrl xrpc(const QString& method, const TextPairs& query = {}) const;
    /// A GET on the account's server with the account's token: the answer, whatever its status.
    QCoro::Task<PelmoraResponse> query(QUrl url);
    /// The post record under `rkey` when it is the one `record` describes; none when it is absent, another,
    /// or cannot be read.
    QCoro::Task<std::optional<StrongRef>> findPost(QString did, QString rkey, Json record);
    QCoro::Task<Json> pollVideo(Json job);

    QUrl m_videoService;
    Delay m_delay;
};

} // namespace pelmora
