/*
 * Carries out the HTTP exchanges with LinkedIn: profile and token reads, image and video uploads,
 * and creating the post. An upload asks for an address, sends the bytes there and returns the
 * media's URN, which a post can then refer to. Most calls pass through guard, which turns an HTTP
 * refusal into an AdapterException by way of mapFailure and the refusal table. userInfo,
 * introspect and waitForVideo bypass it because they or their callers treat refusals in their own
 * way. LittleText prepares the commentary for LinkedIn's text format, and linkedInErrors offers
 * the same failure mapping to the adapter.
 */
#include "adapters/linkedin/linkedin_api.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/upload_body.h"
#include "util/exceptions.h"
#include "util/form_encoding.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

// TolerantMode keeps percent escapes that are already in the path, as waitForVideo needs. With the
// default DecodedMode a "%3A" would be encoded again as "%253A".
QUrl at(const QUrl& host, const QString& path, const QString& query = QString())
{
    QUrl url = host;
    url.setPath(path, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

// For answers that succeeded but lack something the next step needs. The error is marked as not
// retryable and carries the raw answer. Since this does not return, callers may use their optional
// values right after the check.
[[noreturn]] void missing(const QString& message, const PelmoraResponse& response, bool withStatus = false)
{
    PublishError e = PublishError::of(PublishErrorKind::platform, message, false, JsonApi::rawText(response.body()));
    if (withStatus)
        e.statusCode = response.statusCode;
    throw AdapterException(std::move(e));
}

// The upload answers wrap their result in a "value" object; callers still check each field they
// take from it.
Json valueOf(const PelmoraResponse& response)
{
    return answer::object(response.jsonMap(), "value");
}

/// An ETag without the double quotes some servers wrap it in.
QString unquote(const QString& tag)
{
    const QString t = tag.trimmed();
    // The size test keeps a lone quote character from being treated as an opening and closing
    // pair. A tag with quotes on one side only is returned as it is, apart from the trimming.
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2);
    return t;
}

/// The objects of the body's "errorDetails"."inputErrors".
QList<Json> inputErrors(const Json& body)
{
    QList<Json> out;
    // An answer of another shape yields an empty list, so errorCode and errorMessage need no
    // checks of their own.
    const Json* list = answer::member(answer::field(body, "errorDetails"), "inputErrors");
    if (list && list->is_array())
        for (const Json& item : *list)
            if (item.is_object())
                out.append(item);
    return out;
}

// The code at the top of the answer wins; only without it does the first input error that has a
// code decide.
std::optional<QString> errorCode(const Json& body, const QList<Json>& inputs)
{
    if (auto code = answer::nonEmptyText(body, "code"))
        return code;
    for (const Json& input : inputs)
        if (auto code = answer::nonEmptyText(input, "code"))
            return code;
    return std::nullopt;
}

// Joins the main message and the input errors' descriptions, skipping exact repeats. Message
// "Invalid post" with two descriptions "Too long" gives "Invalid post / Too long".
std::optional<QString> errorMessage(const Json& body, const QList<Json>& inputs)
{
    QStringList parts;
    if (auto message = answer::nonEmptyText(body, "message"))
        parts << *message;
    for (const Json& input : inputs)
        if (auto description = answer::nonEmptyText(input, "description"); description && !parts.contains(*description))
            parts << *description;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" / "));
}

