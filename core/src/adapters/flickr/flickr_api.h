#pragma once

// What speaks Flickr's wire format: the three legs of its OAuth 1.0a sign-in (request token, the page
// where the person allows PELMORA, access token), the signed multipart upload of one file, the XML answer
// of an upload and how Flickr's error codes are worded.

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "adapters/upload_body.h"
#include "auth/oauth1.h"
#include "model/publish_result.h"
#include "util/clock.h"
#include "util/exceptions.h"
#include "util/form_encoding.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

/// Where Flickr lives: the upload host, the website (sign-in legs, photo pages) and the REST host (the
/// account's own photos). Tests point them at loopback.
struct FlickrHosts : ApiAndWeb<"https://up.flickr.com", "https://www.flickr.com"> {
    QUrl rest = QUrl(QStringLiteral("https://api.flickr.com"));
};

/// One of the account's photos as flickr.photos.search lists it.
struct FlickrListedPhoto {
    QString id;
    QString title;
    /// When it was uploaded; none when the listing gave no time.
    std::optional<DateTime> uploaded {};
};

/// The request token of the sign-in's first leg; both never empty.
struct FlickrRequestToken {
    QString token;
    QString secret;
};

/// The access token of the sign-in's last leg and whom it signs in.
struct FlickrAccess {
    /// These three are never empty.
    QString token;
    QString tokenSecret;
    QString userNsid;
    /// Trimmed; none when Flickr gave none or a blank one.
    std::optional<QString> username {};
    std::optional<QString> fullname {};
};

/// What Flickr refused or answered in a way PELMORA cannot use: its sentence, Flickr's numeric error code
/// and the HTTP status, where known.
class FlickrException : public PelmoraException {
public:
    FlickrException(QString message, std::optional<std::int64_t> code, std::optional<int> status);

    std::optional<std::int64_t> code() const { return m_code; }
    std::optional<int> status() const { return m_status; }
    /// "FlickrException(<code, else the status>: <message>)", kept as the raw detail of a mapped error.
    QString text() const;

private:
    std::optional<std::int64_t> m_code;
    std::optional<int> m_status;
};

namespace FlickrAnswers {

/// The photo id of an upload's XML answer (`body` as it came, with its `status`): the first "rsp" element's
/// first "photoid" child, trimmed, when its "stat" is "ok". Otherwise a FlickrException: the first "err"
/// element's "msg" and numeric "code"; an answer that is not well-formed XML, "Flickr answered HTTP
/// <status> without its usual reply".
QString photoIdFrom(const QByteArray& body, int status);

/// The photos of a flickr.photos.search answer in its order, each with an id; a refusal or an answer that is
/// not well-formed throws FlickrException as `photoIdFrom` does.
QList<FlickrListedPhoto> photosFrom(const QByteArray& body, int status);

/// The form fields of a token call's answer (UTF-8, trimmed, URL-encoded); the last of a repeated name wins.
QMap<QString, QString> tokenFields(const QByteArray& body);

} // namespace FlickrAnswers

/// The Flickr API of one app (the person's Key and Secret) and, once known, one token. Every call is signed
/// afresh with HMAC-SHA1 over its parameters; the client keeps nothing between calls.
class FlickrApi : public JsonApi {
public:
    using Nonce = std::function<QString()>;

    FlickrApi(AdapterContext& context, FlickrHosts hosts, QString consumerKey, QString consumerSecret,
        QString token = {}, QString tokenSecret = {}, Clock clock = systemClock, Nonce nonce = OAuth1::randomNonce);

    static QUrl requestTokenEndpoint(const FlickrHosts& hosts);
    static QUrl authorizeEndpoint(const FlickrHosts& hosts);
    static QUrl accessTokenEndpoint(const FlickrHosts& hosts);
    static QUrl uploadEndpoint(const FlickrHosts& hosts);
    /// The page where the person allows PELMORA to upload: the request token and "perms" "write".
    static QUrl authorizationUrl(const FlickrHosts& hosts, const FlickrRequestToken& requestToken);
    /// "<web>/photos/<owner>/<photo>/".
    static QString photoUrl(const FlickrHosts& hosts, const QString& ownerId, const QString& photoId);

    /// `params` in their order, then the OAuth fields (the token only when there is one) and the signature
    /// last. The signature covers the address's own query, `params` and the OAuth fields.
    TextPairs signedParams(const QString& method, const QUrl& url, const TextPairs& params) const;

    /// The first leg, with the address Flickr sends the person back to. Throws FlickrException.
    QCoro::Task<FlickrRequestToken> requestToken(QUrl callback);
    /// The last leg with the verifier the person brought back; the client carries the request token and its
    /// secret. Throws FlickrException.
    QCoro::Task<FlickrAccess> accessToken(QString verifier);
    /// Uploads one file as a signed multipart form (`fields` and the OAuth fields, then the file as "photo")
    /// and gives its photo id. Throws FlickrException; transport failures pass through.
    QCoro::Task<QString> upload(UploadBody body, QString mimeType, QString fileName, TextPairs fields);

    /// The account's photos uploaded from `since` on, oldest first (at most 100), by a signed
    /// flickr.photos.search. Throws FlickrException; transport failures pass through.
    QCoro::Task<QList<FlickrListedPhoto>> photosSince(DateTime since);

    /// The publish error of a refused upload, by Flickr's code first and then the status.
    static PublishError mapUploadError(const FlickrException& refusal);

private:
    QCoro::Task<QMap<QString, QString>> tokenCall(QUrl endpoint, TextPairs params);

    FlickrHosts m_hosts;
    QString m_consumerKey;
    QString m_consumerSecret;
    QString m_token;
    QString m_tokenSecret;
    Clock m_clock;
    Nonce m_nonce;
};

/// How Flickr's failures are worded: an unreachable Flickr as "Could not reach Flickr (<reason>)".
const NetworkErrors& flickrErrors();

} // namespace pelmora
