/*
 * Talks to a Mastodon-compatible server through HTTP coroutines and turns its failures into
 * PublishError values with readable messages. Requests that judge the answer themselves set
 * throwOnError to false, compare the status with small tables and throw HttpFailure or
 * AdapterException for what they cannot settle. The NetworkErrors classes then word such failures;
 * status refusals go through mapFailure, except during app registration. For media, uploadMedia
 * sends the file and may hand over to waitForProcessing, so its id comes back only once polling
 * has ended without an error. Several coroutines use members after a suspension, so the
 * MastodonApi object must outlive its running tasks.
 */
#include "adapters/mastodon/mastodon_api.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/upload_body.h"
#include "characters/graphemes.h"

#include <QMimeDatabase>

namespace pelmora {

namespace {

// Names an upload whose attachment has no file name: "image/png" gives "png" and so "upload.png".
// A type the MIME database does not know, or one without a preferred suffix, gives "bin", so the
// result is never empty.
QString extensionOf(const QString& mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    const QString suffix = type.isValid() ? type.preferredSuffix() : QString();
    return suffix.isEmpty() ? QStringLiteral("bin") : suffix;
}

// The header holds a point in time, not a number of seconds: at 12:00:00 a header for 12:00:30
// gives 30000 ms. A missing, blank or unparsable header gives nullopt, meaning that no wait is
// known, while a time already reached gives zero, so callers never get a negative wait.
std::optional<std::chrono::milliseconds> rateLimitReset(const PelmoraResponse& response, const DateTime& now)
{
    const QString header = response.headers.value(QStringLiteral("x-ratelimit-reset")).trimmed();
    if (header.isEmpty())
        return std::nullopt;
    const auto at = DateTime::tryParse(header);
    if (!at)
        return std::nullopt;
    const auto diff = *at - now;
    if (diff.count() <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(diff);
}

// Fills the place of the server's own words when errorText finds none, for example "HTTP 502".
QString statusLine(int status)
{
    return QStringLiteral("HTTP ") + QString::number(status);
}

/// What a server's refusals mean by their status and the words of the server's own text (lower case).
/// In a message, "{detail}" stands for the server's text, "{host}" and "{path}" for the place asked.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    // Where a status has two rows, the one with `mentions` stands ahead of the general one: a 400
    // that speaks of "idempotency" belongs to the first row, other 400s to the second. Keep that
    // order when adding rows. The words are in lower case because mapFailure lowers the server's
    // text before it matches.
    static const ErrorTable table = {
        { .statuses = { 400 },
            .kind = K::validation,
            .message = QStringLiteral(
                "The server says this post was already submitted in the last hour. Check your profile before "
                "retrying."),
            .mentions = { { QStringLiteral("idempotency") } } },
        { .statuses = { 400 }, .kind = K::validation, .message = QStringLiteral("{detail}") },
        { .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("The server rejected the access token ({detail}). Reconnect the account.") },
        { .statuses = { 403 },
            .kind = K::validation,
            .message = QStringLiteral("This server (Pixelfed) only accepts posts with at least one image"),
            .mentions = { { QStringLiteral("empty status") } } },
        { .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message
            = QStringLiteral("{detail}. The app may lack permission or the account is restricted; try reconnecting.") },
        { .statuses = { 404 },
            .kind = K::platform,
            .message = QStringLiteral("{path} does not exist on {host} ({detail})") },
        { .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("The file is larger than the server accepts") },
        { .statuses = { 422 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{detail}"),
            .mentions = { { QStringLiteral("scheduled") }, { QStringLiteral("limit"), QStringLiteral("exceeded") } } },
        { .statuses = { 422 }, .kind = K::validation, .message = QStringLiteral("{detail}") },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Rate limited by {host}: {detail}"),
            .waits = true },
    };
    return table;
}

/// What a poll of a media file the server is processing answers, each meaning as its message.
const ErrorTable& processingAnswers()
{
    // waitForProcessing compares these messages word for word, so a text changed here must change
    // there too. A status without a row, such as 500, ends the polling as a failure.
    static const ErrorTable table = {
        { .statuses = { 200 }, .message = QStringLiteral("ready") },
        { .statuses = { 206 }, .message = QStringLiteral("processing") },
        { .statuses = { 404 }, .message = QStringLiteral("not found") },
        { .statuses = { 422 }, .message = QStringLiteral("failed") },
    };
    return table;
}

/// What the media upload's answers mean beside success: a server without the v2 endpoint (then the older
/// v1 is asked), and a file taken but still being processed.
const ErrorTable& uploadAnswers()
{
    static const ErrorTable table = {
        { .statuses = { 404 }, .message = QStringLiteral("no v2") },
        { .statuses = { 202 }, .message = QStringLiteral("processing") },
    };
    return table;
}

// Compares by the row's message, so `meaning` must be spelled exactly as in uploadAnswers. A
// status without a row, such as 200, gives false for every meaning.
bool uploadAnswerIs(int status, const QString& meaning)
{
    const ErrorRow* row = uploadAnswers().match(std::nullopt, status);
    return row && row->message == meaning;
}

/// The answers to removing a scheduled status that say it is gone already.
const ErrorTable& goneAlready()
{
    // deleteScheduledStatus only asks whether a row matches, so this one needs neither a kind nor
    // a message.
    static const ErrorTable table = { { .statuses = { 404, 410 } } };
    return table;
}

/// What a refused app registration means, by its status. "{host}" stands for the server, "{detail}" for
/// its text; any other refusal is "Registering PELMORA on <host> failed: <detail>".
const ErrorTable& registrationTable()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .statuses = { 403, 404 },
            .kind = K::configuration,
            .message = QStringLiteral(
                "{host} does not allow apps to register themselves ({detail}). Create an app in your server's "
                "settings and enter its client ID and secret under \"advanced\".") },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral(
                "{host} allows only a few app registrations per 10 minutes. Wait a little and try again.") },
    };
    return table;
}

