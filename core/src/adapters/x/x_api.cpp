/*
 * Builds the requests to version 2 of X's API for one account, reads ids and states out of the
 * answers and turns refusals into publish errors. Requests made as the account go through call,
 * which merges headers and adds the OAuth 1.0a signature when a signer is held; revoking a token
 * goes straight to the HTTP layer. Media come first: each item is uploaded, processed by X and
 * given its alt text before its id can be used in createPost. An Article takes two steps, a saved
 * draft and then its publishing. Failures travel as exceptions, and mapError words the HTTP
 * refusals through one table of rows.
 */
#include "adapters/x/x_api.h"
#include "adapters/upload_body.h"

#include "adapters/answer_reader.h"
#include "util/exceptions.h"
#include "util/redaction.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// The path replaces whatever path the host address has, and it is taken as decoded text: a percent
// sign in it would itself be encoded. Paths that are already encoded therefore can't go through
// here.
QUrl at(const QUrl& host, const QString& path, const QString& query = QString())
{
    QUrl url = host;
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

/// A non-empty text, or the decimal text of a number.
std::optional<QString> str(const Json* value)
{
    return answer::id(value);
}
std::optional<QString> str(const Json& object, const char* key)
{
    return str(answer::member(object, key));
}

// X has already accepted the request when this is thrown, so the error is marked as not retryable:
// sending again could create the same thing twice. The raw answer goes along as the only trace of
// what X made. Because it never returns, callers may use the id after it without a further check.
[[noreturn]] void noId(const QString& message, const PelmoraResponse& response)
{
    throw AdapterException(
        PublishError::of(PublishErrorKind::platform, message, false, JsonApi::rawText(response.body())));
}

/// The body as text whatever its bytes: malformed UTF-8 becomes replacement characters.
QString lenientBody(const PelmoraResponse& response)
{
    return response.body();
}

/// An integer from a number (cut toward zero) or a text.
std::optional<std::int64_t> integerOf(const Json& object, const char* key)
{
    return answer::integer(object, key);
}

// Stands in for X's words when the body has none: status 503 without a usable body reads "HTTP
// 503".
QString statusLine(int status)
{
    return QStringLiteral("HTTP ") + QString::number(status);
}

QString readAndWrite()
{
    return QStringLiteral("\"Read and write\"");
}

/// What X's refusals mean, by status, by the title X gives them (as their code) and by the words of the
/// title, type and message (lower case); every status from 500 up is looked up as 500. In a message,
/// "{message}" stands for X's own words, "{status}" for the status; any other refusal below 500 is worded
/// as the HTTP layer reads it.
const ErrorTable& refusalTable()
{
    using K = PublishErrorKind;
    // Rows overlap, so their order carries meaning. The bare 403 row would also fit the refusals
    // about length and permission, and therefore stands after them. For instance, a 403 whose
    // detail says "not permitted" belongs to the permission row and asks for a reconnect, while a
    // 403 with none of the listed words is a plain platform error. Words under mentions must be
    // lower case, since the text they are sought in is. The table is static, so pointers to its
    // rows stay valid.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("CreditsDepleted") },
            .statuses = { 402 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Your X developer account has no API credits left. Top up at {console} (or post "
                                      "via hand-off). X said: {message}") },
        { .codes = { QStringLiteral("UsageCapExceeded") },
            .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("X rate limit reached: {message}"),
            .waits = true },
        { .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral(
                "X rejected the sign-in (token expired or revoked); reconnect the account. X said: {message}") },
        { .kind = K::validation,
            .message = QStringLiteral("X refused this as a duplicate of a recent post: {message}"),
            .mentions = { { QStringLiteral("duplicate") } } },
        { .statuses = { 403 },
            .kind = K::validation,
            .message = QStringLiteral("X refused the post length (over 280 characters needs X Premium; if this account "
                                      "has none, set its plan to X free on the account card): {message}"),
            .mentions = { { QStringLiteral("too long"), QStringLiteral("length") } } },
        { .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral(
                "X does not let this app post for the account: {message}. Check that the app has {readAndWrite} "
                "permission and a funded pay-per-use project at {console}, then reconnect. With pasted keys, "
                "regenerate the Access Token and Secret after switching to {readAndWrite}: old tokens keep the old "
                "permission."),
            .mentions = { { QStringLiteral("not permitted"), QStringLiteral("permission"), QStringLiteral("scope"),
                QStringLiteral("oauth"), QStringLiteral("unsupported authentication"),
                QStringLiteral("not authorized") } } },
        { .statuses = { 403 }, .kind = K::platform, .message = QStringLiteral("X refused the request: {message}") },
        { .statuses = { 400, 413, 415, 422 },
            .kind = K::validation,
            .message = QStringLiteral("X rejected the post: {message}") },
        { .statuses = serverErrorStatuses(),
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("X is having trouble (HTTP {status}): {message}"),
            .waits = true },
    };
    return table;
}

} // namespace

