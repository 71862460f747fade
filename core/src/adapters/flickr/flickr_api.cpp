/*
 * Signs Flickr calls by OAuth 1.0a, sends them and turns the answers into plain values or a
 * FlickrException. Sign-in runs in order: requestToken, then the page at authorizationUrl, then
 * accessToken on a client built with the request token and its secret. Each call goes through
 * signedParams, and the token calls, upload and listing switch off throwing on an HTTP error so
 * that the body of a refusal can still be read. The readers in FlickrAnswers need no network and
 * judge upload and listing answers by their XML, not by the HTTP status. A refused upload then
 * passes through mapUploadError, which picks a row of one static table by code or status.
 */
#include "adapters/flickr/flickr_api.h"

#include "adapters/multipart_body.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <utility>

namespace pelmora {

namespace {

QString decodedText(const QByteArray& body)
{
    // Malformed sequences become replacement characters rather than failing the read.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder(body);
}

// Blank text counts as absent: " Ann " gives "Ann", while "   " gives none.
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The whole trimmed text must be a number that fits 64 bits: " 12 " gives 12, while "12a", empty
// text and an overflow give none. Zero is a value and stays distinct from none.
std::optional<std::int64_t> wholeNumber(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

/// What an upload's XML answer holds, read in one pass.
struct UploadReply {
    // Guards the first "rsp", so that a later one cannot overwrite `stat`.
    bool sawRsp = false;
    QString stat;
    // None until a "photoid" element has closed. An empty element leaves an empty string here,
    // which is why photoIdFrom tests for both.
    std::optional<QString> photoId;
    bool sawErr = false;
    std::optional<QString> errMsg;
    std::optional<QString> errCode;
};

/// The reply, or none when the body is not well-formed XML.
std::optional<UploadReply> readUploadReply(const QByteArray& body)
{
    QXmlStreamReader xml(decodedText(body));
    UploadReply reply;
    // Depth counts the open elements, so the root is at 1. For <rsp
    // stat="ok"><photoid>123</photoid></rsp>, "rsp" opens at 1 and "photoid" at 2, which is
    // rspDepth + 1, so its text is taken. A "photoid" nested deeper is passed over.
    int depth = 0;
    // Holds -1 before the first "rsp", its depth while it is open and -2 once it has closed. Both
    // negative values fail the `rspDepth >= 0` test and can never equal a real depth.
    int rspDepth = -1;
    // At 0 or more while the wanted "photoid" is open, which is what makes the Characters case
    // collect text.
    int photoIdDepth = -1;
    QString photoIdText;
    bool photoIdTaken = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = xml.name();
            if (name == u"rsp" && !reply.sawRsp) {
                reply.sawRsp = true;
                rspDepth = depth;
                reply.stat = xml.attributes().value(QLatin1StringView("stat")).toString();
            } else if (name == u"photoid" && rspDepth >= 0 && depth == rspDepth + 1 && !photoIdTaken
                && photoIdDepth < 0) {
                photoIdDepth = depth;
                photoIdText.clear();
            }
            // Unlike "photoid", an "err" is accepted at any depth, and the first one wins.
            if (name == u"err" && !reply.sawErr) {
                reply.sawErr = true;
                const QXmlStreamAttributes attributes = xml.attributes();
                // A missing attribute stays none, so photoIdFrom can put its own sentence in
                // place; an attribute that is present but empty is kept as empty text.
                if (attributes.hasAttribute(QLatin1StringView("msg")))
                    reply.errMsg = attributes.value(QLatin1StringView("msg")).toString();
                if (attributes.hasAttribute(QLatin1StringView("code")))
                    reply.errCode = attributes.value(QLatin1StringView("code")).toString();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // The reader may deliver one element's text in several pieces, so they are appended
            // rather than assigned.
            if (photoIdDepth >= 0)
                photoIdText += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // Both comparisons run before the decrement, because `depth` still counts the element
            // that is closing. Decrementing first would make the end of "photoid" look like the
            // end of "rsp".
            if (depth == photoIdDepth) {
                photoIdDepth = -1;
                photoIdTaken = true;
                reply.photoId = photoIdText.trimmed();
            }
            if (depth == rspDepth)
                rspDepth = -2; // past the first "rsp": later ones are not read for a photo id
            --depth;
            break;
        default:
            break;
        }
    }
    // The loop also ends on a parse error, so this check has to follow it. A body cut off after a
    // complete "photoid" is therefore discarded together with the id already read.
    if (xml.hasError())
        return std::nullopt;
    return reply;
}

const QString uploadPrefix = QStringLiteral("Uploading to Flickr: ");

/// Flickr's upload error codes, then the status (the API's documentation of flickr.photos.upload and of
/// every signed call).
const ErrorTable& uploadErrorTable()
{
    // Built once, on first use. Codes are held as text, so mapUploadError turns its number into
    // text before matching, and it fills each "{message}" with Flickr's own sentence. Code 99 has
    // a row apart from the other sign-in codes because it alone sets `notAllowed`.
    static const ErrorTable table {
        ErrorRow { .codes = { QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("5") },
            .kind = PublishErrorKind::validation,
            .message = QStringLiteral("{message}") },
        ErrorRow { .codes = { QStringLiteral("3"), QStringLiteral("105"), QStringLiteral("106") },
            .kind = PublishErrorKind::network,
            .retryable = true,
            .message
            = QStringLiteral("Flickr could not take the upload right now ({message}); PELMORA tries again later") },
        ErrorRow { .codes = { QStringLiteral("6") },
            .kind = PublishErrorKind::quota,
            .retryable = true,
            .message = QStringLiteral("Your Flickr account reached its upload limit ({message})") },
        ErrorRow { .codes = { QStringLiteral("96"), QStringLiteral("97"), QStringLiteral("98"), QStringLiteral("100") },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("Flickr refused the sign-in ({message}). Reconnect Flickr in Accounts.") },
        ErrorRow { .codes = { QStringLiteral("99") },
            .kind = PublishErrorKind::auth,
            .notAllowed = true,
            .message = QStringLiteral("Flickr says PELMORA may not upload for you ({message}). Reconnect Flickr and "
                                      "allow it to upload.") },
        ErrorRow { .statuses = serverErrorStatuses(),
            .kind = PublishErrorKind::network,
            .retryable = true,
            .message = QStringLiteral("Flickr had a problem ({message}); PELMORA tries again later") },
    };
    return table;
}

} // namespace

FlickrException::FlickrException(QString message, std::optional<std::int64_t> code, std::optional<int> status)
    : PelmoraException(std::move(message))
    , m_code(code)
    , m_status(status)
{ }

// The code wins over the status: code 6 with status 200 and message "Full" gives
// "FlickrException(6: Full)". With neither known, nothing stands before the colon.
QString FlickrException::text() const
{
    QString what;
    if (m_code)
        what = QString::number(*m_code);
    else if (m_status)
        what = QString::number(*m_status);
    return QStringLiteral("FlickrException(") + what + QStringLiteral(": ") + message() + u')';
}

namespace FlickrAnswers {

// The status never decides success here; it only travels in the exception. An answer with HTTP 200
// and a "stat" other than "ok" still throws.
QString photoIdFrom(const QByteArray& body, int status)
{
    const std::optional<UploadReply> reply = readUploadReply(body);
    if (!reply)
        throw FlickrException(
            QStringLiteral("Flickr answered HTTP %1 without its usual reply").arg(status), std::nullopt, status);
    // An "ok" without a usable id falls through and is thrown as a refusal, so callers never
    // receive an empty id.
    if (reply->stat == u"ok" && reply->photoId && !reply->photoId->isEmpty())
        return *reply->photoId;
    const QString message = reply->errMsg.value_or(QStringLiteral("Flickr did not return a photo id"));
    // A code that is not a number is dropped, which leaves the status for mapUploadError to go by.
    const std::optional<std::int64_t> code = reply->errCode ? wholeNumber(*reply->errCode) : std::nullopt;
    throw FlickrException(message, code, status);
}

// Everything needed sits in attributes, so start elements are enough and no depth is tracked.
// Photos are collected before the outcome is known and are handed over only if the XML was well
// formed and "stat" was "ok".
QList<FlickrListedPhoto> photosFrom(const QByteArray& body, int status)
{
    QXmlStreamReader xml(decodedText(body));
    QList<FlickrListedPhoto> photos;
    bool sawRsp = false;
    QString stat;
    std::optional<QString> errMsg;
    std::optional<QString> errCode;
    bool sawErr = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == u"rsp" && !sawRsp) {
            sawRsp = true;
            stat = attributes.value(QLatin1StringView("stat")).toString();
        } else if (name == u"photo") {
            const QString id = attributes.value(QLatin1StringView("id")).toString().trimmed();
            // Only the missing id excludes a photo; one without a readable upload time is still
            // listed, with `uploaded` left none.
            if (id.isEmpty())
                continue;
            FlickrListedPhoto photo { id, attributes.value(QLatin1StringView("title")).toString() };
            // Flickr gives whole seconds and DateTime is built from milliseconds, so 1700000000
            // becomes 1700000000000.
            if (const std::optional<std::int64_t> at
                = wholeNumber(attributes.value(QLatin1StringView("dateupload")).toString()))
                photo.uploaded = DateTime::fromMillisecondsSinceEpoch(*at * 1000, true);
            photos.append(std::move(photo));
        } else if (name == u"err" && !sawErr) {
            sawErr = true;
            if (attributes.hasAttribute(QLatin1StringView("msg")))
                errMsg = attributes.value(QLatin1StringView("msg")).toString();
            if (attributes.hasAttribute(QLatin1StringView("code")))
                errCode = attributes.value(QLatin1StringView("code")).toString();
        }
    }
    if (xml.hasError())
        throw FlickrException(
            QStringLiteral("Flickr answered HTTP %1 without its usual reply").arg(status), std::nullopt, status);
    // An empty list is a valid answer here: it means that nothing matched, not that the call
    // failed.
    if (stat == u"ok")
        return photos;
    throw FlickrException(errMsg.value_or(QStringLiteral("Flickr did not list the photos")),
        errCode ? wholeNumber(*errCode) : std::nullopt, status);
}