// Tells the user what an interrupted upload left behind. With no live posts, 3 of 10 sent gives
// "Nothing was posted."; 10 of 10 gives the wording that the file may have arrived, since only the
// answer was lost. Once a post is live, "nothing was posted" would be untrue, so that case is
// decided first.
QString outcomeOfUpload(const UploadTrace& trace, int live)
{
    if (live >= 1)
        return QStringLiteral("Nothing more was posted.");
    return trace.sent < trace.total ? QStringLiteral("Nothing was posted.")
                                    : QStringLiteral("The file may have arrived, but nothing was posted.");
}

// Gives "Upload: " for a step named "Upload" and an empty text without a step, so callers can put
// it in front of a message unchecked.
QString prefixOf(const FailureScene& scene)
{
    return scene.step ? *scene.step + QStringLiteral(": ") : QString();
}

// Base of the connect and registration variants: whatever they do not override keeps this wording.
// `refused` passes the bare step on because mapFailure adds the prefix itself; the other two
// methods add it with prefixOf.
class MastodonErrors : public NetworkErrors {
public:
    PublishError refused(const HttpFailure& failure, const FailureScene& scene, const DateTime& now) const override
    {
        return MastodonApi::mapFailure(failure, scene.step, now);
    }
    PublishError unreachable(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        PublishError e = PublishError::of(PublishErrorKind::network, prefixOf(scene) + transportMessage(error), true);
        e.raw = transportDetails(error);
        // Only a failure that carries an upload trace gets the flag and the extra sentence; other
        // transport errors keep the plain message.
        if (const auto trace = uploadTraceOf(error)) {
            e.uploadInterrupted = true;
            e.message += u' ' + outcomeOfUpload(*trace, scene.livePosts);
        }
        return e;
    }
    PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        const QString text = exceptionMessage(error);
        PublishError e = PublishError::of(
            PublishErrorKind::platform, prefixOf(scene) + QStringLiteral("Unexpected error: ") + text);
        e.raw = text;
        return e;
    }
};