// ---- addresses ----

namespace XEndpoints {
QUrl articleDraft(const XHosts& hosts)
{
    return at(hosts.api, QStringLiteral("/2/articles/draft"));
}
QUrl articlePublish(const XHosts& hosts, const QString& draftId)
{
    // The id is encoded before it is joined, so a slash in it can't open a new path segment: "a/b"
    // gives /2/articles/a%2Fb/publish. StrictMode makes setPath accept the text as already
    // encoded; the default mode would turn %2F into %252F.
    QUrl url = hosts.api;
    url.setPath(QStringLiteral("/2/articles/") + QString::fromLatin1(QUrl::toPercentEncoding(draftId))
            + QStringLiteral("/publish"),
        QUrl::StrictMode);
    return url;
}
QUrl authorize(const XHosts& hosts)
{
    // A page set in the hosts is used whole. Otherwise the address is on the website's host, not
    // the API's, because the person opens it in a browser.
    if (hosts.authorizePage)
        return *hosts.authorizePage;
    return at(hosts.web, QStringLiteral("/i/oauth2/authorize"));
}
QUrl token(const XHosts& hosts)
{
    if (hosts.tokenEndpoint)
        return *hosts.tokenEndpoint;
    return at(hosts.api, QStringLiteral("/2/oauth2/token"));
}
// Built from the API host even when the hosts name a separate token endpoint.
QUrl revoke(const XHosts& hosts)
{
    return at(hosts.api, QStringLiteral("/2/oauth2/revoke"));
}
} // namespace XEndpoints

// ---- the client ----

XApi::XApi(AdapterContext& context, XHosts hosts, std::optional<QString> bearer, std::optional<OAuth1Signer> signer,
    Delay delay)
    : JsonApi(context, hosts.api, std::move(bearer), { .auth = ApiAuth::bearer })
    , m_hosts(std::move(hosts))
    , m_signer(std::move(signer))
    , m_delay(std::move(delay))
{ }

QCoro::Task<PelmoraResponse> XApi::call(QString method, QUrl url, SendOptions options)
{
    // The request's own headers (a body's type) go over the client's.
    TextPairs own = options.headers.value_or(TextPairs {});
    // The request's headers were copied out above because this assignment overwrites them.
    options.headers = headers();
    options.headers->append(own);
    if (m_signer) {
        // The signer is copied into the callback, which may run after this block has ended. Only
        // the method and the URL are signed. OAuth 1.0a would also need the parameters of a
        // form-encoded body in the signature, so requests sent through here carry JSON, raw bytes
        // or multipart parts instead.
        const OAuth1Signer signer = *m_signer;
        options.signHeaders = [signer, method, url]() { return signer.headers(method, url); };
    }
    // Held in a local so that it lives in the coroutine's frame until the send has finished.
    auto http = this->http();
    co_return co_await http->send(method, url, std::move(options));
}