// Trimming comes before the split, since a newline at the end of the body would otherwise become
// part of the last value, possibly the token secret. Refusals are read the same way, for their
// "oauth_problem".
QMap<QString, QString> tokenFields(const QByteArray& body)
{
    QMap<QString, QString> fields;
    for (const auto& [name, value] : decodeForm(decodedText(body).trimmed()))
        fields.insert(name, value);
    return fields;
}

} // namespace FlickrAnswers

// The base class is initialized before the members, so `hosts.api` is read while `hosts` is still
// intact and only then moved into `m_hosts`. The base gets no authentication of its own because
// the signature travels among the parameters. An empty token is the state before the first leg.
FlickrApi::FlickrApi(AdapterContext& context, FlickrHosts hosts, QString consumerKey, QString consumerSecret,
    QString token, QString tokenSecret, Clock clock, Nonce nonce)
    : JsonApi(context, hosts.api, std::nullopt,
        Setup { .auth = ApiAuth::none,
            .network = QStringLiteral("Flickr"),
            .ownDomains = { QStringLiteral("flickr.com") } })
    , m_hosts(std::move(hosts))
    , m_consumerKey(std::move(consumerKey))
    , m_consumerSecret(std::move(consumerSecret))
    , m_token(std::move(token))
    , m_tokenSecret(std::move(tokenSecret))
    , m_clock(std::move(clock))
    , m_nonce(std::move(nonce))
{ }