/// While an account is connected the server is named by its host (the scene's network).
class MastodonConnectErrors : public MastodonErrors {
public:
    // A timeout is told apart first because it gets advice in place of the transport's text.
    // Unlike the base class, neither wording names the step or reports on an upload. Both are
    // marked retryable.
    PublishError unreachable(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        if (isTimeout(error))
            return PublishError::of(PublishErrorKind::network,
                scene.network + QStringLiteral(" did not answer in time. Check the address and your connection."),
                true);
        return PublishError::of(PublishErrorKind::network,
            QStringLiteral("Could not reach ") + scene.network + QStringLiteral(": ") + transportMessage(error), true);
    }
};

// Overrides only the reading of refusals; an unreachable server keeps the connect wording and a
// malformed answer the base one. It does not go through mapFailure because 403 and 404 mean
// something else here: the server offers no self-registration, rather than a restricted account or
// a wrong path.
class MastodonRegistrationErrors : public MastodonConnectErrors {
public:
    PublishError refused(const HttpFailure& failure, const FailureScene& scene, const DateTime&) const override
    {
        const PelmoraResponse& response = failure.response();
        const int status = response.statusCode;
        const QString detail = MastodonApi::errorText(response).value_or(statusLine(status));
        const ErrorRow* row = registrationTable().match(std::nullopt, status);
        // Also reached by a success status, since registerApp throws when the answer lacks the
        // credentials. A 200 without any error text then ends in "failed: HTTP 200".
        if (!row)
            return PublishError::of(PublishErrorKind::platform,
                QStringLiteral("Registering PELMORA on ") + scene.network + QStringLiteral(" failed: ") + detail);
        QString message = row->message;
        // The host goes in before the server's text, so a "{host}" that happens to occur in that
        // text is left as it is.
        message.replace(QStringLiteral("{host}"), scene.network);
        message.replace(QStringLiteral("{detail}"), detail);
        PublishError e = PublishError::of(row->kind, message, row->retryable);
        e.statusCode = status;
        return e;
    }
};

} // namespace

// Requests that use headers() carry the token as a bearer token. `delay` is kept for
// waitForProcessing, which hands it to the context for each pause between polls.
MastodonApi::MastodonApi(AdapterContext& context, QUrl base, std::optional<QString> accessToken, Delay delay)
    : JsonApi(context, std::move(base), std::move(accessToken), { .auth = ApiAuth::bearer, .acceptsJson = true })
    , m_delay(std::move(delay))
{ }

// Leaves throwOnError at its default, unlike the requests here that inspect the status themselves,
// so this method has no status check of its own.
QCoro::Task<Json> MastodonApi::verifyCredentials()
{
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("/api/v1/accounts/verify_credentials"));
    SendOptions options;
    options.headers = headers();
    const PelmoraResponse response = co_await http->get(target, options);
    co_return response.jsonMap();
}

QCoro::Task<std::optional<MastodonInstanceProfile>> MastodonApi::fetchInstance(
    std::optional<std::chrono::milliseconds> timeout)
{
    auto http = this->http();
    const QUrl base = this->base();
    co_return co_await fetchInstanceVia(http, base, timeout);
}

// Asks the v2 endpoint first and v1 only if v2 gives no usable answer, which means a failing
// status or a body that is not a JSON object. If neither helps, the result is nullopt rather than
// an exception. Client and address come in by value, so the coroutine keeps its own copies while
// it is suspended.
QCoro::Task<std::optional<MastodonInstanceProfile>> MastodonApi::fetchInstanceVia(
    std::shared_ptr<PelmoraHttp> http, QUrl base, std::optional<std::chrono::milliseconds> timeout)
{
    const QString baseText = base.toString(QUrl::StripTrailingSlash);
    for (const QString& path : { QStringLiteral("/api/v2/instance"), QStringLiteral("/api/v1/instance") }) {
        QUrl target = base;
        target.setPath(path);
        // A null QString removes the query altogether, so nothing from the base address is carried
        // over; setPath has likewise replaced its path.
        target.setQuery(QString());
        SendOptions options;
        options.headers = acceptJson();
        options.throwOnError = false;
        options.timeout = timeout;
        const PelmoraResponse response = co_await http->get(target, options);
        if (!succeeded(response.statusCode))
            continue;
        const auto document = response.json();
        if (document && document->is_object())
            co_return MastodonInstanceProfile::fromInstanceJson(*document, baseText);
    }
    co_return std::nullopt;
}