// Doesn't use call, because this request identifies the developer app and not the account: neither
// the bearer token nor an OAuth 1.0a signature is added here.
QCoro::Task<void> XApi::revokeToken(QString clientId, QString clientSecret, QString accessToken)
{
    SendOptions options;
    options.form = TextPairs { { QStringLiteral("token"), accessToken },
        { QStringLiteral("token_type_hint"), QStringLiteral("access_token") },
        { QStringLiteral("client_id"), clientId } };
    // An app with a secret proves itself with Basic authentication, the base64 of "id:secret". An
    // app without one is named by the client_id in the form alone.
    if (!clientSecret.isEmpty())
        options.headers = TextPairs { { QStringLiteral("Authorization"),
            QStringLiteral("Basic ") + QString::fromLatin1((clientId + u':' + clientSecret).toUtf8().toBase64()) } };
    // An HTTP refusal doesn't throw, and the answer is dropped, so the caller can't learn from
    // here whether X revoked the token.
    options.throwOnError = false;
    auto http = this->http();
    co_await http->send(QStringLiteral("POST"), XEndpoints::revoke(m_hosts), options);
}

QCoro::Task<XUser> XApi::me()
{
    // X returns only the id, name and username unless further fields are asked for by name. A
    // field read below must also be listed here.
    const QUrl url = at(m_hosts.api, QStringLiteral("/2/users/me"),
        QStringLiteral("user.fields=profile_image_url,subscription_type,verified_type"));
    const PelmoraResponse response = co_await call(QStringLiteral("GET"), url, {});
    const Json data = answer::object(response.jsonMap(), "data");
    XUser user;
    const auto id = str(data, "id");
    const auto username = str(data, "username");
    // Id and username are required. A missing name falls back to the username, and the other
    // values simply stay unset.
    if (!id || !username)
        throw AdapterException(
            PublishError::of(PublishErrorKind::platform, QStringLiteral("X did not return the signed-in user")));
    user.id = *id;
    user.username = *username;
    user.name = str(data, "name").value_or(*username);
    user.profileImageUrl = str(data, "profile_image_url");
    user.subscriptionType = str(data, "subscription_type");
    user.verifiedType = str(data, "verified_type");
    // The access level comes in a response header, not in the body, and stays unset when the
    // header is absent or empty.
    if (const QString level = response.headers.value(QStringLiteral("x-access-level")); !level.isEmpty())
        user.accessLevel = level;
    co_return user;
}

QCoro::Task<QString> XApi::createPost(
    std::optional<QString> replyTo, QStringList mediaIds, std::optional<QString> replySetting, QString text)
{
    Json body = Json::object();
    // Empty values are left out of the body rather than sent empty, so a post with media and no
    // text has no text member.
    if (!text.isEmpty())
        body["text"] = toStd(text);
    if (!mediaIds.isEmpty()) {
        Json ids = Json::array();
        // Ids go as JSON strings, in the order given. As numbers they could lose digits in readers
        // that keep numbers as doubles.
        for (const QString& id : mediaIds)
            ids.push_back(toStd(id));
        // The double braces make an object with one member; a single pair would make an array of
        // the name and the list.
        body["media"] = { { "media_ids", ids } };
    }
    if (replyTo)
        body["reply"] = { { "in_reply_to_tweet_id", toStd(*replyTo) } };
    if (replySetting)
        body["reply_settings"] = toStd(*replySetting);
    SendOptions options;
    options.jsonBody = std::move(body);
    const QUrl url = at(m_hosts.api, QStringLiteral("/2/tweets"));
    const PelmoraResponse response = co_await call(QStringLiteral("POST"), url, options);
    const auto id = str(answer::object(response.jsonMap(), "data"), "id");
    if (!id)
        noId(QStringLiteral("X accepted the post but returned no id"), response);
    co_return *id;
}

// Serializes the Article and passes it to the overload for bytes. Serializing throws if a string
// in it is not valid UTF-8.
QCoro::Task<QString> XApi::createArticleDraft(Json article)
{
    co_return co_await createArticleDraft(QByteArray::fromStdString(article.dump()));
}