QUrl FlickrApi::requestTokenEndpoint(const FlickrHosts& hosts)
{
    return endpointAt(hosts.web, QStringLiteral("/services/oauth/request_token"));
}

QUrl FlickrApi::authorizeEndpoint(const FlickrHosts& hosts)
{
    return endpointAt(hosts.web, QStringLiteral("/services/oauth/authorize"));
}

QUrl FlickrApi::accessTokenEndpoint(const FlickrHosts& hosts)
{
    return endpointAt(hosts.web, QStringLiteral("/services/oauth/access_token"));
}

QUrl FlickrApi::uploadEndpoint(const FlickrHosts& hosts)
{
    return endpointAt(hosts.api, QStringLiteral("/services/upload/"));
}

// This address is for the person's browser and carries no signature; the request token alone ties
// the page to the sign-in under way.
QUrl FlickrApi::authorizationUrl(const FlickrHosts& hosts, const FlickrRequestToken& requestToken)
{
    return endpointAt(hosts.web, QStringLiteral("/services/oauth/authorize"),
        { { QStringLiteral("oauth_token"), requestToken.token },
            { QStringLiteral("perms"), QStringLiteral("write") } });
}

QString FlickrApi::photoUrl(const FlickrHosts& hosts, const QString& ownerId, const QString& photoId)
{
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web + QStringLiteral("/photos/") + ownerId + u'/' + photoId + u'/';
}

