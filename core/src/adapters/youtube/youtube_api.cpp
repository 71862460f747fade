/*
 * Talks to YouTube's Data API: it builds the addresses, sends the requests and turns Google's
 * error answers into PublishErrors. An upload starts with openSession, which returns the session's
 * address; sendFrom then sends the file from an offset, and probe asks how much arrived, which
 * parseUploadedOffset turns into the next offset. Most requests hand a refused answer back to the
 * caller, who has to check it and can map it with mapYouTubeError. The session address is checked
 * before a request carries the access token to it.
 */
#include "adapters/youtube/youtube_api.h"

#include "adapters/answer_reader.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace pelmora {

namespace {

using K = PublishErrorKind;

/// What a matched row asks of the wait: marks on the rows of the table below.
const QString waitsPacificMidnight = QStringLiteral("pacificMidnight");
// This mark falls back to one minute when the answer names no wait; the next one then leaves the
// wait unset.
const QString waitsRetryAfterOrMinute = QStringLiteral("retryAfterOrMinute");
const QString waitsRetryAfter = QStringLiteral("retryAfter");

QString createChannelPage()
{
    return endpointAt(YouTubeHosts {}.web, QStringLiteral("/create_channel")).toString();
}

/// Google's reasons and statuses, first match first; an empty sentence is the base message.
const ErrorTable& googleTable()
{
    // The order matters: the rows with specific reasons stand before the bare 403 row, because
    // Google sends many of those reasons with status 403. A row that is not marked retryable needs
    // the person to change something first. {label} and {createChannel} are filled in by
    // mapYouTubeError, so a new placeholder has to be added there too.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("quotaExceeded"), QStringLiteral("dailyLimitExceeded") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Your Google Cloud project used up today's YouTube API quota; it resets at "
                                      "midnight Pacific time"),
            .marks = { waitsPacificMidnight } },
        { .codes = { QStringLiteral("rateLimitExceeded"), QStringLiteral("userRateLimitExceeded"),
              QStringLiteral("RESOURCE_EXHAUSTED") },
            .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("YouTube is rate limiting this project ({label})"),
            .marks = { waitsRetryAfterOrMinute } },
        { .codes = { QStringLiteral("uploadLimitExceeded") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("This YouTube channel has reached its upload limit for now; try again later"),
            .marks = { waitsRetryAfter } },
        { .codes = { QStringLiteral("youtubeSignupRequired"), QStringLiteral("channelNotFound") },
            .kind = K::configuration,
            .message = QStringLiteral(
                "This Google account has no YouTube channel yet. Create one at {createChannel} and try again.") },
        { .codes = { QStringLiteral("accessNotConfigured"), QStringLiteral("SERVICE_DISABLED") },
            .kind = K::configuration,
            .message = QStringLiteral("The YouTube Data API v3 is not enabled in your Google Cloud project. Enable it "
                                      "under APIs & Services > Library and try again.") },
        { .codes = { QStringLiteral("insufficientPermissions"), QStringLiteral("ACCESS_TOKEN_SCOPE_INSUFFICIENT") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: Google did not grant PELMORA the YouTube permission this needs; "
                                      "reconnect and tick every YouTube box") },
        { .codes = { QStringLiteral("authError"), QStringLiteral("UNAUTHENTICATED") },
            .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("Your YouTube sign-in is no longer valid; reconnect the account") },
        { .codes = { QStringLiteral("invalidTitle"), QStringLiteral("invalidDescription"),
              QStringLiteral("invalidTags"), QStringLiteral("invalidPublishAt"), QStringLiteral("invalidCategoryId"),
              QStringLiteral("invalidFilename"), QStringLiteral("invalidVideoMetadata"),
              QStringLiteral("invalidRecordingDetails"), QStringLiteral("invalidVideoGameRating"),
              QStringLiteral("mediaBodyRequired"), QStringLiteral("forbiddenPrivacySetting"),
              QStringLiteral("forbiddenLicenseSetting"), QStringLiteral("defaultLanguageNotSet"),
              QStringLiteral("invalidDefaultBroadcastPrivacySetting"), QStringLiteral("badRequest") },
            .kind = K::validation },
        // Every status from 500 on is the HTTP layer's retryable network error (below), with the base message.
        { .statuses = { 403 }, .kind = K::platform },
    };
    return table;
}

std::optional<QString> textOf(const Json& object, const char* key)
{
    return answer::text(answer::member(object, key));
}

