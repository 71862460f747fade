/*
 * Puts a note's media files online and gives back, for each, its URL and the `imeta` tag that
 * describes it. `uploadAll` leads the work: with a media server set it finds the upload address
 * once, posts the files one after another and polls when the server is still processing; without
 * one it goes through the context's media host. Both ways end in `buildImeta`. An address named by
 * a server is checked before a signed header is sent to it, and failures the code words itself
 * leave as an `AdapterException` carrying a `PublishError`.
 */
#include "adapters/nostr/nostr_media.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/media_wording.h"
#include "adapters/nostr/nostr_api.h"
#include "adapters/upload_body.h"
#include "http/local_host.h"
#include "media_hosts/media_host.h"
#include "util/crypto.h"
#include "util/redaction.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <optional>
#include <stdexcept>

namespace pelmora {

namespace {

// Marked `[[noreturn]]` so that a function with a return value, such as `fromNip94`, can end in a
// call to it. `raw` is the technical detail kept beside the sentence for the person.
[[noreturn]] void fail(
    PublishErrorKind kind, QString message, bool retryable, std::optional<QString> raw = std::nullopt)
{
    throw AdapterException(PublishError::of(kind, std::move(message), retryable, std::move(raw)));
}

/// A step of a media upload, named by the scene: a refusal as a NIP-96 server words it under `refusalLabel`
/// (empty: like an unreachable host) and a 404 from `endpointHost` (when given) as a missing endpoint there;
/// a time-out, a transport failure or an answer of the wrong shape is "<step> failed: …", worth trying again.
class MediaStepErrors final : public NetworkErrors {
public:
    // The three users differ in what they pass: `getJson` gives both label and host, `viaNip96`
    // only the label, so that a 404 there goes to `mapNip96Failure`, and `viaHost` neither.
    explicit MediaStepErrors(QString refusalLabel = QString(), QString endpointHost = QString())
        : m_refusalLabel(std::move(refusalLabel))
        , m_endpointHost(std::move(endpointHost))
    { }
    PublishError refused(const HttpFailure& failure, const FailureScene& scene, const DateTime& now) const override
    {
        // The empty label has to be tested first, because the sentences below start with it. The
        // failure is wrapped as an exception pointer since `unreachable` takes one.
        if (m_refusalLabel.isEmpty())
            return unreachable(std::make_exception_ptr(failure), scene);
        static const ErrorTable noEndpoint = { { .statuses = { 404 } } };
        // With the label "NIP-96 discovery" and the host media.example, a 404 reads "NIP-96
        // discovery failed: media.example has no NIP-96 endpoint (404)." It is not retryable, as
        // the setting has to change first.
        if (!m_endpointHost.isEmpty() && noEndpoint.match(std::nullopt, failure.response().statusCode))
            return PublishError::of(PublishErrorKind::configuration,
                m_refusalLabel + QStringLiteral(" failed: ") + m_endpointHost
                    + QStringLiteral(" has no NIP-96 endpoint (404)."),
                false);
        return NostrMediaUploader::mapNip96Failure(failure, m_refusalLabel, now);
    }
    PublishError unreachable(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        return PublishError::of(PublishErrorKind::network,
            scene.place() + QStringLiteral(" failed: ") + transportMessage(error), true, transportDetails(error));
    }
    PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        return unreachable(error, scene);
    }

private:
    QString m_refusalLabel;
    QString m_endpointHost;
};

// The SHA-256 of a media file, read in pieces on a worker thread: a long video neither sits whole in
// memory nor holds up the event loop while it is hashed.
QCoro::Task<QByteArray> mediaFileSha256(MediaAttachment attachment)
{
    // The future is a named local: GCC 12 destroys a temporary inside a co_await expression twice.
    QFuture<std::optional<QByteArray>> work
        = QtConcurrent::run([path = attachment.path]() -> std::optional<QByteArray> {
              // A read error is turned into an empty result on the worker, so it does not travel
              // through the future as an exception; the awaiting side words it. The lambda holds
              // its own copy of the path and does not touch the coroutine's attachment.
              try {
                  return crypto::fileSha256(path);
              } catch (const std::runtime_error&) {
                  return std::nullopt;
              }
          });
    const std::optional<QByteArray> digest = co_await work;
    if (!digest)
        fail(PublishErrorKind::configuration,
            QStringLiteral("Could not read ") + attachment.fileName.value_or(attachment.path)
                + QStringLiteral(". Attach it again and retry."),
            false, QStringLiteral("the file cannot be read"));
    co_return *digest;
}

QString schemeAndHost(const QUrl& url)
{
    return url.host().isEmpty() ? QStringLiteral("(no host)") : url.scheme() + QStringLiteral("://") + url.host();
}

// Refuses an address that a server named (`what`: "the upload address", …) before anything is sent to it.
void requireAllowed(const QUrl& address, const QUrl& namedBy, const QString& what)
{
    if (nip96AddressAllowed(address, namedBy))
        return;
    fail(PublishErrorKind::configuration,
        namedBy.host() + QStringLiteral(" named ") + what + QLatin1Char(' ') + schemeAndHost(address)
            + QStringLiteral(", which is not an https address. PELMORA sends the signed NIP-98 authorisation only "
                             "over https."),
        false);
}

} // namespace