// Works in two requests: the well-known index lists links to NodeInfo documents by schema version,
// and the document behind the highest version names the software. Each missing or misshapen part
// gives nullopt, so callers can treat the software as unknown. The name comes back trimmed and in
// lower case, the version as the server wrote it.
QCoro::Task<std::optional<MastodonNodeInfoSoftware>> MastodonApi::fetchNodeInfoSoftware()
{
    auto http = this->http();
    const QUrl wellKnown = endpoint(QStringLiteral("/.well-known/nodeinfo"));
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    const PelmoraResponse index = co_await http->get(wellKnown, options);
    if (!succeeded(index.statusCode))
        co_return std::nullopt;
    const Json links = index.jsonMap().value("links", Json());
    if (!links.is_array())
        co_return std::nullopt;
    static const QString schema = QStringLiteral("nodeinfo.diaspora.software/ns/schema/");
    std::optional<QUrl> best;
    // Starts below zero so that a link whose version cannot be read, counted as 0, is still chosen
    // when there is nothing better.
    double bestVersion = -1;
    for (const Json& link : links) {
        if (!link.is_object())
            continue;
        const auto href = answer::nonEmptyText(link, "href");
        const QString rel = answer::text(link, "rel").value_or(QString());
        if (!href || !rel.contains(schema))
            continue;
        // The address comes from the server's answer, so only links on the same host as the base
        // address are followed. The comparison ignores case because host names do.
        const QUrl hrefUrl(*href, QUrl::StrictMode);
        if (!hrefUrl.isValid() || hrefUrl.host().compare(base().host(), Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        // The version is the part after the last slash: a rel ending in "schema/2.1" gives 2.1 and
        // beats one ending in "schema/2.0". With equal versions the first link stays.
        double version = rel.mid(rel.lastIndexOf(u'/') + 1).toDouble(&ok);
        if (!ok)
            version = 0;
        if (version > bestVersion) {
            bestVersion = version;
            best = hrefUrl;
        }
    }
    if (!best)
        co_return std::nullopt;
    const QUrl documentUrl = *best;
    const PelmoraResponse document = co_await http->get(documentUrl, options);
    if (!succeeded(document.statusCode))
        co_return std::nullopt;
    const Json software = document.jsonMap().value("software", Json());
    if (!software.is_object())
        co_return std::nullopt;
    const QString name = answer::text(software, "name").value_or(QString()).trimmed().toLower();
    if (name.isEmpty())
        co_return std::nullopt;
    co_return MastodonNodeInfoSoftware { name, answer::text(software, "version") };
}

// Fills in the usual Mastodon paths first, then lets the server's metadata document replace them
// one by one. A server without the document, or with an empty one, therefore still yields usable
// endpoints, with no scopes read from it.
QCoro::Task<MastodonOAuthMetadata> MastodonApi::fetchOAuthMetadata()
{
    MastodonOAuthMetadata metadata;
    metadata.authorizationEndpoint = endpoint(QStringLiteral("/oauth/authorize"));
    metadata.tokenEndpoint = endpoint(QStringLiteral("/oauth/token"));
    metadata.revocationEndpoint = endpoint(QStringLiteral("/oauth/revoke"));
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("/.well-known/oauth-authorization-server"));
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    const PelmoraResponse response = co_await http->get(target, options);
    const Json document = response.jsonMap();
    if (!succeeded(response.statusCode) || document.empty())
        co_return metadata;
    // From here on this name hides the member function `endpoint`, so the default addresses and
    // the target must be built above. An address is taken only if its host and scheme match the
    // base; otherwise the default stays. This matters because the token and the client secret are
    // sent to such endpoints.
    auto endpoint = [&](const char* key, QUrl& into) {
        const auto value = answer::text(document, key);
        if (!value)
            return;
        const QUrl candidate(*value, QUrl::StrictMode);
        if (candidate.isValid() && candidate.host().compare(base().host(), Qt::CaseInsensitive) == 0
            && candidate.scheme().compare(base().scheme(), Qt::CaseInsensitive) == 0)
            into = candidate;
    };
    endpoint("authorization_endpoint", metadata.authorizationEndpoint);
    endpoint("token_endpoint", metadata.tokenEndpoint);
    endpoint("revocation_endpoint", metadata.revocationEndpoint);
    if (const Json* scopes = answer::member(document, "scopes_supported"); scopes && scopes->is_array())
        for (const Json& s : *scopes)
            if (const auto scope = answer::text(s))
                metadata.scopes << *scope;
    // Only the exact name "S256" counts; a list holding just "plain" leaves the flag untouched.
    if (const Json* methods = answer::member(document, "code_challenge_methods_supported");
        methods && methods->is_array())
        for (const Json& m : *methods)
            if (answer::text(m) == QStringLiteral("S256"))
                metadata.supportsS256 = true;
    co_return metadata;
}

// Returns the client ID and secret that the later OAuth steps need. Failures leave as HttpFailure
// with the whole response, so that MastodonRegistrationErrors can read both the status and the
// server's text.
QCoro::Task<MastodonClientCredentials> MastodonApi::registerApp(QUrl redirect, QString scopes)
{
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("/api/v1/apps"));
    const TextPairs form = { { QStringLiteral("client_name"), QStringLiteral("PELMORA") },
        { QStringLiteral("redirect_uris"), redirect.toString() }, { QStringLiteral("scopes"), scopes },
        { QStringLiteral("website"), QStringLiteral("https://pelmora.app") } };
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    const PelmoraResponse response = co_await http->postForm(target, form, options);
    const Json body = response.jsonMap();
    // A number in place of a text is taken as written.
    const auto asText = [](const Json& v) { return answer::text(v).value_or(toQString(v.dump())); };
    const Json& id = answer::field(body, "client_id");
    const Json& secret = answer::field(body, "client_secret");
    // A success status is not enough: without both values the app could not identify itself later,
    // so a partial answer is thrown as well.
    if (succeeded(response.statusCode) && !id.is_null() && !secret.is_null())
        co_return MastodonClientCredentials { asText(id), asText(secret) };
    throw HttpFailure(response);
}