QCoro::Task<QString> XApi::createArticleDraft(QByteArray articleJson)
{
    SendOptions options;
    options.bytes = std::move(articleJson);
    // Raw bytes don't tell their type, so the JSON type is stated here; call then adds it to the
    // client's own headers.
    options.headers
        = TextPairs { { QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8") } };
    const PelmoraResponse response = co_await call(QStringLiteral("POST"), XEndpoints::articleDraft(m_hosts), options);
    const auto id = str(answer::object(response.jsonMap(), "data"), "id");
    if (!id)
        noId(QStringLiteral("X saved the Article but returned no id"), response);
    co_return *id;
}

QCoro::Task<QString> XApi::publishArticle(QString draftId)
{
    SendOptions options;
    options.jsonBody = Json::object();
    const PelmoraResponse response
        = co_await call(QStringLiteral("POST"), XEndpoints::articlePublish(m_hosts, draftId), options);
    // The answer names the live post in post_id, which is a different id from the draft's.
    const auto id = str(answer::object(response.jsonMap(), "data"), "post_id");
    if (!id)
        noId(QStringLiteral("X published the Article but returned no post id"), response);
    co_return *id;
}

// ---- media ----

QString XApi::category(const MediaAttachment& item)
{
    // There is no default case, so a compiler can warn when a new media kind is missing here.
    // Sound leaves the switch and throws; both upload paths ask for the category before their
    // first request, so nothing of such an item has been sent by then.
    switch (item.kind()) {
    case MediaKind::image:
        return QStringLiteral("tweet_image");
    case MediaKind::gif:
        return QStringLiteral("tweet_gif");
    case MediaKind::video:
        return QStringLiteral("tweet_video");
    case MediaKind::audio:
        break;
    }
    throw std::invalid_argument("X does not take sound files; they go as a video");
}

QString XApi::fileName(const MediaAttachment& item)
{
    if (item.fileName && !item.fileName->isEmpty())
        return *item.fileName;
    // Handles both kinds of separator: in C:\pics\cat.gif the last slash is at -1 and the last
    // backslash at 7, so the name starts at 8, "cat.gif". With no separator the whole path is the
    // name.
    const qsizetype cut = std::max(item.path.lastIndexOf(u'/'), item.path.lastIndexOf(u'\\'));
    return cut < 0 ? item.path : item.path.mid(cut + 1);
}

// The id is accepted under either of two names, with "id" first. Without one there is nothing to
// append to or attach, so the upload ends in an exception.
QString XApi::requireMediaId(const Json& data, const PelmoraResponse& response)
{
    if (auto id = str(data, "id"))
        return *id;
    if (auto id = str(data, "media_id_string"))
        return *id;
    noId(QStringLiteral("X accepted the upload but returned no media id"), response);
}

// The returned ids keep the order of the items. The first failure ends the whole run by exception,
// and the ids gained until then are not returned.
QCoro::Task<QStringList> XApi::uploadAll(MediaList items)
{
    // Counted in advance for the labels, with videos and the rest numbered apart. Photo, video,
    // photo reads "image 1 of 2", "video 1 of 1", "image 2 of 2"; a GIF counts as an image.
    const int videos = static_cast<int>(
        std::count_if(items.cbegin(), items.cend(), [](const MediaAttachment& m) { return m.isVideo(); }));
    const int others = static_cast<int>(items.size()) - videos;
    int v = 0;
    int n = 0;
    QStringList ids;
    for (const MediaAttachment& item : items) {
        const QString label = item.isVideo() ? QStringLiteral("Uploading video ") + QString::number(++v)
                + QStringLiteral(" of ") + QString::number(videos)
                                             : QStringLiteral("Uploading image ") + QString::number(++n)
                + QStringLiteral(" of ") + QString::number(others);
        m_context.uploading(item, label);
        UploadBody body = co_await m_context.uploadBody(item);
        // One co_await per statement: GCC 12 mishandles a co_await on each side of a conditional.
        QString id;
        // Videos go in parts whatever their size; other media do so only above the limit. The size
        // must be read before the body is moved into the upload.
        if (item.isVideo() || body.size() > simpleUploadLimit)
            id = co_await chunkedUpload(item, std::move(body));
        else
            id = co_await simpleUpload(item, std::move(body));
        // The alt text needs the media id, so it follows the upload. Text of nothing but spaces is
        // skipped.
        if (const QString alt = item.altText.value_or(QString()).trimmed(); !alt.isEmpty())
            co_await setAltText(id, alt);
        ids << id;
    }
    co_return ids;
}

QCoro::Task<QString> XApi::simpleUpload(MediaAttachment item, UploadBody body)
{
    const HttpFilePart file = body.part(QStringLiteral("media"), fileName(item), item.mimeType);
    SendOptions options;
    options.fields = TextPairs { { QStringLiteral("media_category"), category(item) } };
    options.files = QList<HttpFilePart> { file };
    const QUrl url = at(m_hosts.api, QStringLiteral("/2/media/upload"));
    const PelmoraResponse response = co_await call(QStringLiteral("POST"), url, options);
    const Json data = answer::object(response.jsonMap(), "data");
    const QString id = requireMediaId(data, response);
    // A picture that is ready at once comes without processing info, and the wait then returns
    // without a query.
    co_await awaitProcessing(id, answer::field(data, "processing_info"));
    co_return id;
}

// The steps depend on each other: initialize yields the id, the parts are appended to it one after
// another, and only then can finalize let X assemble the file.
QCoro::Task<QString> XApi::chunkedUpload(MediaAttachment item, UploadBody body)
{
    const qint64 total = body.size();
    SendOptions init;
    init.jsonBody = Json { { "media_type", toStd(item.mimeType) }, { "total_bytes", total },
        { "media_category", toStd(category(item)) } };
    const QUrl initialize = at(m_hosts.api, QStringLiteral("/2/media/upload/initialize"));
    const PelmoraResponse started = co_await call(QStringLiteral("POST"), initialize, init);
    const QString id = requireMediaId(answer::object(started.jsonMap(), "data"), started);

    // Rounds up so that a short last part is counted. With a chunk size of 4, 10 bytes would give
    // (10 + 3) / 4 = 3 parts, starting at 0, 4 and 8.
    const qint64 count = (total + chunkSize - 1) / chunkSize;
    const QString noun = item.isVideo() ? QStringLiteral("video") : QStringLiteral("GIF");
    for (qint64 i = 0; i < count; ++i) {
        // A file that fits in one part keeps the label uploadAll has already shown.
        if (count > 1)
            m_context.uploading(item,
                QStringLiteral("Uploading ") + noun + QStringLiteral(": part ") + QString::number(i + 1)
                    + QStringLiteral(" of ") + QString::number(count));
        const qint64 from = i * chunkSize;
        // A range of the file, or a view of the picture's bytes: never a copy.
        const HttpFilePart chunk
            = body.slice(from, chunkSize)
                  .part(QStringLiteral("media"), fileName(item), QStringLiteral("application/octet-stream"));
        // Segments are numbered from 0, while the label counts from 1. The offset and the total
        // describe where this part lies in the whole file.
        SendOptions append;
        append.fields = TextPairs { { QStringLiteral("segment_index"), QString::number(i) } };
        append.files = QList<HttpFilePart> { chunk };
        append.bodyOffset = from;
        append.bodyWhole = total;
        const QUrl appendTo = at(m_hosts.api, QStringLiteral("/2/media/upload/") + id + QStringLiteral("/append"));
        co_await call(QStringLiteral("POST"), appendTo, append);
    }

    const QUrl finalize = at(m_hosts.api, QStringLiteral("/2/media/upload/") + id + QStringLiteral("/finalize"));
    const PelmoraResponse finished = co_await call(QStringLiteral("POST"), finalize, {});
    co_await awaitProcessing(id, answer::field(answer::object(finished.jsonMap(), "data"), "processing_info"));
    co_return id;
}

// Takes the processing info of the last upload answer and replaces it with a fresh one each round,
// until X reports an end or a limit is reached.
QCoro::Task<void> XApi::awaitProcessing(QString mediaId, Json info)
{
    int queries = 0;
    std::chrono::seconds waited { 0 };
    for (;;) {
        if (!info.is_object())
            co_return;
        const auto state = str(info, "state");
        // Info without a state counts as finished. Any state other than "succeeded" and "failed"
        // leads to another wait.
        if (!state || *state == u"succeeded")
            co_return;
        if (*state == u"failed") {
            const Json error = answer::object(info, "error");
            const QString reason
                = str(error, "message").value_or(str(error, "name").value_or(QStringLiteral("unknown reason")));
            throw AdapterException(PublishError::of(
                PublishErrorKind::validation, QStringLiteral("X could not process the media: ") + reason));
        }
        // Both limits are needed: a wait of zero seconds adds nothing to the time waited, so only
        // the number of queries ends such a loop. The check comes before the wait, so the last
        // wait may run past the budget by up to the longest single wait. The error is retryable,
        // unlike a failed state.
        if (queries >= processingQueries || waited >= processingBudget)
            throw AdapterException(PublishError::of(
                PublishErrorKind::network, QStringLiteral("X is still processing the media; try again later"), true));
        // X suggests the pause. A missing suggestion becomes the default, a negative one 0 and an
        // overlong one the longest allowed wait.
        const std::chrono::seconds wait { std::clamp<std::int64_t>(
            integerOf(info, "check_after_secs").value_or(defaultProcessingWait.count()), 0,
            longestProcessingWait.count()) };
        const auto percent = integerOf(info, "progress_percent");
        QString label = QStringLiteral("X is processing the video");
        if (percent)
            label += QStringLiteral(" (") + QString::number(*percent) + QStringLiteral("%)");
        m_context.serverWait(label, percent ? std::optional<int>(static_cast<int>(*percent)) : std::nullopt);
        co_await m_context.wait(wait, m_delay);
        waited += wait;

        QUrl status = at(m_hosts.api, QStringLiteral("/2/media/upload"));
        // The query is part of the URL before call receives it, so the signature is made over it
        // too.
        status.setQuery(QStringLiteral("command=STATUS&media_id=") + percentEncodeComponent(mediaId, false));
        const PelmoraResponse response = co_await call(QStringLiteral("GET"), status, {});
        // An answer without processing info ends the loop at the top of the next round, as
        // finished.
        info = answer::object(answer::object(response.jsonMap(), "data"), "processing_info");
        ++queries;
    }
}

QCoro::Task<void> XApi::setAltText(QString mediaId, QString text)
{
    SendOptions options;
    // Longer text is cut to the limit, counted in UTF-16 units, rather than left for X to refuse.
    options.jsonBody = Json { { "id", toStd(mediaId) },
        { "metadata", { { "alt_text", { { "text", toStd(text.left(altTextLimit)) } } } } } };
    std::exception_ptr failure;
    try {
        const QUrl metadata = at(m_hosts.api, QStringLiteral("/2/media/metadata"));
        co_await call(QStringLiteral("POST"), metadata, options);
    } catch (...) {
        // The failure is only kept here and judged after the handler, where refusalOf can look
        // into it.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A refused sign-in, payment or rate fails the post; any other refusal leaves the media without its text.
    static const ErrorTable endsPost = { { .statuses = { 401, 402, 429 } } };
    const auto refused = refusalOf(failure);
    // A failure that holds no refusal, such as a lost connection, is passed on as well. For
    // example, 429 ends the post, while 400 only leaves a warning in the log.
    if (!refused || endsPost.match(std::nullopt, refused->response().statusCode))
        std::rethrow_exception(failure);
    m_context.log().warn(QStringLiteral("X refused the alt text for media ") + mediaId + QStringLiteral(" (HTTP ")
        + QString::number(refused->response().statusCode) + QStringLiteral("); posting without it"));
}

// ---- failures ----

std::optional<QString> XApi::errorMessage(const Json& body)
{
    // Only the first entry of errors is read, and its text is held back because a detail at the
    // top level wins. With no such detail, an entry saying "Text is too long" beats a title saying
    // "Invalid Request".
    std::optional<QString> candidate;
    if (const Json* errors = answer::member(body, "errors"); errors && errors->is_array() && !errors->empty()) {
        const Json& first = (*errors)[0];
        candidate = str(first, "detail");
        if (!candidate)
            candidate = str(first, "message");
    }
    if (auto detail = str(body, "detail"))
        return detail;
    if (candidate)
        return candidate;
    for (const char* key : { "error_description", "message", "title", "error" })
        if (auto text = str(body, key))
            return text;
    // With no text at all, mapError falls back to the status line.
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> XApi::resetAfter(const PelmoraResponse& response, const DateTime& now)
{
    bool ok = false;
    // The header gives a moment in seconds since 1970, not a duration. If it is missing or not a
    // number, the response's ordinary retry time is used.
    const qint64 reset = response.headers.value(QStringLiteral("x-rate-limit-reset")).trimmed().toLongLong(&ok);
    if (!ok)
        return response.retryAfter(now);
    const qint64 nowSeconds = now.microsecondsSinceEpoch() / 1'000'000;
    // A reset beyond any calendar is the longest wait that can be written, not a number that overflows.
    constexpr qint64 longest = std::numeric_limits<qint64>::max() / 1000;
    // A reset at 1000 with the clock at 940 leaves 60 seconds, or 60,000 milliseconds. A reset
    // already past gives 0, not a negative wait.
    const qint64 left = reset >= nowSeconds ? (reset - nowSeconds < longest ? reset - nowSeconds : longest) : 0;
    return std::chrono::milliseconds(left * 1000);
}

PublishError XApi::mapError(const HttpFailure& failure, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const QString body = lenientBody(response);
    const Json json = response.jsonMap();
    const QString message = errorMessage(json).value_or(statusLine(status));
    const QString title = answer::text(json, "title").value_or(QString());
    const QString type = answer::text(json, "type").value_or(QString());
    // Title, type and message are searched as one lower-case text, so a word counts wherever X
    // puts it.
    const QString probe = (title + u' ' + type + u' ' + message).toLower();
    const ErrorRow* row = refusalTable().match(title, status, probe);
    // A status without a row, such as 404 with none of the words sought, gets the HTTP layer's
    // general wording.
    if (!row)
        return failure.toPublishError(QStringLiteral("X"), now);
    // The server's words may quote an address or a key.
    PublishError e = PublishError::of(row->kind,
        redactSecrets(fillIn(row->message,
            { { u"message", message }, { u"status", QString::number(status) },
                { u"console", QString::fromLatin1(xDeveloperConsole) }, { u"readAndWrite", readAndWrite() } })),
        row->retryable, JsonApi::rawText(body));
    e.statusCode = status;
    if (row->notAllowed)
        e.notAllowed = true;
    // Only rows that wait set a time. A usage cap waits for the rate-limit reset, a server error
    // for the ordinary retry time. Depleted credits are retryable but get no time, since waiting
    // doesn't refill them.
    if (row->waits)
        e.retryAfter = row->kind == PublishErrorKind::quota ? resetAfter(response, now) : response.retryAfter(now);
    return e;
}

const NetworkErrors& xErrors()
{
    // Built once and returned by reference. HTTP refusals go to mapError, while timeouts and
    // transport errors have no answer to read and use the fixed wordings below.
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene&,
                                          const DateTime& now) { return XApi::mapError(failure, now); },
        { .timedOut = QStringLiteral("X did not answer in time: {reason}"),
            .transport = QStringLiteral("Could not reach X: {error}"),
            .marksUploads = true });
    return errors;
}

} // namespace pelmora