bool nip96AddressAllowed(const QUrl& address, const std::optional<QUrl>& namedBy)
{
    // Text that is empty or relative has no host and is refused before the scheme is looked at.
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http") || !isLocalHost(address.host()))
        return false;
    return !namedBy || isLocalHost(namedBy->host());
}

// `clock` is called for each signed header, so it must hold a function. `maxPolls` times
// `pollInterval` bounds the waiting: 10 polls at 2 seconds wait 20 seconds in all, plus the time
// of the requests.
NostrMediaUploader::NostrMediaUploader(AdapterContext& context, NostrKeys keys, QString server,
    std::function<std::int64_t()> clock, std::chrono::milliseconds pollInterval, int maxPolls, Delay waitVia)
    : m_context(context)
    , m_keys(std::move(keys))
    , m_server(std::move(server))
    , m_clock(std::move(clock))
    , m_pollInterval(pollInterval)
    , m_maxPolls(maxPolls)
    , m_waitVia(std::move(waitVia))
{ }

QString NostrMediaUploader::base() const
{
    return m_server.endsWith(QLatin1Char('/')) ? m_server.chopped(1) : m_server;
}

// The signed event has no content; its tags tie it to one URL and one method, and its time comes
// from the clock. A header made for the POST therefore cannot serve for the polling GET, and each
// request gets its own.
QString NostrMediaUploader::nip98Header(const QString& url, const QString& method) const
{
    const NostrEvent event = m_keys.sign(
        QString(), m_clock(), 27235, { { QStringLiteral("u"), url }, { QStringLiteral("method"), method } });
    // Base64 is plain ASCII, so the Latin-1 conversion below loses nothing even when the JSON
    // holds other characters.
    const std::string json = event.toJson().dump();
    return QStringLiteral("Nostr ")
        + QString::fromLatin1(QByteArray(json.data(), static_cast<qsizetype>(json.size())).toBase64());
}