// The answer is dropped and its status never looked at, so a server that refuses the revocation
// does not raise an error here. `endpoint` is the full address, such as the revocationEndpoint
// from fetchOAuthMetadata, and hides the member function of that name.
QCoro::Task<void> MastodonApi::revoke(QUrl endpoint, QString clientId, QString clientSecret, QString token)
{
    auto http = this->http();
    const TextPairs form = { { QStringLiteral("client_id"), clientId },
        { QStringLiteral("client_secret"), clientSecret }, { QStringLiteral("token"), token } };
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    co_await http->postForm(endpoint, form, options);
}

// Publishes the status described by `form`. Repeating a call with the same idempotency key lets
// the server recognise the same post instead of creating a second one, so a retry should pass the
// key of the first attempt. Without a key the header is left out.
QCoro::Task<Json> MastodonApi::postStatus(TextPairs form, std::optional<QString> idempotencyKey)
{
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("/api/v1/statuses"));
    TextPairs sent = headers();
    sent.append({ QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded; charset=utf-8") });
    if (idempotencyKey)
        sent.append({ QStringLiteral("Idempotency-Key"), *idempotencyKey });
    SendOptions options;
    options.headers = sent;
    // The body is encoded here and sent as raw bytes, which is why the Content-Type header is
    // added by hand above; the two must stay in step.
    options.bytes = encodeForm(form).toUtf8();
    const QString method = QStringLiteral("POST");
    const PelmoraResponse response = co_await http->send(method, target, options);
    co_return response.jsonMap();
}

// Fetches one page of an account's posts without boosts. `maxId` asks for posts older than that
// id, so passing the last id of a page gives the next one: limit 20 and maxId 105 make
// "limit=20&exclude_reblogs=true&max_id=105". With `withToken` false the request goes out without
// the access token.
QCoro::Task<Json> MastodonApi::accountStatuses(
    QString accountId, int limit, std::optional<QString> maxId, bool withToken)
{
    auto http = this->http();
    QUrl target = endpoint(QStringLiteral("/api/v1/accounts/") + QString::fromLatin1(QUrl::toPercentEncoding(accountId))
        + QStringLiteral("/statuses"));
    QString query = QStringLiteral("limit=") + QString::number(limit) + QStringLiteral("&exclude_reblogs=true");
    if (maxId)
        query += QStringLiteral("&max_id=") + QString::fromLatin1(QUrl::toPercentEncoding(*maxId));
    // The query is already percent-encoded at this point, so it is set in strict mode, which
    // expects an encoded text.
    target.setQuery(query, QUrl::StrictMode);
    SendOptions options;
    options.headers = withToken ? headers() : acceptJson();
    options.answerLimit = listingAnswerLimit;
    const PelmoraResponse response = co_await http->get(target, options);
    // The listing is an array, so the answer is read with json() and not as a map. A body that
    // yields no JSON becomes a null value, which callers must tell apart from an empty list.
    co_return response.json().value_or(Json());
}

QCoro::Task<Json> MastodonApi::scheduledStatuses(int limit)
{
    auto http = this->http();
    QUrl target = endpoint(QStringLiteral("/api/v1/scheduled_statuses"));
    target.setQuery(QStringLiteral("limit=") + QString::number(limit));
    SendOptions options;
    options.headers = headers();
    options.answerLimit = listingAnswerLimit;
    const PelmoraResponse response = co_await http->get(target, options);
    co_return response.json().value_or(Json());
}

// Cuts at a cluster boundary, so an emoji made of several code points is kept or dropped as a
// whole. A limit below 1 returns the text uncut, not empty, and so does one at or past the size of
// the boundary list, which keeps the index below in range.
QString MastodonApi::truncateGraphemes(const QString& text, int limit)
{
    // The same cluster rules as every count of the text engine.
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    if (limit < 1 || limit >= boundaries.size())
        return text;
    return text.left(boundaries[limit]);
}

// Returns the media id that a status form refers to. The description is cut to the server's limit
// before sending; a missing or non-positive limit means no cut. If the server is still working on
// the file, the call lasts until waitForProcessing is done.
QCoro::Task<QString> MastodonApi::uploadMedia(MediaAttachment attachment, MastodonUploadBody body,
    std::optional<QString> description, std::optional<std::int64_t> descriptionLimit,
    std::optional<HttpFilePart> thumbnail)
{
    // An explicit description wins over the attachment's alt text even when it is empty: passing
    // "" sends no description at all, while nullopt falls back to the alt text.
    QString text = description.value_or(attachment.altText.value_or(QString())).trimmed();
    if (descriptionLimit && *descriptionLimit > 0)
        text = truncateGraphemes(text, static_cast<int>(*descriptionLimit));
    TextPairs fields;
    if (!text.isEmpty())
        fields.append({ QStringLiteral("description"), text });
    const QString field = QStringLiteral("file");
    const QString filename = attachment.fileName.value_or(QStringLiteral("upload.") + extensionOf(attachment.mimeType));
    QList<HttpFilePart> files { body.part(field, filename, attachment.mimeType) };
    if (thumbnail)
        files.append(*thumbnail);

    auto http = this->http();
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    options.retrySafe = true;
    const QUrl v2 = endpoint(QStringLiteral("/api/v2/media"));
    PelmoraResponse response = co_await http->multipart(v2, fields, files, options);
    // Only a 404 from v2 leads to v1. A 404 from v1 is not tried again and fails at the status
    // check below, like any other refusal.
    if (uploadAnswerIs(response.statusCode, QStringLiteral("no v2"))) {
        // A file is opened again, to be read from its start.
        files[0] = body.part(field, filename, attachment.mimeType);
        const QUrl v1 = endpoint(QStringLiteral("/api/v1/media"));
        response = co_await http->multipart(v1, fields, files, options);
    }
    if (!succeeded(response.statusCode))
        throw HttpFailure(response);
    const Json answer = response.jsonMap();
    const auto id = answer::id(answer::member(answer, "id"));
    if (!id) {
        PublishError error;
        error.kind = PublishErrorKind::platform;
        error.message = QStringLiteral("The server accepted the upload but returned no media id");
        error.raw = rawText(response.body());
        throw AdapterException(std::move(error));
    }
    const Json& mediaUrl = answer::field(answer, "url");
    // A null or empty url counts as absent. A 202 that already brings a url needs no polling, so
    // both conditions are checked before waiting.
    const bool hasUrl = !mediaUrl.is_null() && answer::text(mediaUrl) != QString();
    if (uploadAnswerIs(response.statusCode, QStringLiteral("processing")) && !hasUrl) {
        const QString mediaId = *id;
        co_await waitForProcessing(mediaId, attachment);
    }
    co_return *id;
}

// Polls the media until the server calls it ready, and returns nothing: coming back normally means
// go on, every failure is an exception. The number of polls is fixed, so the wait ends even if the
// server stays at 206 forever.
QCoro::Task<void> MastodonApi::waitForProcessing(QString id, MediaAttachment attachment)
{
    const QString name = attachment.fileName.value_or(QString());
    m_context.serverWait(
        base().host() + QStringLiteral(" is processing ") + (name.isEmpty() ? QStringLiteral("the file") : name));
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("/api/v1/media/") + id);
    for (int poll = 0; poll < pollCount; ++poll) {
        // The pause comes before each request, the first one included, as the upload's answer has
        // just said that the file is not ready.
        co_await m_context.wait(pollInterval, m_delay);
        SendOptions options;
        options.headers = headers();
        options.throwOnError = false;
        const PelmoraResponse response = co_await http->get(target, options);
        const ErrorRow* row = processingAnswers().match(std::nullopt, response.statusCode);
        const QString meaning = row ? row->message : QString();
        if (meaning == u"ready")
            co_return;
        if (meaning == u"processing")
            continue;
        // A 404 does not fail the post: the upload itself was accepted, so its id is used and the
        // log keeps a warning.
        if (meaning == u"not found") {
            m_context.log().warn(
                QStringLiteral("Cannot poll media ") + id + QStringLiteral(" (HTTP 404); assuming it is ready"));
            co_return;
        }
        if (meaning == u"failed") {
            PublishError error;
            error.kind = PublishErrorKind::validation;
            error.message = QStringLiteral("The server could not process ")
                + (name.isEmpty() ? QStringLiteral("the media file") : name) + QStringLiteral(": ")
                + errorText(response).value_or(QStringLiteral("unknown error"));
            error.statusCode = response.statusCode;
            error.raw = rawText(response.body());
            throw AdapterException(std::move(error));
        }
        // A status outside the table ends the wait at once instead of using up the remaining
        // polls.
        throw HttpFailure(response);
    }
    PublishError error;
    error.kind = PublishErrorKind::network;
    error.retryable = true;
    // Counts only the planned pauses, not the time the requests took, so the real wait is somewhat
    // longer than the seconds reported.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pollInterval * pollCount).count();
    error.message = (name.isEmpty() ? QStringLiteral("Media") : name)
        + QStringLiteral(" was still processing on the server after ") + QString::number(seconds)
        + QStringLiteral(" s; try again later");
    throw AdapterException(std::move(error));
}