// The nonce and timestamp are taken anew on each call, so a result belongs to one request and
// should not be kept for another.
TextPairs FlickrApi::signedParams(const QString& method, const QUrl& url, const TextPairs& params) const
{
    TextPairs out = params;
    out.append({ QStringLiteral("oauth_consumer_key"), m_consumerKey });
    out.append({ QStringLiteral("oauth_nonce"), m_nonce() });
    out.append({ QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1") });
    // OAuth counts in seconds, so the clock's milliseconds are divided: 1700000000999 becomes
    // 1700000000.
    out.append({ QStringLiteral("oauth_timestamp"), QString::number(m_clock().millisecondsSinceEpoch() / 1000) });
    out.append({ QStringLiteral("oauth_version"), QStringLiteral("1.0") });
    if (!m_token.isEmpty())
        out.append({ QStringLiteral("oauth_token"), m_token });
    // Parameters already in the address must be signed but not returned, or the caller would send
    // them twice. They therefore join `signedSet` only and never `out`.
    TextPairs signedSet = decodeForm(url.query(QUrl::FullyEncoded));
    signedSet += out;
    // Appended last because the signature cannot cover itself. In the first leg the token secret
    // is still empty.
    out.append({ QStringLiteral("oauth_signature"),
        OAuth1::signature(OAuth1::baseString(method, url, signedSet), m_consumerSecret, m_tokenSecret) });
    return out;
}

// Shared by the first and last legs. The parameters are taken by value because the coroutine
// suspends, and a reference to a caller's temporary could be gone when it resumes. A successful
// answer is not checked for its fields here; each caller does that.
QCoro::Task<QMap<QString, QString>> FlickrApi::tokenCall(QUrl endpoint, TextPairs params)
{
    QUrl bare = endpoint;
    // The address is signed bare, with the parameters passed separately, and the signed list then
    // becomes its whole query. Signing the finished address as well would count each parameter
    // twice.
    bare.setQuery(QString());
    const TextPairs query = signedParams(QStringLiteral("GET"), bare, params);
    QUrl url = bare;
    // The form text is already percent-encoded, and strict mode takes it as such instead of trying
    // to correct it.
    url.setQuery(encodeForm(query), QUrl::StrictMode);
    SendOptions options;
    options.throwOnError = false;
    const PelmoraResponse answer = co_await http()->get(url, std::move(options));
    QMap<QString, QString> fields = FlickrAnswers::tokenFields(answer.bodyBytes);
    // The problem named by Flickr is preferred: "oauth_problem=token_rejected" with status 401
    // gives the message "token_rejected", and without that field the message is "HTTP 401".
    if (!succeeded(answer)) {
        const QString problem = fields.value(QStringLiteral("oauth_problem"));
        throw FlickrException(problem.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.statusCode) : problem,
            std::nullopt, answer.statusCode);
    }
    co_return fields;
}

QCoro::Task<FlickrRequestToken> FlickrApi::requestToken(QUrl callback)
{
    TextPairs params;
    params.append({ QStringLiteral("oauth_callback"), callback.toString(QUrl::FullyEncoded) });
    const QMap<QString, QString> fields = co_await tokenCall(requestTokenEndpoint(m_hosts), std::move(params));
    FlickrRequestToken token { fields.value(QStringLiteral("oauth_token")),
        fields.value(QStringLiteral("oauth_token_secret")) };
    // Both halves are needed later: the token names the request on the authorization page, and the
    // secret helps to sign the last leg.
    if (token.token.isEmpty() || token.secret.isEmpty())
        throw FlickrException(QStringLiteral("Flickr returned no request token"), std::nullopt, std::nullopt);
    co_return token;
}

QCoro::Task<FlickrAccess> FlickrApi::accessToken(QString verifier)
{
    TextPairs params;
    params.append({ QStringLiteral("oauth_verifier"), verifier });
    const QMap<QString, QString> fields = co_await tokenCall(accessTokenEndpoint(m_hosts), std::move(params));
    FlickrAccess access { .token = fields.value(QStringLiteral("oauth_token")),
        .tokenSecret = fields.value(QStringLiteral("oauth_token_secret")),
        .userNsid = fields.value(QStringLiteral("user_nsid")),
        .username = trimmedOrNone(fields.value(QStringLiteral("username"))),
        .fullname = trimmedOrNone(fields.value(QStringLiteral("fullname"))) };
    // The token, its secret and the user's id are required, while a missing username or full name
    // is accepted.
    if (access.token.isEmpty() || access.tokenSecret.isEmpty() || access.userNsid.isEmpty())
        throw FlickrException(QStringLiteral("Flickr returned no access token"), std::nullopt, std::nullopt);
    co_return access;
}

QCoro::Task<QString> FlickrApi::upload(UploadBody body, QString mimeType, QString fileName, TextPairs fields)
{
    const QUrl url = uploadEndpoint(m_hosts);
    MultipartBody form;
    // Only the text fields are signed; the file's bytes are no part of the signature. Every field
    // sent has to be in `fields` before this point, since one added to the form afterwards would
    // go out unsigned.
    for (const auto& [name, value] : signedParams(QStringLiteral("POST"), url, fields))
        form.field(name, value);
    form.file(QStringLiteral("photo"), body, mimeType, fileName.isEmpty() ? QStringLiteral("photo") : fileName);
    SendOptions options;
    options.throwOnError = false;
    form.sendAsBody(options);
    const PelmoraResponse answer = co_await http()->send(QStringLiteral("POST"), url, std::move(options));
    // The body is read whatever the status, so a refusal keeps Flickr's code and sentence.
    co_return FlickrAnswers::photoIdFrom(answer.bodyBytes, answer.statusCode);
}

QCoro::Task<QList<FlickrListedPhoto>> FlickrApi::photosSince(DateTime since)
{
    const QUrl bare = endpointAt(m_hosts.rest, QStringLiteral("/services/rest/"));
    TextPairs params;
    params.append({ QStringLiteral("method"), QStringLiteral("flickr.photos.search") });
    // "me" stands for the account whose token signs the call, so this client must hold an access
    // token.
    params.append({ QStringLiteral("user_id"), QStringLiteral("me") });
    // Dropping the milliseconds moves the limit back to the start of its second, so a photo
    // uploaded within that same second is still found.
    params.append({ QStringLiteral("min_upload_date"), QString::number(since.millisecondsSinceEpoch() / 1000) });
    // Without this extra the answer has no "dateupload" attribute, and photosFrom would leave
    // every time as none.
    params.append({ QStringLiteral("extras"), QStringLiteral("date_upload") });
    params.append({ QStringLiteral("sort"), QStringLiteral("date-posted-asc") });
    // One page is fetched and no further one is asked for. With the oldest first, it is the newest
    // photos that drop out beyond 100.
    params.append({ QStringLiteral("per_page"), QStringLiteral("100") });
    QUrl url = bare;
    url.setQuery(encodeForm(signedParams(QStringLiteral("GET"), bare, params)), QUrl::StrictMode);
    SendOptions options;
    options.throwOnError = false;
    // A listing changes nothing at Flickr, so repeating it is harmless. The upload leaves this
    // flag unset, as a repeated upload could create a second photo.
    options.retrySafe = true;
    const PelmoraResponse answer = co_await http()->get(url, std::move(options));
    co_return FlickrAnswers::photosFrom(answer.bodyBytes, answer.statusCode);
}

// Code 6 with the message "Full" becomes "Uploading to Flickr: Your Flickr account reached its
// upload limit (Full)", of kind quota and retryable. A refusal that matches no row becomes a
// platform error with Flickr's sentence unchanged after the prefix.
PublishError FlickrApi::mapUploadError(const FlickrException& refusal)
{
    const std::optional<QString> code
        = refusal.code() ? std::optional<QString>(QString::number(*refusal.code())) : std::nullopt;
    const ErrorRow* row = uploadErrorTable().match(code, refusal.status());
    PublishError error;
    if (row) {
        error = PublishError::of(
            row->kind, uploadPrefix + fillIn(row->message, { { u"message", refusal.message() } }), row->retryable);
        if (row->notAllowed)
            error.notAllowed = true;
    } else {
        error = PublishError::of(PublishErrorKind::platform, uploadPrefix + refusal.message());
    }
    // Set after both branches, so an error that matched no row also keeps its status and raw
    // detail.
    error.statusCode = refusal.status();
    error.raw = refusal.text();
    return error;
}

// Covers failures that arrive as an HttpFailure or as an unreachable host, whereas refusals read
// from an answer's body go through mapUploadError. The object is static, so the returned reference
// stays valid after the call.
const NetworkErrors& flickrErrors()
{
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene&, const DateTime& now) {
            return failure.toPublishError(QStringLiteral("Uploading to Flickr"), now);
        },
        ReachWording { .timedOut = QStringLiteral("Could not reach Flickr ({reason})"),
            .transport = QStringLiteral("Could not reach Flickr ({reason})") });
    return errors;
}

} // namespace pelmora