QStringList NostrMediaUploader::buildImeta(
    const QString& url, const MediaAttachment& attachment, const std::map<QString, QString>& serverTags)
{
    // A missing tag and an empty one both come back as an empty string, so the code below tests
    // only for emptiness.
    const auto tag = [&](const char* name) -> QString {
        const auto it = serverTags.find(QString::fromLatin1(name));
        return it == serverTags.end() ? QString() : it->second;
    };
    QStringList out { QStringLiteral("imeta"), QStringLiteral("url ") + url };
    const QString type = tag("m").isEmpty() ? attachment.mimeType : tag("m");
    if (!type.isEmpty())
        out.append(QStringLiteral("m ") + type);
    // The hashes come only from the given tags. `viaHost` passes an `x` it computed itself,
    // whereas on the NIP-96 path nothing stands in for a hash the server leaves out.
    if (!tag("x").isEmpty())
        out.append(QStringLiteral("x ") + tag("x"));
    if (!tag("ox").isEmpty())
        out.append(QStringLiteral("ox ") + tag("ox"));
    // The attachment's own size is used only when both width and height are known; half a size is
    // not written.
    if (!tag("dim").isEmpty())
        out.append(QStringLiteral("dim ") + tag("dim"));
    else if (attachment.width && attachment.height)
        out.append(QStringLiteral("dim %1x%2").arg(*attachment.width).arg(*attachment.height));
    if (!tag("blurhash").isEmpty())
        out.append(QStringLiteral("blurhash ") + tag("blurhash"));
    // Line breaks and runs of spaces in the description become one space, which keeps the entry on
    // a single line: "A cat", a line feed and "on a mat" give "alt A cat on a mat".
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QString alt = attachment.altText.value_or(QString()).trimmed().replace(spaces, QStringLiteral(" "));
    if (!alt.isEmpty())
        out.append(QStringLiteral("alt ") + alt);
    return out;
}

// Words the refusals a media server commonly gives and leaves other statuses to the general
// mapping. Only 402 and 429 are marked retryable here. Under the label "Media upload", a 413 from
// media.example with the message "max 20 MB" reads "Media upload: the file is too large for
// media.example: max 20 MB".
PublishError NostrMediaUploader::mapNip96Failure(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const Json answer = response.jsonMap();
    // A server may echo the signed authorisation or whatever else it was sent: its sentence and its body
    // are kept redacted, the body cut after redaction so that no half credential is left.
    const std::optional<QString> said = answer::text(answer, "message");
    // A missing or blank message gives an empty suffix, so the sentence does not end in a stray
    // colon.
    const QString message = !said || said->trimmed().isEmpty() ? QString() : redactSecrets(*said);
    const QString suffix = message.isEmpty() ? QString() : QStringLiteral(": ") + message;
    const QString host = response.uri.host();
    const QString raw = cutRawText(redactSecrets(response.body()));
    PublishError out;
    switch (response.statusCode) {
    case 401:
        out = PublishError::of(PublishErrorKind::auth,
            label + QStringLiteral(": ") + host + QStringLiteral(" rejected the signed NIP-98 authorisation") + suffix
                + QStringLiteral(". Check that the device clock is correct."),
            false);
        out.notAllowed = true;
        break;
    case 402:
        out = PublishError::of(PublishErrorKind::quota,
            label + QStringLiteral(": ") + host + QStringLiteral(" requires a paid plan for this upload") + suffix,
            true);
        break;
    case 403:
        out = PublishError::of(PublishErrorKind::platform,
            label + QStringLiteral(": ") + host + QStringLiteral(" refused the upload") + suffix, false);
        break;
    case 413:
        out = PublishError::of(PublishErrorKind::validation,
            label + QStringLiteral(": the file is too large for ") + host + suffix, false);
        break;
    case 429:
        out = PublishError::of(PublishErrorKind::quota,
            label + QStringLiteral(": ") + host + QStringLiteral(" is rate limiting uploads") + suffix, true);
        // `now` is needed because a Retry-After header may hold a date as well as a number of
        // seconds.
        out.retryAfter = response.retryAfter(now);
        break;
    default:
        // Returns at once, so the status and raw text set after the switch apply only to the cases
        // worded above.
        return failure.toPublishError(label + suffix, now);
    }
    out.statusCode = response.statusCode;
    out.raw = raw;
    return out;
}