/// What LinkedIn's refusals mean, by status, error code, the words of the whole answer (lower case) and
/// whether the code names the API version. In a message, "{context}" stands for the step and "{detail}"
/// for ": <LinkedIn's words>" (empty when it gave none). A quota waits as LinkedIn says, else until
/// midnight UTC; media still processing waits a minute. Any other refusal is the HTTP layer's reading
/// with the detail.
const ErrorTable& refusalTable()
{
    using K = PublishErrorKind;
    // Built once, on the first call. Phrases in mentions must be lower case, because mapFailure
    // hands over the answer in lower case, while codes are compared as LinkedIn sent them. A row
    // with waits set gets its waiting time in mapFailure, not here.
    static const ErrorTable table = {
        { .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral(
                "LinkedIn no longer accepts this sign-in{detail}. Reconnect LinkedIn in Accounts (LinkedIn tokens "
                "expire after 60 days and cannot be renewed automatically).") },
        { .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral(
                "{context}: LinkedIn refused access{detail}. Check that your developer app has the \"Share on "
                "LinkedIn\" product (w_member_social) and reconnect LinkedIn.") },
        { .codes = { QStringLiteral("TOO_MANY_REQUESTS") },
            .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("LinkedIn daily limit reached; it resets at midnight UTC"),
            .waits = true },
        { .statuses = { 426 },
            .kind = K::configuration,
            .message = QStringLiteral(
                "LinkedIn no longer supports the API version this account uses{detail}. Edit the account and set a "
                "newer \"LinkedIn API version\" (format YYYYMM)."),
            .marks = { QStringLiteral("version") } },
        { .statuses = { 400 },
            .kind = K::configuration,
            .message = QStringLiteral(
                "LinkedIn no longer supports the API version this account uses{detail}. Edit the account and set a "
                "newer \"LinkedIn API version\" (format YYYYMM)."),
            .mentions = { { QStringLiteral("version") }, { QStringLiteral("not active") } } },
        { .kind = K::validation,
            .message
            = QStringLiteral("LinkedIn rejected this as a duplicate of a recent post. Change the text and try again."),
            .mentions = { { QStringLiteral("duplicate") } } },
        { .codes = { QStringLiteral("MEDIA_ASSET_WAITING_UPLOAD") },
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("LinkedIn is still processing the media; try again in a minute"),
            .waits = true },
        { .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("LinkedIn is still processing the media; try again in a minute"),
            .mentions = { { QStringLiteral("media_asset_waiting_upload") } },
            .waits = true },
        { .statuses = { 400, 413, 415, 422 },
            .kind = K::validation,
            .message = QStringLiteral("{context}: LinkedIn rejected the request{detail}") },
        { .statuses = { 409 },
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{context}: LinkedIn reported a write conflict; retrying should help") },
    };
    return table;
}

} // namespace

// ---- addresses ----

namespace LinkedInEndpoints {
// A page set in the hosts replaces the whole address; otherwise the path is put on the web host.
// The token address follows the same rule.
QUrl authorization(const LinkedInHosts& hosts)
{
    return hosts.authorizePage ? *hosts.authorizePage : at(hosts.web, QStringLiteral("/oauth/v2/authorization"));
}
QUrl token(const LinkedInHosts& hosts)
{
    return hosts.tokenEndpoint ? *hosts.tokenEndpoint : at(hosts.web, QStringLiteral("/oauth/v2/accessToken"));
}
// Introspection lives on the web host like the sign-in pages, while the profile below is read from
// the API host.
QUrl introspect(const LinkedInHosts& hosts)
{
    return at(hosts.web, QStringLiteral("/oauth/v2/introspectToken"));
}
QUrl userInfo(const LinkedInHosts& hosts)
{
    return at(hosts.api, QStringLiteral("/v2/userinfo"));
}
} // namespace LinkedInEndpoints

// ---- commentary ----