/// A range of a file read once, front to back, as the connection takes it. Being sequential, the HTTP client
/// never sends it a second time on its own: a resumable session is asked what arrived before anything goes
/// again. Without a file it is an empty body.
class OnceThroughDevice : public QIODevice {
public:
    // The file has to be open and already placed at the first byte to send; `length` then limits
    // how much of it is read.
    OnceThroughDevice(std::unique_ptr<QFile> file, qint64 length)
        : m_file(std::move(file))
        , m_left(length)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // The base class may hold bytes it has read ahead, so they are added to what is still left of
    // the range.
    qint64 bytesAvailable() const override { return m_left + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Covers both the end of the range and the empty body, which has no file.
        if (!m_file || m_left <= 0)
            return 0;
        // The smaller of the two sizes keeps the read inside the range even when the file has
        // grown since.
        const qint64 n = m_file->read(data, std::min(maxSize, m_left));
        // Bytes were still due here, so the file has become shorter or unreadable. Returning an
        // error instead of an end stops a short body from passing as complete.
        if (n <= 0) {
            setErrorString(
                m_file->errorString().isEmpty() ? QStringLiteral("the video file ended early") : m_file->errorString());
            return -1;
        }
        m_left -= n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QFile> m_file;
    qint64 m_left;
};

/// `length` bytes of the file at `path` from `offset`, read once; BodyReadFailed when the file cannot give them.
HttpBodyStream onceThrough(const QString& path, qint64 offset, qint64 length)
{
    auto file = std::make_unique<QFile>(path);
    // The size is checked before anything is sent: for offset 600 and length 400 the file needs at
    // least 1000 bytes. The seek comes last, so the device starts reading at the offset.
    if (!file->open(QIODevice::ReadOnly) || file->size() < offset + length || !file->seek(offset))
        throw BodyReadFailed(
            QStringLiteral("The video file could not be read from byte %1: %2")
                .arg(offset)
                .arg(file->errorString().isEmpty() ? QStringLiteral("it is shorter") : file->errorString()));
    HttpBodyStream stream;
    stream.device = std::make_shared<OnceThroughDevice>(std::move(file), length);
    stream.length = length;
    return stream;
}

} // namespace

// ---- endpoints ----

YouTubeEndpoints YouTubeEndpoints::at(const YouTubeHosts& hosts)
{
    // The snippet and status parts are both needed at connect: the first holds the channel's name
    // and pictures, the second its long upload status.
    return {
        .authorize = endpointAt(hosts.accounts, QStringLiteral("/o/oauth2/v2/auth")),
        .token = endpointAt(hosts.oauth, QStringLiteral("/token")),
        .revoke = endpointAt(hosts.oauth, QStringLiteral("/revoke")),
        .channelsMine = endpointWithQuery(
            hosts.api, QStringLiteral("/youtube/v3/channels"), QStringLiteral("part=snippet,status&mine=true")),
        .api = hosts.api,
    };
}

QUrl YouTubeEndpoints::video(const QString& id) const
{
    return endpointAt(api, QStringLiteral("/youtube/v3/videos"), { { QStringLiteral("id"), id } });
}

QUrl YouTubeEndpoints::thumbnailSet(const QString& videoId) const
{
    return endpointAt(
        api, QStringLiteral("/upload/youtube/v3/thumbnails/set"), { { QStringLiteral("videoId"), videoId } });
}

QUrl YouTubeEndpoints::uploadSession(bool notifySubscribers) const
{
    QString query = QStringLiteral("uploadType=resumable&part=snippet,status");
    // The parameter is added only to turn notifications off; without it YouTube uses its default,
    // which is to notify subscribers.
    if (!notifySubscribers)
        query += QStringLiteral("&notifySubscribers=false");
    return endpointWithQuery(api, QStringLiteral("/upload/youtube/v3/videos"), query);
}

namespace YouTubeScopes {

QString upload()
{
    return QStringLiteral("https://www.googleapis.com/auth/youtube.upload");
}
QString readonly()
{
    return QStringLiteral("https://www.googleapis.com/auth/youtube.readonly");
}
QString forceSsl()
{
    return QStringLiteral("https://www.googleapis.com/auth/youtube.force-ssl");
}
// Any one of these is enough to delete a video, as scopesAllowDelete tests it. The upload
// permission alone is not among them.
QStringList deleting()
{
    return { forceSsl(), QStringLiteral("https://www.googleapis.com/auth/youtube"),
        QStringLiteral("https://www.googleapis.com/auth/youtubepartner") };
}

} // namespace YouTubeScopes