// Used for discovery and for polling. The parameters are taken by value so that they live in the
// coroutine's frame; `reading` refers to them, which holds because it is awaited before this
// coroutine ends.
QCoro::Task<Json> NostrMediaUploader::getJson(QUrl url, QString label, TextPairs headers)
{
    Nip96Api api(m_context, url);
    // The body is decoded inside the funnelled step, so an error raised by the decoding is worded
    // with the same label as a failed request.
    const auto reading = [&api, &url, &headers]() -> QCoro::Task<Json> {
        const PelmoraResponse response = co_await api.getJson(url, headers);
        co_return response.jsonMap();
    };
    const MediaStepErrors errors(label, url.host());
    // Named first: GCC 12 destroys a braced temporary twice when the awaited call throws.
    FailureScene scene { label };
    co_return co_await funnelled(errors, std::move(scene), m_context.clock(), reading);
}

// Looks in at most two documents: the server's own and that of one server it delegates to. If
// a.example delegates to b.example, the second round reads b.example's document; a further
// delegation found there is not followed.
QCoro::Task<QUrl> NostrMediaUploader::discoverApiUrl()
{
    QString from = base();
    for (int step = 0; step < 2; ++step) {
        const QUrl wellKnown(from + QStringLiteral("/.well-known/nostr/nip96.json"));
        // The task is put in a named local before it is awaited, here and in the calls below, for
        // the GCC 12 reason given in `mediaFileSha256`.
        auto getting = getJson(wellKnown, QStringLiteral("NIP-96 discovery"));
        const Json document = co_await std::move(getting);
        const QString api = answer::text(document, "api_url").value_or(QString()).trimmed();
        // An `api_url` ends the search even when the document also delegates. It is judged against
        // the document that named it, so after a delegation the delegate counts as the naming
        // server.
        if (!api.isEmpty()) {
            const QUrl address(api);
            requireAllowed(address, wellKnown, QStringLiteral("the upload address"));
            co_return address;
        }
        QString delegated = answer::text(document, "delegated_to_url").value_or(QString()).trimmed();
        if (delegated.isEmpty())
            break;
        if (delegated.endsWith(QLatin1Char('/')))
            delegated.chop(1);
        // Checked before the next round requests anything from it.
        requireAllowed(QUrl(delegated), wellKnown, QStringLiteral("the media server"));
        from = delegated;
    }
    // Names the server the person entered, even when the delegate's document was the one without
    // an address, because that setting is what they can change.
    fail(PublishErrorKind::configuration,
        m_server
            + QStringLiteral(
                " does not look like a NIP-96 media server (no api_url in /.well-known/nostr/nip96.json)."),
        false);
}

// Results keep the order of `media`. The first failure ends the whole call: if the second of three
// files is refused, the third is not sent and no results are returned.
QCoro::Task<QList<NostrUploadedMedia>> NostrMediaUploader::uploadAll(MediaList media)
{
    QList<NostrUploadedMedia> results;
    // Comes before the checks of the settings, so a note without media needs neither a media
    // server nor a media host.
    if (media.isEmpty())
        co_return results;
    // Past this point an empty `m_server` means that a media host exists; the code below and
    // `viaHost` use it without testing again.
    if (m_server.isEmpty() && !m_context.mediaHost())
        fail(PublishErrorKind::configuration,
            QStringLiteral("Nostr notes link to media by URL, so the files must be uploaded somewhere first. Set a "
                           "NIP-96 media server for this account (for example ")
                + kNostrDefaultMediaServer + QStringLiteral(")."),
            false);
    QUrl api;
    if (!m_server.isEmpty()) {
        // Called without a naming server, since this address is the account's own setting: plain
        // http to a local host is accepted here.
        if (!nip96AddressAllowed(QUrl(base())))
            fail(PublishErrorKind::configuration,
                QStringLiteral("The media server ") + schemeAndHost(QUrl(base()))
                    + QStringLiteral(" must be an https address: plain http is only for this device's own addresses. "
                                     "Change the NIP-96 media server of this Nostr account."),
                false);
        // Done once before the loop, so all files share one discovery. Without a media server
        // `api` stays empty and is not used.
        auto discovering = discoverApiUrl();
        api = co_await std::move(discovering);
    }
    const QString target = m_server.isEmpty() ? m_context.mediaHost()->name() : QUrl(m_server).host();
    for (qsizetype i = 0; i < media.size(); ++i) {
        // The reference stays valid across the awaits because `media` is a by-value parameter that
        // lives in the coroutine's frame.
        const MediaAttachment& attachment = media[i];
        m_context.uploading(attachment,
            QStringLiteral("Uploading %1 %2 of %3 to %4")
                .arg(mediaNoun(attachment))
                .arg(i + 1)
                .arg(media.size())
                .arg(target));
        if (!m_server.isEmpty()) {
            auto reading = m_context.uploadBody(attachment);
            UploadBody body = co_await std::move(reading);
            auto uploading = viaNip96(api, attachment, std::move(body));
            results.append(co_await std::move(uploading));
        } else {
            auto uploading = viaHost(attachment);
            results.append(co_await std::move(uploading));
        }
    }
    co_return results;
}