namespace LittleText {

namespace {
QString escapePlain(QStringView text)
{
    // The backslash is in the set too, so one typed by the person is doubled and does not escape
    // the character after it.
    static const QString reserved = QStringLiteral("\\|{}@[]()<>#*_~");
    QString out;
    // Leaves room for one escape in eight characters, 900 for a text of 800. More escapes only
    // make the string grow again.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        if (reserved.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}
} // namespace

// Escapes the text but leaves hashtags working. "Hi (#Qt_6)" becomes "Hi \(#Qt\_6\)": the tag ends
// at the underscore, and the rest is escaped as plain text. Call it once per text, since a second
// pass would escape the backslashes of the first.
QString escape(const QString& text)
{
    // A tag needs a letter or digit after the # and must not follow a letter, digit, underscore or
    // backslash. The # in "C#" or "a#b" is therefore escaped like other reserved characters.
    static const QRegularExpression hashtag(QStringLiteral("(?<![\\p{L}\\p{N}_\\\\])#([\\p{L}\\p{N}]+)"));
    QString out;
    qsizetype from = 0;
    for (auto it = hashtag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += escapePlain(QStringView(text).mid(from, m.capturedStart() - from));
        out += u'#';
        out += m.captured(1);
        from = m.capturedEnd();
    }
    // The text after the last tag, or the whole text when there is no tag.
    out += escapePlain(QStringView(text).mid(from));
    return out;
}

} // namespace LittleText

// ---- the client ----

LinkedInApi::LinkedInApi(
    AdapterContext& context, LinkedInHosts hosts, QString accessToken, QString apiVersion, Delay delay)
    : JsonApi(context, hosts.api, std::move(accessToken),
        { .auth = ApiAuth::bearer,
            .network = QStringLiteral("LinkedIn"),
            .ownDomains = { QStringLiteral("linkedin.com") } })
    , m_hosts(std::move(hosts))
    , m_version(std::move(apiVersion))
    , m_delay(std::move(delay))
{ }

// The headers for the versioned /rest/ calls. The uploads of bytes set their own instead.
TextPairs LinkedInApi::restHeaders() const
{
    return { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token().value_or(QString()) },
        { QStringLiteral("LinkedIn-Version"), m_version },
        { QStringLiteral("X-Restli-Protocol-Version"), QStringLiteral("2.0.0") } };
}

// Sends a request and rewords a refusal with the name of the step, such as "Creating the post".
// The answer is awaited inside the try, because a failure of the send surfaces at that point.
QCoro::Task<PelmoraResponse> LinkedInApi::guard(QString context, QString method, QUrl url, SendOptions options)
{
    std::exception_ptr failure;
    try {
        auto http = this->http();
        co_return co_await http->send(std::move(method), std::move(url), std::move(options));
    } catch (...) {
        failure = std::current_exception();
    }
    const auto refusal = refusalOf(failure);
    // A failure that is not an HTTP refusal has no status or answer to map, so the original
    // exception goes on unchanged.
    if (!refusal)
        std::rethrow_exception(failure);
    throw AdapterException(mapFailure(*refusal, context, m_context.clock()()));
}

// Does not use guard, so a refusal reaches connectApi in its raw form and is worded there for
// someone who is still connecting.
QCoro::Task<Json> LinkedInApi::userInfo(TextPairs authorization)
{
    SendOptions options;
    options.headers = std::move(authorization);
    auto http = this->http();
    const PelmoraResponse response = co_await http->get(LinkedInEndpoints::userInfo(m_hosts), options);
    co_return response.jsonMap();
}

QCoro::Task<PelmoraResponse> LinkedInApi::introspect(QString clientId, QString clientSecret, QString token)
{
    SendOptions options;
    options.form = TextPairs { { QStringLiteral("client_id"), std::move(clientId) },
        { QStringLiteral("client_secret"), std::move(clientSecret) }, { QStringLiteral("token"), std::move(token) } };
    // An error status comes back as a normal response; readSignIn looks at the status itself.
    options.throwOnError = false;
    auto http = this->http();
    co_return co_await http->send(QStringLiteral("POST"), LinkedInEndpoints::introspect(m_hosts), options);
}

QCoro::Task<PelmoraResponse> LinkedInApi::rest(QString context, QString method, QUrl url, SendOptions options)
{
    // Replaces whatever headers the options held. A request that needs its own headers has to call
    // guard directly, as the byte uploads do.
    options.headers = restHeaders();
    co_return co_await guard(std::move(context), std::move(method), std::move(url), std::move(options));
}