// ---- Google's error answers ----

std::pair<QString, QString> googleErrorReason(const PelmoraResponse& response)
{
    // Reads two shapes. The API sends an object, where the reason of the first entry in "errors"
    // is preferred because it is more exact than the general "status". The OAuth endpoints send a
    // plain text, as in {"error": "invalid_grant", "error_description": "Bad Request"}. Anything
    // else gives two empty strings.
    const Json body = response.jsonMap();
    const Json& error = answer::field(body, "error");
    if (error.is_object()) {
        QString reason;
        const Json& errors = answer::field(error, "errors");
        if (errors.is_array() && !errors.empty() && errors[0].is_object())
            reason = textOf(errors[0], "reason").value_or(QString());
        if (reason.isEmpty())
            reason = textOf(error, "status").value_or(QString());
        return { reason, textOf(error, "message").value_or(QString()) };
    }
    if (error.is_string())
        return { toQString(error.get<std::string>()), textOf(body, "error_description").value_or(QString()) };
    return {};
}

// Turns a refused answer into the error the person sees. The table's row decides kind, message and
// wait; without a row the HTTP status decides. Either way the status code and the raw body are
// kept.
PublishError mapYouTubeError(const PelmoraResponse& response, const QString& label, const DateTime& now)
{
    const int status = response.statusCode;
    const auto [reason, message] = googleErrorReason(response);
    QStringList details;
    for (const QString& part : { reason, message })
        if (!part.isEmpty())
            details << part;
    // The base message names what Google said, as in "YouTube upload start failed (invalidTitle:
    // Bad title)", or only the status when it said nothing, as in "YouTube failed (HTTP 502)".
    const QString base = label + QStringLiteral(" failed")
        + (details.isEmpty() ? QStringLiteral(" (HTTP %1)").arg(status) : u" (" + details.join(u": ") + u')');

    PublishError error;
    // An empty reason is passed as none, so that the row is then chosen by the status alone.
    const ErrorRow* row = googleTable().match(reason.isEmpty() ? std::nullopt : std::optional(reason), status);
    if (row) {
        error = PublishError::of(row->kind,
            row->message.isEmpty()
                ? base
                : fillIn(row->message, { { u"label", label }, { u"createChannel", createChannelPage() } }),
            row->retryable);
        if (row->notAllowed)
            error.notAllowed = true;
        // The daily quota returns at a fixed hour, so its wait is calculated. For a rate limit the
        // server's own wait is used when it names one.
        if (row->marks.contains(waitsPacificMidnight))
            error.retryAfter = untilPacificMidnight(now);
        else if (row->marks.contains(waitsRetryAfterOrMinute))
            error.retryAfter = response.retryAfter(now).value_or(std::chrono::seconds(60));
        else if (row->marks.contains(waitsRetryAfter))
            error.retryAfter = response.retryAfter(now);
    } else {
        // The HTTP layer's reading of the status: a retryable network error from 500 on, with its wait.
        const PublishError plain = HttpFailure(response).toPublishError(std::nullopt, now);
        // Kind, wait and permission come from the HTTP layer, but the message stays the base one,
        // so that Google's reason is not lost.
        error = PublishError::of(plain.kind, base, plain.retryable);
        error.retryAfter = plain.retryAfter;
        error.notAllowed = plain.notAllowed;
    }
    error.statusCode = status;
    error.raw = JsonApi::rawText(response.body());
    return error;
}

// The wait until the next midnight in Los Angeles, when the daily quota starts again. At 20:00 UTC
// in winter it is 12:00 there, so the wait is 12 hours, or 43,200,000 milliseconds.
std::chrono::milliseconds untilPacificMidnight(const DateTime& now)
{
    static const QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    const QDateTime utc = now.toUtc().toQDateTime();
    const QDateTime local = utc.toTimeZone(pacific);
    // Built from the next local date and not by adding 24 hours, because a day on which the clocks
    // change has 23 or 25 hours.
    const QDateTime midnight(local.date().addDays(1), QTime(0, 0), pacific);
    const std::int64_t micros
        = DateTime::fromQDateTime(midnight.toUTC()).microsecondsSinceEpoch() - now.microsecondsSinceEpoch();
    // Whole milliseconds, rounded up: the wait never ends before the reset.
    return std::chrono::milliseconds((micros + 999) / 1000);
}