// Gives true if this call removed the status and false if it was already gone (404 or 410), so
// deleting twice is no error. Any other refusal is thrown, and the status may then still be
// scheduled.
QCoro::Task<bool> MastodonApi::deleteScheduledStatus(QString id)
{
    auto http = this->http();
    // The id goes in already encoded, which `endpoint` would encode once more.
    QUrl target = base();
    // Tolerant mode keeps an escape as written: the id "a/b" stays "a%2Fb" and remains one path
    // segment. Qt's default mode for setPath would turn the "%" into "%25".
    target.setPath(QStringLiteral("/api/v1/scheduled_statuses/") + QString::fromLatin1(QUrl::toPercentEncoding(id)),
        QUrl::TolerantMode);
    target.setQuery(QString());
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    const PelmoraResponse response = co_await http->deleteRequest(target, options);
    if (succeeded(response.statusCode))
        co_return true;
    if (goneAlready().match(std::nullopt, response.statusCode))
        co_return false;
    throw HttpFailure(response);
}

// Looks for the most telling field first: an OAuth answer with error "invalid_grant" and a
// description yields the description. Fields that are missing or blank are passed over, and
// nullopt tells the caller to use wording of its own.
std::optional<QString> MastodonApi::errorText(const PelmoraResponse& response)
{
    const Json body = response.jsonMap();
    for (const char* key : { "error_description", "error", "message" }) {
        const QString text = answer::text(body, key).value_or(QString()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// Turns a refusal into the error shown to the user. The table is asked by status and lowered text,
// and a matching row gives kind, message and flags. For example, a 401 without text in the step
// "Post" becomes "Post: The server rejected the access token (HTTP 401). Reconnect the account."
PublishError MastodonApi::mapFailure(
    const HttpFailure& failure, const std::optional<QString>& context, const DateTime& now)
{
    const PublishError base = failure.toPublishError(context, now);
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const QString p = context ? *context + QStringLiteral(": ") : QString();
    const auto text = errorText(response);
    const QString d = text.value_or(statusLine(status));
    const QString t = d.toLower();
    if (const ErrorRow* row = errorTable().match(std::nullopt, status, t)) {
        QString message = row->message;
        message.replace(QStringLiteral("{path}"), response.uri.path());
        message.replace(QStringLiteral("{host}"), response.uri.host());
        // The server's text goes in last, so that a "{host}" or "{path}" inside it is not
        // replaced. It is the original `d`, not the lowered copy, which serves the matching alone.
        message.replace(QStringLiteral("{detail}"), d);
        PublishError e = PublishError::of(row->kind, p + message, row->retryable, base.raw);
        e.statusCode = status;
        if (row->notAllowed)
            e.notAllowed = true;
        // The response's own retryAfter has priority and the rate limit header is read only
        // without it. If neither gives a time, retryAfter stays empty while the error is still
        // retryable.
        if (row->waits) {
            e.retryAfter = response.retryAfter(now);
            if (!e.retryAfter)
                e.retryAfter = rateLimitReset(response, now);
        }
        return e;
    }
    // Without a matching row the general error stands, for example for a 500, and only its message
    // gives way to the server's text if there is one.
    PublishError out = base;
    if (text)
        out.message = p + *text;
    return out;
}

// The object is built on the first call and lives until the program ends, so the reference may be
// kept. It holds no state, which lets all callers share it; the two functions below work the same
// way.
const NetworkErrors& mastodonErrors()
{
    static const MastodonErrors errors;
    return errors;
}

const NetworkErrors& mastodonConnectErrors()
{
    static const MastodonConnectErrors errors;
    return errors;
}

const NetworkErrors& mastodonRegistrationErrors()
{
    static const MastodonRegistrationErrors errors;
    return errors;
}

} // namespace pelmora