// Posts one file as a multipart form and settles what the answer means: finished, still processing
// or failed.
QCoro::Task<NostrUploadedMedia> NostrMediaUploader::viaNip96(QUrl api, MediaAttachment attachment, UploadBody body)
{
    // The description is sent under two field names, `alt` and `caption`; when it is blank, both
    // are left out.
    const QString alt = attachment.altText.value_or(QString()).trimmed();
    TextPairs fields;
    if (!alt.isEmpty()) {
        fields.append({ QStringLiteral("alt"), alt });
        fields.append({ QStringLiteral("caption"), alt });
    }
    // This is the size of the body being sent, which can differ from that of the file on disk when
    // a picture was cleaned first.
    fields.append({ QStringLiteral("size"), QString::number(body.size()) });
    fields.append({ QStringLiteral("content_type"), attachment.mimeType });
    QList<HttpFilePart> files { body.part(QStringLiteral("file"), mediaName(attachment), attachment.mimeType) };
    SendOptions options;
    // Signed just before sending, after the body is ready, so that time spent preparing a file
    // does not age the authorisation.
    options.headers
        = TextPairs { { QStringLiteral("Authorization"), nip98Header(api.toString(), QStringLiteral("POST")) },
              { QStringLiteral("Accept"), QStringLiteral("application/json") } };
    std::shared_ptr<PelmoraHttp> http = m_context.http();
    const auto posting
        = [&http, &api, &fields, &files, &options]() { return http->multipart(api, fields, files, options); };
    const FailureScene scene { QStringLiteral("Media upload to ") + api.host() };
    const MediaStepErrors errors(QStringLiteral("Media upload"));
    const PelmoraResponse response = co_await funnelled(errors, scene, m_context.clock(), posting);
    const Json answer = response.jsonMap();
    const auto processing = answer.find("processing_url");
    const auto nip94 = answer.find("nip94_event");
    static const ErrorTable acceptedForProcessing = { { .statuses = { 202 } } };
    // Finished at once unless the status is 202, or a `processing_url` string comes without an
    // event. So 200 with an event is read directly, 200 with a processing address and a null event
    // is polled, and 202 is polled even if an event is present. A 200 with neither also goes to
    // `fromNip94`, which turns it into an error.
    if (!acceptedForProcessing.match(std::nullopt, response.statusCode)
        && ((processing == answer.end() || !processing->is_string()) || (nip94 != answer.end() && !nip94->is_null())))
        co_return fromNip94(answer, attachment, api);
    // Stays empty for a 202 that names no address; `poll` refuses that case.
    const QString processingUrl
        = processing != answer.end() && processing->is_string() ? processing->get<QString>() : QString();
    auto polling = poll(processingUrl, api);
    const Json polled = co_await std::move(polling);
    co_return fromNip94(polled, attachment, api);
}