// Registers the image for its owner, sends the bytes to the address LinkedIn names and returns the
// image's URN. Unlike a video, an image is not waited for.
QCoro::Task<QString> LinkedInApi::uploadImage(MediaAttachment item, QString ownerUrn)
{
    SendOptions init;
    init.jsonBody = Json { { "initializeUploadRequest", { { "owner", toStd(ownerUrn) } } } };
    const QUrl url = at(m_hosts.api, QStringLiteral("/rest/images"), QStringLiteral("action=initializeUpload"));
    const PelmoraResponse started
        = co_await rest(QStringLiteral("Preparing the image upload"), QStringLiteral("POST"), url, std::move(init));
    const Json value = valueOf(started);
    const auto uploadUrl = answer::nonEmptyText(value, "uploadUrl");
    const auto image = answer::nonEmptyText(value, "image");
    if (!uploadUrl || !image)
        missing(QStringLiteral("LinkedIn returned no image upload URL"), started);

    // The address comes from the answer and the request to it carries the access token, so it goes
    // through ownAddress before anything is sent.
    const QUrl uploadAddress = ownAddress(*uploadUrl, QStringLiteral("an image upload address"));
    const UploadBody body = co_await m_context.uploadBody(item);
    SendOptions put;
    body.sendAsBody(put);
    put.headers
        = TextPairs { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token().value_or(QString()) },
              { QStringLiteral("Content-Type"), item.mimeType } };
    co_await guard(QStringLiteral("Uploading the image"), QStringLiteral("PUT"), uploadAddress, std::move(put));
    co_return *image;
}