// Compares whole scopes: the upload scope begins with the same text as the general YouTube scope
// but does not count as it.
bool scopesAllowDelete(const QString& grantedScopes)
{
    const QStringList granted = grantedScopes.split(u' ');
    const QStringList deleting = YouTubeScopes::deleting();
    return std::any_of(
        granted.cbegin(), granted.cend(), [&deleting](const QString& scope) { return deleting.contains(scope); });
}

// Gives the offset from which to go on. The range names the last byte received, so
// "bytes=0-524287" means 524,288 bytes have arrived and the next one is number 524288. No range,
// or one that cannot be read, means starting at 0.
qint64 parseUploadedOffset(const std::optional<QString>& range)
{
    if (!range)
        return 0;
    static const QRegularExpression pattern(QStringLiteral("bytes=\\d+-(\\d+)"));
    const auto match = pattern.match(*range);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qint64 last = match.captured(1).toLongLong(&ok);
    // The largest possible value is turned away because adding one to it would overflow.
    return ok && last >= 0 && last < std::numeric_limits<qint64>::max() ? last + 1 : 0;
}

// Sorts a caught failure: an answer from YouTube is mapped in full, an error already decided is
// passed on as it is, and a lost connection becomes a retryable network error. None means the
// failure is of another kind and the caller has to deal with it.
std::optional<PublishError> youtubeNetworkError(const std::exception_ptr& failure, const DateTime& now)
{
    if (const auto refusal = refusalOf(failure))
        return mapYouTubeError(refusal->response(), QStringLiteral("YouTube"), now);
    if (const auto decided = failureOf<AdapterException>(failure))
        return decided->error();
    if (isTransportError(failure))
        return PublishError::of(K::network,
            QStringLiteral("YouTube: network error (") + transportMessage(failure) + u')', true,
            transportDetails(failure));
    return std::nullopt;
}

const NetworkErrors& youtubeErrors()
{
    // Gives refused answers the same mapping as mapYouTubeError, and timeouts and lost connections
    // the same wording as youtubeNetworkError.
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene&, const DateTime& now) {
            return mapYouTubeError(failure.response(), QStringLiteral("YouTube"), now);
        },
        ReachWording { .timedOut = QStringLiteral("YouTube: network error ({reason})"),
            .transport = QStringLiteral("YouTube: network error ({reason})") });
    return errors;
}

// ---- the client ----

YouTubeApi::YouTubeApi(AdapterContext& context, const YouTubeHosts& hosts, QString accessToken)
    : JsonApi(context, hosts.api, std::nullopt, { .auth = ApiAuth::none, .network = QStringLiteral("YouTube") })
    , m_endpoints(YouTubeEndpoints::at(hosts))
    , m_accessToken(std::move(accessToken))
{ }

// The base class is set up with no authorization of its own, so a request has to add this header
// itself or it goes out without the token.
TextPairs YouTubeApi::auth() const
{
    return { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_accessToken } };
}

QCoro::Task<PelmoraResponse> YouTubeApi::channelsMine()
{
    auto http = this->http();
    SendOptions options;
    options.headers = auth();
    // A refused answer comes back as a response, so that the caller can map it with its own label.
    options.throwOnError = false;
    co_return co_await http->get(m_endpoints.channelsMine, options);
}

QCoro::Task<PelmoraResponse> YouTubeApi::deleteVideo(QString id)
{
    auto http = this->http();
    SendOptions options;
    options.headers = auth();
    options.throwOnError = false;
    co_return co_await http->deleteRequest(m_endpoints.video(id), options);
}

QCoro::Task<PelmoraResponse> YouTubeApi::setThumbnail(QString videoId, QByteArray bytes, QString contentType)
{
    auto http = this->http();
    SendOptions options;
    options.throwOnError = false;
    TextPairs headers = auth();
    headers.append({ QStringLiteral("Content-Type"), contentType });
    // The thumbnail endpoint takes a POST with the raw image as its body, so the method of
    // putBytes is replaced here.
    co_return co_await http->putBytes(
        m_endpoints.thumbnailSet(videoId), std::move(bytes), headers, options, QStringLiteral("POST"));
}