// Asks for the state of an upload until an event appears, the server reports an error or the polls
// run out. The whole answer is returned, and `fromNip94` draws the URL from it.
QCoro::Task<Json> NostrMediaUploader::poll(QString processingUrl, QUrl namedBy)
{
    if (processingUrl.isEmpty())
        fail(PublishErrorKind::platform, QStringLiteral("Media server accepted the upload but gave no processing URL."),
            false);
    // One check before the loop is enough, because the address stays the same in each round.
    requireAllowed(QUrl(processingUrl), namedBy, QStringLiteral("the processing address"));
    for (int count = 0;; ++count) {
        // Tested before waiting, so a limit of 3 means three waits and three requests, with the
        // failure at the start of the fourth round; a limit of 0 fails without a request. It is
        // retryable, since the server may simply need longer.
        if (count >= m_maxPolls)
            fail(PublishErrorKind::network,
                QStringLiteral("The media server is still processing the upload; try again in a minute."), true);
        m_context.serverWait(QStringLiteral("Waiting for the media server to process the upload"));
        auto waiting = m_context.wait(m_pollInterval, m_waitVia);
        co_await std::move(waiting);
        // Signed anew in each round, because the event carries its creation time and a NIP-98
        // server judges how recent it is.
        TextPairs headers { { QStringLiteral("Authorization"), nip98Header(processingUrl, QStringLiteral("GET")) } };
        auto getting = getJson(QUrl(processingUrl), QStringLiteral("Media processing"), headers);
        const Json answer = co_await std::move(getting);
        const auto nip94 = answer.find("nip94_event");
        // An event ends the polling even next to a status of "error"; `fromNip94` then refuses
        // that answer.
        if (nip94 != answer.end() && nip94->is_object())
            co_return answer;
        // An answer that is neither an event nor an error, such as a status of "processing", leads
        // to another round. `contains` has to come first, as indexing a constant JSON object needs
        // an existing key.
        if (answer.contains("status") && answer["status"] == "error")
            fail(PublishErrorKind::platform,
                QStringLiteral("Media server failed to process the upload: ")
                    + (answer.contains("message") && answer["message"].is_string()
                            ? redactSecrets(answer["message"].get<QString>())
                            : QString()),
                false);
    }
}

// Returns a result only for an answer that has an event with a file URL and is not marked as an
// error; otherwise it throws, and retrying is not offered.
NostrUploadedMedia NostrMediaUploader::fromNip94(
    const Json& answer, const MediaAttachment& attachment, const QUrl& api) const
{
    const QString raw = cutRawText(redactSecrets(toQString(answer.dump())));
    const auto nip94 = answer.find("nip94_event");
    const bool isError = answer.contains("status") && answer["status"] == "error";
    if (!isError && nip94 != answer.end() && nip94->is_object()) {
        std::map<QString, QString> pairs;
        const auto tags = nip94->find("tags");
        if (tags != nip94->end() && tags->is_array()) {
            for (const Json& tag : *tags) {
                // A tag that is not a list starting with two strings is skipped and does not spoil
                // the rest: ["url"] or ["size", 5] is passed over, and elements after the second
                // are ignored.
                if (!tag.is_array() || tag.size() < 2 || !tag[0].is_string() || !tag[1].is_string())
                    continue;
                pairs.emplace(tag[0].get<QString>(), tag[1].get<QString>()); // the first of a name wins
            }
        }
        const auto url = pairs.find(QStringLiteral("url"));
        if (url != pairs.end() && !url->second.isEmpty())
            return { url->second, buildImeta(url->second, attachment, pairs) };
        fail(PublishErrorKind::platform,
            QStringLiteral("Media server ") + api.host() + QStringLiteral(" returned no file URL."), false, raw);
    }
    // Reached when the status is "error" or there is no event object. The server's own sentence is
    // used when it gave one.
    const QString message = answer.contains("message") && answer["message"].is_string()
        ? redactSecrets(answer["message"].get<QString>())
        : QStringLiteral("no nip94_event in the response");
    fail(PublishErrorKind::platform, QStringLiteral("Media upload failed: ") + message, false, raw);
}