// Runs in four steps that cannot change places: announce the file, send each part, finalize with
// the parts' tags, then wait for processing. The body is opened first because the announcement
// needs its size.
QCoro::Task<QString> LinkedInApi::uploadVideo(MediaAttachment item, QString ownerUrn)
{
    const UploadBody body = co_await m_context.uploadBody(item);
    const qint64 size = body.size();

    Json request = Json::object();
    request["owner"] = toStd(ownerUrn);
    request["fileSizeBytes"] = size;
    request["uploadCaptions"] = false;
    request["uploadThumbnail"] = false;
    SendOptions init;
    init.jsonBody = Json { { "initializeUploadRequest", request } };
    const QUrl url = at(m_hosts.api, QStringLiteral("/rest/videos"), QStringLiteral("action=initializeUpload"));
    const PelmoraResponse started
        = co_await rest(QStringLiteral("Preparing the video upload"), QStringLiteral("POST"), url, std::move(init));
    const Json value = valueOf(started);
    const auto urn = answer::nonEmptyText(value, "video");
    const Json* instructions = answer::member(value, "uploadInstructions");
    if (!urn || !instructions || !instructions->is_array() || instructions->empty())
        missing(QStringLiteral("LinkedIn returned no video upload instructions"), started);

    const int n = static_cast<int>(instructions->size());
    // Every part's address is checked before any byte goes up.
    QList<QUrl> uploadAddresses;
    for (const Json& instruction : *instructions)
        uploadAddresses << ownAddress(
            answer::text(instruction, "uploadUrl").value_or(QString()), QStringLiteral("a video upload address"));
    QStringList etags;
    for (int i = 0; i < n; ++i) {
        const Json& instruction = (*instructions)[static_cast<std::size_t>(i)];
        // Both bounds in an instruction are inclusive, while end is exclusive. For a file of
        // 10,000,000 bytes, firstByte 4,194,304 and lastByte 8,388,607 give end 8,388,608 and a
        // slice of 4,194,304 bytes. A missing lastByte means the end of the file. The clamps keep
        // first within the file and end between first and size, so a length is never negative.
        const qint64 first = std::clamp<qint64>(answer::integer(instruction, "firstByte").value_or(0), 0, size);
        const qint64 last = answer::integer(instruction, "lastByte").value_or(size - 1);
        const qint64 end = std::clamp<qint64>(last + 1, first, size);
        // A single part is sent without a part message, as "part 1 of 1" would say nothing.
        if (n > 1)
            m_context.uploading(item,
                QStringLiteral("Uploading video part ") + QString::number(i + 1) + QStringLiteral(" of ")
                    + QString::number(n));
        SendOptions put;
        // A range of the file, or a view of the bytes: never a copy.
        body.slice(first, end - first).sendAsBody(put);
        put.headers = TextPairs { { QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream") } };
        // Gives the part's place in the whole file: in the example above, offset 4,194,304 of
        // 10,000,000.
        put.bodyOffset = first;
        put.bodyWhole = size;
        const PelmoraResponse sent
            = co_await guard(QStringLiteral("Uploading the video"), QStringLiteral("PUT"), uploadAddresses[i], put);
        // The tag is LinkedIn's receipt for this part. Finalizing has to list one for each part,
        // so a part without a tag ends the upload.
        const QString etag = unquote(sent.headers.value(QStringLiteral("etag")));
        if (etag.isEmpty())
            throw AdapterException(PublishError::of(PublishErrorKind::platform,
                QStringLiteral("LinkedIn did not acknowledge video part ") + QString::number(i + 1)
                    + QStringLiteral(" (no ETag)")));
        // Parts go up one after another, so the tags stand in the order of the instructions.
        etags << etag;
    }

    Json parts = Json::array();
    for (const QString& tag : etags)
        parts.push_back(toStd(tag));
    Json finish = Json::object();
    finish["video"] = toStd(*urn);
    // The field is sent even when LinkedIn gave no token, then as an empty string.
    finish["uploadToken"] = toStd(answer::text(value, "uploadToken").value_or(QString()));
    finish["uploadedPartIds"] = std::move(parts);
    SendOptions finalize;
    finalize.jsonBody = Json { { "finalizeUploadRequest", finish } };
    const QUrl finalizeAt = at(m_hosts.api, QStringLiteral("/rest/videos"), QStringLiteral("action=finalizeUpload"));
    co_await rest(
        QStringLiteral("Finishing the video upload"), QStringLiteral("POST"), finalizeAt, std::move(finalize));
    // The URN is handed out only after this wait, so that a post does not normally refer to a
    // video still in processing.
    co_await waitForVideo(*urn);
    co_return *urn;
}

// Asks for the video's status until it is ready or the checks run out. Only a lost sign-in, a
// failed processing or a failure of the request itself stops the post; in the other cases the
// method returns and posting goes on.
QCoro::Task<void> LinkedInApi::waitForVideo(QString urn)
{
    for (int check = 1; check <= videoChecks; ++check) {
        SendOptions options;
        options.headers = restHeaders();
        // Lets an error status arrive as a response, so that 401 can be told apart from the others
        // below.
        options.throwOnError = false;
        auto http = this->http();
        const QUrl video = at(m_hosts.api, QStringLiteral("/rest/videos/") + percentEncodeComponent(urn, false));
        const PelmoraResponse response = co_await http->send(QStringLiteral("GET"), video, options);
        if (!succeeded(response)) {
            static const ErrorTable signedOut = { { .statuses = { 401 } } };
            // A 401 would stop the post as well, so it is reported now with the reconnect advice.
            // Other refusals only mean that the status cannot be read.
            if (signedOut.match(std::nullopt, response.statusCode))
                throw AdapterException(
                    mapFailure(HttpFailure(response), QStringLiteral("Checking the video"), m_context.clock()()));
            m_context.log().debug(QStringLiteral("Video status check returned HTTP ")
                + QString::number(response.statusCode) + QStringLiteral("; continuing without it"));
            co_return;
        }
        const Json body = response.jsonMap();
        // A missing or unknown status reads as still processing and leads to another check.
        const QString status = answer::text(body, "status").value_or(QString());
        if (status == u"AVAILABLE")
            co_return;
        if (status == u"PROCESSING_FAILED")
            throw AdapterException(PublishError::of(PublishErrorKind::validation,
                QStringLiteral("LinkedIn could not process the video (")
                    + answer::nonEmptyText(body, "processingFailureReason").value_or(QStringLiteral("unknown reason"))
                    + u')',
                false, rawText(response.body())));
        // Leaves before the pause, since nothing would be checked after it: with three checks
        // there would be two pauses.
        if (check == videoChecks)
            break;
        // Announced once, and only after the first check found the video unfinished.
        if (check == 1)
            m_context.serverWait(QStringLiteral("Waiting for LinkedIn to process the video"));
        co_await m_context.wait(videoCheckPause, m_delay);
    }
    m_context.log().warn(QStringLiteral("Video ") + urn + QStringLiteral(" still processing after ")
        + QString::number(videoChecks) + QStringLiteral(" checks; posting anyway"));
}

// Returns the URN of the new post, taken from the x-restli-id header or, when that is empty, from
// the "id" in the answer.
QCoro::Task<QString> LinkedInApi::createPost(Json body)
{
    SendOptions options;
    options.jsonBody = std::move(body);
    const QUrl url = at(m_hosts.api, QStringLiteral("/rest/posts"));
    const PelmoraResponse response
        = co_await rest(QStringLiteral("Creating the post"), QStringLiteral("POST"), url, options);
    QString urn = response.headers.value(QStringLiteral("x-restli-id")).trimmed();
    if (urn.isEmpty())
        urn = answer::nonEmptyText(response.jsonMap(), "id").value_or(QString());
    // LinkedIn has accepted the post by now, so the error is not retryable: a second attempt could
    // publish it twice. The status is kept with the error.
    if (urn.isEmpty())
        missing(QStringLiteral("LinkedIn accepted the post but did not return its id (HTTP ")
                + QString::number(response.statusCode) + u')',
            response, true);
    co_return urn;
}

// ---- failures ----

std::chrono::milliseconds LinkedInApi::untilNextUtcMidnight(const DateTime& now)
{
    // The date is taken in UTC, whatever the machine's time zone. At 18:00 UTC the result is six
    // hours, 21,600,000 ms; at midnight exactly it is a full day, because the next date is used.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(now.microsecondsSinceEpoch() / 1000, QTimeZone::utc());
    const QDateTime midnight(utc.date().addDays(1), QTime(0, 0), QTimeZone::utc());
    const std::int64_t micros = midnight.toMSecsSinceEpoch() * 1000 - now.microsecondsSinceEpoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(micros));
}

// Reads code and message from the answer, looks for a row in the refusal table and builds the
// error from it. The time is passed in because the quota wait depends on it.
PublishError LinkedInApi::mapFailure(const HttpFailure& failure, const QString& context, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const QString body = response.body();
    const Json json = response.jsonMap();
    const QList<Json> inputs = inputErrors(json);
    const auto code = errorCode(json, inputs);
    const auto message = errorMessage(json, inputs);
    // Carries its own leading colon, so a sentence with {detail} also reads well when LinkedIn
    // gave no words.
    const QString detail = message ? QStringLiteral(": ") + *message : QString();
    QStringList marks;
    // The test is case-sensitive and accepts the word anywhere in the code, so different version
    // errors share one mark.
    if (code && code->contains(u"VERSION"))
        marks.append(QStringLiteral("version"));
    const ErrorRow* row = refusalTable().match(code, status, body.toLower(), marks);
    // No row fits, so the general reading of the HTTP failure is used, with LinkedIn's words added
    // at the end.
    if (!row) {
        PublishError e = failure.toPublishError(QStringLiteral("LinkedIn"), now);
        e.message += detail;
        return e;
    }
    // With context "Creating the post" and detail ": Bad text", the general row gives "Creating
    // the post: LinkedIn rejected the request: Bad text".
    const QString sentence = fillIn(row->message, { { u"context", context }, { u"detail", detail } });
    // An outdated version is the account's setting, not this answer: neither status nor answer is kept.
    if (row->kind == PublishErrorKind::configuration)
        return PublishError::of(row->kind, sentence);
    PublishError e = PublishError::of(row->kind, sentence, row->retryable, JsonApi::rawText(body));
    e.statusCode = status;
    if (row->notAllowed)
        e.notAllowed = true;
    // A quota follows the wait LinkedIn names and otherwise lasts until midnight UTC; the other
    // waiting rows get 60 seconds. Rows without waits set no time here.
    if (row->waits)
        e.retryAfter = row->kind == PublishErrorKind::quota
            ? response.retryAfter(now).value_or(untilNextUtcMidnight(now))
            : std::chrono::milliseconds(std::chrono::seconds(60));
    return e;
}

// One shared object, built on first use, that gives failures outside guard the same mapping. When
// the scene names no step, the sentence speaks of "Posting".
const NetworkErrors& linkedInErrors()
{
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene& scene, const DateTime& now) {
        return LinkedInApi::mapFailure(failure, scene.step.value_or(QStringLiteral("Posting")), now);
    });
    return errors;
}

} // namespace pelmora