// Sends the video's metadata and announces its size and type, but none of its bytes. The result is
// the address that takes the bytes; a refusal or an answer without a usable address throws an
// AdapterException.
QCoro::Task<QUrl> YouTubeApi::openSession(Json metadata, qint64 total, QString mimeType, bool notifySubscribers)
{
    auto http = this->http();
    SendOptions options;
    TextPairs headers = auth();
    headers.append({ QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=UTF-8") });
    // `total` has to be the full size of the file, as sendFrom and probe name the same total to
    // the session later.
    headers.append({ QStringLiteral("X-Upload-Content-Length"), QString::number(total) });
    headers.append({ QStringLiteral("X-Upload-Content-Type"), mimeType });
    options.headers = headers;
    options.throwOnError = false;
    const PelmoraResponse response
        = co_await http->postJson(m_endpoints.uploadSession(notifySubscribers), std::move(metadata), options);
    if (!succeeded(response))
        throw AdapterException(mapYouTubeError(response, QStringLiteral("YouTube upload start"), m_context.clock()()));
    const auto location = response.headers.constFind(QStringLiteral("location"));
    // Strict parsing turns a malformed address into an invalid one instead of repairing it. The
    // scheme test below also turns away a relative address, which QUrl counts as valid.
    const QUrl session = location == response.headers.cend() ? QUrl() : QUrl(*location, QUrl::StrictMode);
    if (!session.isValid() || session.scheme().isEmpty())
        throw AdapterException(
            PublishError::of(K::platform, QStringLiteral("YouTube did not return an upload session URL")));
    // The session receives the token with every byte: only Google's own upload host may have it.
    co_return ownAddress(session.toString(), QStringLiteral("an upload session"));
}

QCoro::Task<PelmoraResponse> YouTubeApi::sendFrom(
    QUrl session, QString path, qint64 offset, qint64 total, QString mimeType)
{
    auto http = this->http();
    TextPairs headers = auth();
    headers.append({ QStringLiteral("Content-Type"), mimeType });
    // A transfer from the start needs no range. A resumed one names its first and last byte, both
    // included: offset 524288 of 1,000,000 bytes gives "bytes 524288-999999/1000000".
    if (offset > 0)
        headers.append({ QStringLiteral("Content-Range"),
            QStringLiteral("bytes %1-%2/%3").arg(offset).arg(total - 1).arg(total) });
    SendOptions options;
    options.throwOnError = false;
    options.retrySafe = false;
    options.bodyOffset = offset;
    options.bodyWhole = total;
    // A cut-off transfer is never sent again blindly: the upload asks the session what arrived first.
    // Checked at every use, not only when YouTube named it: a kept session comes from the synced config.
    const QUrl own = ownAddress(session.toString(QUrl::FullyEncoded), QStringLiteral("an upload session"));
    // The length is what remains after the offset, matching the range above. The offset has to be
    // below the total, or there is nothing left to send.
    HttpBodyStream body = onceThrough(path, offset, total - offset);
    co_return co_await http->putStream(own, std::move(body), headers, options);
}

QCoro::Task<PelmoraResponse> YouTubeApi::probe(QUrl session, qint64 total)
{
    auto http = this->http();
    TextPairs headers = auth();
    headers.append({ QStringLiteral("Content-Range"), QStringLiteral("bytes */%1").arg(total) });
    SendOptions options;
    options.throwOnError = false;
    // Each probe is one attempt of the upload's own, after its own wait: an empty body read once.
    HttpBodyStream empty;
    // With no file the device ends at once, and the length of 0 tells the HTTP client that the
    // body is empty.
    empty.device = std::make_shared<OnceThroughDevice>(nullptr, 0);
    empty.length = 0;
    const QUrl own = ownAddress(session.toString(QUrl::FullyEncoded), QStringLiteral("an upload session"));
    co_return co_await http->putStream(own, std::move(empty), headers, options);
}

// Needs no YouTubeApi object, since the token goes in the form and not in a header. disconnect
// uses it with either kind of token.
QCoro::Task<void> YouTubeApi::revoke(AdapterContext& context, QUrl endpoint, QString token)
{
    auto http = context.http();
    SendOptions options;
    // Google's refusal, for example of a token that has already expired, is not raised. A
    // connection failure can still reach the caller.
    options.throwOnError = false;
    TextPairs form { { QStringLiteral("token"), token } };
    co_await http->postForm(std::move(endpoint), std::move(form), options);
}

} // namespace pelmora