// The order matters: the body is prepared, its size compared with the host's limit, its hash
// taken, and only then is it sent. Whether the link lasts is known only from the host's answer, so
// that check comes last.
QCoro::Task<NostrUploadedMedia> NostrMediaUploader::viaHost(MediaAttachment attachment)
{
    const MediaHostPtr host = m_context.mediaHost();
    // A video or sound file the host takes from disk is hashed from disk too, so that neither step holds it
    // whole; a picture is read (and cleaned) first, and its hash is of the bytes that are sent.
    auto reading = m_context.uploadBody(attachment);
    const UploadBody body = co_await std::move(reading);
    // A host that takes only bytes gets a video from `hostMedia`, which reads it for the host alone.
    const bool fromFile = body.fromFile();
    // Left empty for a file taken from disk; the branches below that use `bytes` run only when
    // `fromFile` is false.
    const QByteArray bytes = fromFile ? QByteArray() : body.bytes();
    const qint64 size = body.size();
    // A file of exactly the limit passes, and a host that states no limit is not checked here.
    if (host->maxBytes() && size > *host->maxBytes())
        fail(PublishErrorKind::validation,
            QStringLiteral("%1 is larger than %2 accepts (%3 bytes).")
                .arg(mediaName(attachment), host->name())
                .arg(*host->maxBytes()),
            false);
    QByteArray digest;
    if (fromFile) {
        auto hashing = mediaFileSha256(attachment);
        digest = co_await std::move(hashing);
    } else {
        digest = crypto::sha256(bytes);
    }
    MediaUploadOptions options;
    options.via = m_context.http();
    AdapterContext& context = m_context;
    const auto uploading = [&]() {
        return fromFile ? context.hostMedia(host, attachment, options) : host->upload(attachment, bytes, options);
    };
    const FailureScene scene { QStringLiteral("Upload to ") + host->name() };
    // Built without a label, so an HTTP refusal by the host is worded like a transport failure:
    // "Upload to … failed: …", retryable.
    const MediaStepErrors errors;
    HostedMedia hosted;
    std::optional<PublishError> failed;
    try {
        hosted = co_await funnelled(errors, scene, m_context.clock(), uploading);
    } catch (const MediaHostException&) {
        // A media host words its own failures, which the funnel does not know: worded like an unreachable host.
        failed = errors.unreachable(std::current_exception(), scene);
    }
    if (failed)
        throw AdapterException(*failed);
    // No expiry means a lasting link. The only tag passed on is the hash computed above, so type,
    // size in pixels and description come from the attachment.
    if (!hosted.expiresAt) {
        const QString url = hosted.url.toString();
        const std::map<QString, QString> tags { { QStringLiteral("x"), hexEncode(digest) } };
        co_return NostrUploadedMedia { url, buildImeta(url, attachment, tags) };
    }
    // A link that expires cannot go into a permanent note, so the upload is taken back before the
    // call fails. Errors from the deletion are swallowed so that the person sees the message about
    // the setting, which is what they can act on.
    try {
        auto deleting = host->delete_(hosted);
        co_await std::move(deleting);
    } catch (...) {
        // The temporary link ends on its own.
    }
    fail(PublishErrorKind::configuration,
        host->name()
            + QStringLiteral(" only makes temporary links, but Nostr notes are permanent. Set a NIP-96 media "
                             "server (for example ")
            + kNostrDefaultMediaServer + QStringLiteral(") on this Nostr account."),
        false);
}

} // namespace pelmora
