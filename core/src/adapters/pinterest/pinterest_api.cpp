/*
 * Sends the requests of Pinterest's v5 REST API, reads its JSON answers into plain structs and
 * words its refusals. An object works against either the production or the sandbox host, chosen at
 * construction, and takes its bearer headers and HTTP client from `JsonApi`. A video goes through
 * registering, storing and polling in that order, and yields a media id; images are instead
 * encoded straight into the JSON of a Pin's media source. Answers that lack an id or an upload
 * slot become an `AdapterException`, while refusals leave the calls as HTTP failures, which
 * `mapFailure` turns into a `PublishError` by way of the tables below.
 */
#include "adapters/pinterest/pinterest_api.h"

#include "adapters/answer_reader.h"
#include "adapters/upload_body.h"
#include "http/local_host.h"
#include "util/redaction.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;

QString snippet(const PelmoraResponse& response)
{
    return JsonApi::rawText(response.body());
}

QUrl withPath(QUrl host, const QString& path)
{
    host.setPath(path);
    host.setQuery(QString());
    host.setFragment(QString());
    return host;
}

/// A text of the answer: a string as it is, a number as its decimal text.
std::optional<QString> idText(const Json& object, const char* key)
{
    return answer::id(answer::member(object, key));
}

/// Pinterest's error "code": an integer, or the whole number another value's text reads as.
std::optional<std::int64_t> errorCode(const Json& body)
{
    const Json* code = answer::member(body, "code");
    if (!code)
        return std::nullopt;
    if (const auto number = answer::integer(code))
        return number;
    return answer::integer(Json(toStd(answer::anyText(code).value_or(QString()))));
}

// A missing message and a blank one both come out empty, which `mapFailure` takes as the sign to
// show the HTTP status instead.
QString errorMessage(const Json& body)
{
    return answer::text(body, "message").value_or(QString()).trimmed();
}

// Every argument is taken by value, so the coroutine's own frame holds them while the request is
// under way. With references, the request could outlive the lambda in `createPin` that started it
// and read freed memory.
QCoro::Task<PelmoraResponse> postPin(std::shared_ptr<PelmoraHttp> http, QUrl target, Json body, SendOptions options)
{
    co_return co_await http->postJson(target, body, options);
}

/// A Pin's creation time: Pinterest writes it in UTC, often without a zone.
std::optional<DateTime> createdAtOf(const QString& text)
{
    // Matches a zone only at the very end of the text: "Z", "+02:00" and "+0200" count. A time
    // such as "2024-05-01T10:00:00" has none and gets a "Z", so it is read as UTC.
    static const QRegularExpression zoned(
        QStringLiteral("(Z|[+-]\\d\\d:?\\d\\d)\\z"), QRegularExpression::CaseInsensitiveOption);
    return DateTime::tryParse(zoned.match(text).hasMatch() ? text : text + u'Z');
}

QList<int> serverStatuses()
{
    // Both ends count, so the tables that use this list cover the whole 5xx range and not just the
    // usual 500 to 504.
    QList<int> out;
    for (int s = 500; s <= 599; ++s)
        out.append(s);
    return out;
}

/// What Pinterest's refusals mean. "{context}" stands for the step, "{detail}" for Pinterest's message (else
/// "HTTP <status>"), "{status}" for the status, "{note}" for the sandbox note and "{developer}" for the
/// developer site. Besides its status and code an answer bears the marks "trial" and "standard" (a trial
/// refusal of an account added with or without Trial access), "<status>+code<code>" and "<status>+video"
/// (a video Pin).
const ErrorTable& failureTable()
{
    // Narrow rows stand ahead of the broad ones for the same status: 401 with code 3 and 401 for a
    // video Pin come before the plain 401, and a 403 that mentions a missing scope before the
    // plain 403. Keep that order when adding a row. Rows without `statuses` are told apart by
    // their mark or mention alone. Mentions are written in lower case because `mapFailure` lowers
    // the message before matching.
    static const ErrorTable table = {
        { .kind = K::auth,
            .message = QStringLiteral(
                "{context}: your Pinterest app has Trial access, and Pinterest lets Trial apps create Pins only in "
                "its API Sandbox. Reconnect Pinterest to move this account to the sandbox. {note}"),
            .marks = { QStringLiteral("trial") } },
        { .kind = K::configuration,
            .message = QStringLiteral(
                "{context}: Pinterest says your app has Trial access, but this account was added as Standard "
                "access. In Accounts, remove this Pinterest account and add it again with Access level \"trial\" "
                "(or paste a sandbox token). {note}"),
            .marks = { QStringLiteral("standard") } },
        { .kind = K::configuration,
            .message = QStringLiteral(
                "Your Pinterest developer app is not approved yet (Trial access pending or denied). Pinterest "
                "reviews apps on business days; check {developer}/apps and try again later."),
            .marks = { QStringLiteral("401+code3") } },
        { .kind = K::configuration,
            .message = QStringLiteral(
                "Your Pinterest developer app is not approved yet (Trial access pending or denied). Pinterest "
                "reviews apps on business days; check {developer}/apps and try again later."),
            .mentions = { { QStringLiteral("consumer type") } } },
        { .statuses = { 400, 409, 413, 415, 422 },
            .kind = K::validation,
            .message = QStringLiteral("{context}: Pinterest rejected the Pin ({detail})") },
        { .kind = K::auth,
            .message = QStringLiteral(
                "{context}: Pinterest refused the video Pin ({detail}). Pinterest answers 401 when a video Pin has no "
                "usable cover image; if reconnecting does not help, set a cover image URL for the video."),
            .marks = { QStringLiteral("401+video") } },
        { .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral(
                "{context}: your Pinterest sign-in expired or was revoked ({detail}). Reconnect Pinterest.") },
        { .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{context}: PELMORA lacks a Pinterest permission ({detail}). Reconnect Pinterest "
                                      "and allow every permission."),
            .mentions = { { QStringLiteral("scope"), QStringLiteral("missing") } } },
        { .statuses = { 403 },
            .kind = K::platform,
            .message = QStringLiteral("{context}: Pinterest refused the request ({detail})") },
        { .statuses = { 404 },
            .kind = K::configuration,
            .message = QStringLiteral("{context}: Pinterest could not find the board or media ({detail}). Reconnect "
                                      "Pinterest and choose an existing board.") },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{context}: Pinterest rate limit reached ({detail})"),
            .marks = {},
            .waits = true },
        { .statuses = serverStatuses(),
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{context}: Pinterest is having trouble (HTTP {status})") },
    };
    return table;
}

/// The storage's refusals of a video upload, by status.
const ErrorTable& storageTable()
{
    // Only server errors have a row here. For any other refusal `storeVideo` finds no match and
    // words the error itself.
    static const ErrorTable table = {
        { .statuses = serverStatuses(),
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("Video upload to Pinterest storage failed (HTTP {status})") },
    };
    return table;
}

/// The answers of a media id that say Pinterest no longer knows the upload.
const ErrorTable& goneMediaTable()
{
    // `isGoneMedia` only asks whether a row matches. The message is not used there.
    static const ErrorTable table = {
        { .statuses = { 404 }, .message = QStringLiteral("Pinterest no longer has this video upload") },
    };
    return table;
}

} // namespace

// `baseFor` runs before the members are set, because the base class is built first. It therefore
// has to stay static and work from the constructor's parameters, not from `m_hosts` or
// `m_sandbox`. `pollInterval` and `maxPolls` together bound how long `awaitProcessed` waits for a
// video.
PinterestApi::PinterestApi(AdapterContext& context, const PinterestHosts& hosts, QString accessToken, bool sandbox,
    std::chrono::milliseconds pollInterval, int maxPolls, Delay delay)
    : JsonApi(context, baseFor(hosts, sandbox), std::move(accessToken),
        { .auth = ApiAuth::bearer, .acceptsJson = true, .network = QStringLiteral("Pinterest") })
    , m_hosts(hosts)
    , m_sandbox(sandbox)
    , m_pollInterval(pollInterval)
    , m_maxPolls(maxPolls)
    , m_delay(std::move(delay))
{ }

QUrl PinterestApi::baseFor(const PinterestHosts& hosts, bool sandbox)
{
    return withPath(sandbox ? hosts.sandbox : hosts.api, QStringLiteral("/v5/"));
}

// Tokens are exchanged on the same host the calls go to, so the `sandbox` flag given here must
// match the one the API object is built with.
QUrl PinterestApi::tokenEndpointFor(const PinterestHosts& hosts, bool sandbox)
{
    return withPath(sandbox ? hosts.sandbox : hosts.api, QStringLiteral("/v5/oauth/token"));
}

// The sign-in page has no sandbox variant here: it is on the website's host in both cases, and
// only the token endpoint differs.
QUrl PinterestApi::authorizationEndpoint(const PinterestHosts& hosts)
{
    return withPath(hosts.web, QStringLiteral("/oauth/"));
}

QString PinterestApi::pinUrl(const PinterestHosts& hosts, const QString& pinId)
{
    return withPath(hosts.web, QStringLiteral("/pin/") + pinId + u'/').toString();
}

// `mapFailure` puts this text in place of "{note}". The developer site is joined to "/apps." as it
// stands, so it must be configured without a slash at its end; the dot closes the sentence.
QString PinterestApi::sandboxNote(const PinterestHosts& hosts)
{
    return QStringLiteral("Sandbox Pins are test Pins: only you can see them, on your own profile. Public Pins need "
                          "Standard access: click Upgrade on your app card at ")
        + hosts.developerSite + QStringLiteral("/apps.");
}

// Paths come without a leading slash: "boards" becomes "/v5/boards". An id placed in a path must
// already be percent-encoded, as `boardPins` and `awaitProcessed` do.
QUrl PinterestApi::at(const QString& path, const TextPairs& query) const
{
    return endpoint(QStringLiteral("/v5/") + path, query);
}

// ---- reading answers ----

PinterestUser PinterestApi::userOf(const Json& answer)
{
    // A missing username becomes an empty text, while the other fields stay unset, so a caller can
    // tell an absent value from an empty one.
    PinterestUser user;
    user.username = answer::text(answer, "username").value_or(QString());
    user.id = answer::anyText(answer::member(answer, "id"));
    user.accountType = answer::text(answer, "account_type");
    user.profileImage = answer::text(answer, "profile_image");
    user.businessName = answer::text(answer, "business_name");
    return user;
}

// An entry that is no object or has no id is skipped, since a board cannot be addressed without
// one. A board without a name shows its id instead. The bookmark is passed on even when empty, so
// the caller has to treat an empty one as the end, as `boards` does.
std::pair<QList<PinterestBoard>, std::optional<QString>> PinterestApi::boardPageOf(const Json& answer)
{
    QList<PinterestBoard> boards;
    const Json& items = answer::field(answer, "items");
    if (items.is_array()) {
        for (const Json& item : items) {
            if (!item.is_object())
                continue;
            const auto id = idText(item, "id");
            if (!id)
                continue;
            boards.append({ *id, answer::text(item, "name").value_or(*id) });
        }
    }
    return { boards, answer::text(answer, "bookmark") };
}

// Unlike the board page, an empty bookmark is dropped here, so a set `bookmark` means there is
// another page to ask for. `createdAt` stays unset when Pinterest gives no time or one that cannot
// be parsed; the Pin is kept all the same.
PinterestPinPage PinterestApi::pinPageOf(const Json& answer)
{
    PinterestPinPage page;
    const Json& items = answer::field(answer, "items");
    if (items.is_array()) {
        for (const Json& item : items) {
            const auto id = idText(item, "id");
            if (!id)
                continue;
            PinterestPin pin { .id = *id };
            if (const auto at = answer::nonEmptyText(item, "created_at"))
                pin.createdAt = createdAtOf(*at);
            pin.title = answer::text(item, "title").value_or(QString());
            pin.description = answer::text(item, "description").value_or(QString());
            pin.link = answer::text(item, "link").value_or(QString());
            page.pins.append(pin);
        }
    }
    page.bookmark = answer::nonEmptyText(answer, "bookmark");
    return page;
}

std::optional<PinterestUploadSlot> PinterestApi::uploadSlotOf(const Json& answer)
{
    const auto mediaId = answer::anyText(answer::member(answer, "media_id"));
    const auto address = answer::nonEmptyText(answer, "upload_url");
    if (!mediaId || !address)
        return std::nullopt;
    // Strict parsing leaves a malformed address invalid instead of repairing it, and `storeVideo`
    // then refuses to send the file there.
    PinterestUploadSlot slot { .mediaId = *mediaId, .uploadUrl = QUrl(*address, QUrl::StrictMode), .parameters = {} };
    const Json& parameters = answer::field(answer, "upload_parameters");
    // The parameters are sent back as form fields, which are text. A string goes as it is, and any
    // other value as its JSON text, so the number 5 becomes "5".
    if (parameters.is_object())
        for (const auto& [key, value] : parameters.items())
            slot.parameters.append({ toQString(key), answer::text(value).value_or(toQString(value.dump())) });
    return slot;
}

// ---- the calls ----

QCoro::Task<PinterestUser> PinterestApi::userAccount()
{
    // The local pointer keeps the HTTP client in use for as long as the coroutine is suspended.
    // The other calls take one for the same reason.
    auto http = this->http();
    SendOptions options;
    options.headers = headers();
    const QUrl target = at(QStringLiteral("user_account"));
    const PelmoraResponse response = co_await http->get(target, options);
    co_return userOf(response.jsonMap());
}

QCoro::Task<QList<PinterestBoard>> PinterestApi::boards()
{
    auto http = this->http();
    // The limit ends the loop even if Pinterest keeps naming further pages. At 250 boards a page
    // it allows up to 10,000 boards in the sandbox and 2,500 in production; boards beyond that are
    // not in the result.
    const int pageLimit = m_sandbox ? 40 : 10;
    QList<PinterestBoard> boards;
    std::optional<QString> bookmark;
    for (int page = 0; page < pageLimit; ++page) {
        TextPairs query { { QStringLiteral("page_size"), QStringLiteral("250") } };
        if (bookmark)
            query.append({ QStringLiteral("bookmark"), *bookmark });
        SendOptions options;
        options.headers = headers();
        const QUrl target = at(QStringLiteral("boards"), query);
        const PelmoraResponse response = co_await http->get(target, options);
        auto [items, next] = boardPageOf(response.jsonMap());
        boards += items;
        // Only a missing or empty bookmark marks the last page. A page that yields no boards but
        // names a bookmark does not stop the loop.
        if (!next || next->isEmpty())
            break;
        bookmark = next;
    }
    co_return boards;
}

// The returned board carries the name Pinterest gives it, which may differ from the one asked for;
// the requested name is used only when the answer has none.
QCoro::Task<PinterestBoard> PinterestApi::createBoard(QString name)
{
    auto http = this->http();
    SendOptions options;
    options.headers = headers();
    const Json body { { "name", toStd(name) }, { "description", "Test Pins from PELMORA (Pinterest API Sandbox)" } };
    const QUrl target = at(QStringLiteral("boards"));
    const PelmoraResponse response = co_await http->postJson(target, body, options);
    const Json answer = response.jsonMap();
    const auto id = idText(answer, "id");
    if (!id)
        throw AdapterException(PublishError::of(
            K::platform, QStringLiteral("Pinterest did not return a board id"), false, snippet(response)));
    co_return PinterestBoard { *id, answer::text(answer, "name").value_or(name) };
}

// The request is handed to the context as a function, so it is the context that starts it. There
// are four outcomes: an id is returned; an upload cut off becomes a retryable error saying no Pin
// was made; any other failure goes on unchanged; and an accepted request without an id is reported
// as unknown.
QCoro::Task<QString> PinterestApi::createPin(Json body, bool uploads)
{
    auto http = this->http();
    const QUrl target = at(QStringLiteral("pins"));
    SendOptions options;
    options.headers = headers();
    // The call is no coroutine itself: what it captures is handed to one by value.
    auto call = [http, target, body, options]() { return postPin(http, target, body, options); };
    std::exception_ptr failure;
    PelmoraResponse response;
    try {
        const QString label = QStringLiteral("Creating the Pin");
        const CreateOptions named { .uploads = uploads };
        auto creating = m_context.creating(label, call, named);
        response = co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // What the context lets through from an upload cut off is proven never to have reached Pinterest.
        if (uploadTraceOf(failure)) {
            PublishError error
                = PublishError::of(K::network, transportMessage(failure) + QStringLiteral(" This Pin was not created."),
                    true, transportDetails(failure));
            error.uploadInterrupted = true;
            throw AdapterException(error);
        }
        // Rethrown as it came, so the caller still sees the original type and can pass an
        // `HttpFailure` to `mapFailure`.
        std::rethrow_exception(failure);
    }
    if (const auto id = idText(response.jsonMap(), "id"))
        co_return *id;
    // Pinterest took the Pin and named none: it is most likely on the board, so a retry could pin it twice.
    PublishError error = PublishError::of(K::platform,
        QStringLiteral("Pinterest did not return a Pin id. ") + m_context.unconfirmedMessage(), false,
        snippet(response));
    // Together with the `false` for retryable above, this sets the case apart from the cut-off
    // upload, which may be repeated because no Pin exists.
    error.outcomeUnknown = true;
    throw AdapterException(error);
}

// Fetches a single page. To go on, the caller passes the returned page's `bookmark` back in;
// without one the listing starts at the beginning. The id is percent-encoded so that a "/" or "?"
// in it cannot change the path.
QCoro::Task<PinterestPinPage> PinterestApi::boardPins(QString boardId, std::optional<QString> bookmark, int pageSize)
{
    auto http = this->http();
    TextPairs query { { QStringLiteral("page_size"), QString::number(pageSize) } };
    if (bookmark)
        query.append({ QStringLiteral("bookmark"), *bookmark });
    SendOptions options;
    options.headers = headers();
    const QUrl target = at(
        QStringLiteral("boards/") + QString::fromLatin1(QUrl::toPercentEncoding(boardId)) + QStringLiteral("/pins"),
        query);
    const PelmoraResponse response = co_await http->get(target, options);
    co_return pinPageOf(response.jsonMap());
}

// ---- media ----

Json PinterestApi::imageBase64Source(const MediaAttachment& image, const QByteArray& bytes)
{
    // The content type is settled first, so an unsupported image throws before its bytes are
    // encoded. Base64 turns every 3 bytes into 4 characters: an image of 20,971,520 bytes becomes
    // 27,962,028 characters, all held in memory with the request.
    return Json { { "source_type", "image_base64" }, { "content_type", toStd(contentTypeOf(image)) },
        { "data", bytes.toBase64().toStdString() } };
}

// The items keep the order of the list. The number of images is not checked here, and one image of
// an unsupported type makes the whole call throw.
Json PinterestApi::multipleImageBase64Source(const QList<std::pair<MediaAttachment, QByteArray>>& images)
{
    Json items = Json::array();
    for (const auto& [image, bytes] : images)
        items.push_back(
            Json { { "content_type", toStd(contentTypeOf(image)) }, { "data", bytes.toBase64().toStdString() } });
    return Json { { "source_type", "multiple_image_base64" }, { "items", items } };
}

// Goes by the declared MIME type, not by the bytes. Case is ignored and the JPEG aliases are
// folded into one, so "image/JPG" is sent as "image/jpeg". The error names the file, or the
// attachment's id when it has no file name.
QString PinterestApi::contentTypeOf(const MediaAttachment& media)
{
    const QString type = media.mimeType.toLower();
    if (type == u"image/png")
        return QStringLiteral("image/png");
    if (type == u"image/jpeg" || type == u"image/jpg" || type == u"image/pjpeg")
        return QStringLiteral("image/jpeg");
    const QString name = media.fileName && !media.fileName->isEmpty() ? *media.fileName : media.id;
    throw AdapterException(PublishError::of(K::validation,
        name + QStringLiteral(" is ") + media.mimeType
            + QStringLiteral("; Pinterest only accepts JPEG or PNG uploads")));
}

// Returns the media id only once Pinterest has finished processing, so the id is ready to be used
// in a Pin. Each run registers a new slot, and a failure in any step ends the upload with that
// step's exception.
QCoro::Task<QString> PinterestApi::uploadVideo(MediaAttachment video)
{
    auto registering = registerVideo();
    const PinterestUploadSlot slot = co_await std::move(registering);
    auto storing = storeVideo(slot, video);
    co_await std::move(storing);
    m_context.serverWait(QStringLiteral("Waiting for Pinterest to process the video"));
    auto processing = awaitProcessed(slot.mediaId);
    co_return co_await std::move(processing);
}

QCoro::Task<PinterestUploadSlot> PinterestApi::registerVideo()
{
    auto http = this->http();
    SendOptions options;
    options.headers = headers();
    const Json body { { "media_type", "video" } };
    const QUrl target = at(QStringLiteral("media"));
    const PelmoraResponse response = co_await http->postJson(target, body, options);
    const auto slot = uploadSlotOf(response.jsonMap());
    if (!slot)
        throw AdapterException(PublishError::of(
            K::platform, QStringLiteral("Pinterest did not return a video upload slot"), false, snippet(response)));
    co_return *slot;
}

QCoro::Task<void> PinterestApi::storeVideo(PinterestUploadSlot slot, MediaAttachment video)
{
    // The slot's fields authorise the upload; the file goes only where nobody can read it on the way.
    if (!slot.uploadUrl.isValid() || slot.uploadUrl.host().isEmpty() || !carriesCredentialsSafely(slot.uploadUrl))
        throw AdapterException(PublishError::of(K::platform,
            QStringLiteral("Pinterest named a video upload address that is not secure (")
                + slot.uploadUrl.host().left(80) + QStringLiteral("), so PELMORA did not send the video there.")));
    // Cancelling is checked before the upload is announced and the file's body is prepared, so a
    // publish already cancelled sends nothing to the storage.
    m_context.throwIfCancelled();
    m_context.uploading(video, QStringLiteral("Uploading video to Pinterest"));
    const QString filename
        = video.fileName && !video.fileName->isEmpty() ? *video.fileName : video.id + QStringLiteral(".mp4");
    // The video goes from its file as the connection takes it, never whole in memory.
    const UploadBody body = co_await m_context.uploadBody(video);
    HttpFilePart part = body.part(QStringLiteral("file"), filename, video.mimeType);
    auto http = this->http();
    SendOptions options;
    // The header list is left empty on purpose: the upload address is a host named in the answer,
    // and the account's bearer token must not go there. The slot's parameters authorise the upload
    // instead.
    options.headers = TextPairs {};
    // A refusal has to come back as a response, because the code below words it as a storage
    // failure and not as an answer of the API.
    options.throwOnError = false;
    const QList<HttpFilePart> files { std::move(part) };
    const PelmoraResponse stored = co_await http->multipart(slot.uploadUrl, slot.parameters, files, options);
    if (succeeded(stored))
        co_return;
    const int status = stored.statusCode;
    // A 503 matches a row and becomes a network error. A 403 matches none and becomes a platform
    // error that names the status. Both are marked retryable, as another run of `uploadVideo` asks
    // for a fresh slot.
    const ErrorRow* row = storageTable().match(std::nullopt, status);
    PublishError error = row
        ? PublishError::of(row->kind, fillIn(row->message, { { u"status", QString::number(status) } }), row->retryable)
        : PublishError::of(
            K::platform, QStringLiteral("Video upload to Pinterest storage was refused (HTTP %1)").arg(status), true);
    error.statusCode = status;
    error.raw = snippet(stored);
    throw AdapterException(error);
}

// Asks at once and then waits after each unfinished answer, so 3 polls mean three requests and
// three waits before giving up. Any status other than "succeeded" or "failed", a missing one
// included, counts as still processing.
QCoro::Task<QString> PinterestApi::awaitProcessed(QString mediaId)
{
    auto http = this->http();
    const QUrl target = at(QStringLiteral("media/") + QString::fromLatin1(QUrl::toPercentEncoding(mediaId)));
    for (int poll = 0; poll < m_maxPolls; ++poll) {
        SendOptions options;
        options.headers = headers();
        const PelmoraResponse response = co_await http->get(target, options);
        const QString status = answer::text(response.jsonMap(), "status").value_or(QString());
        if (status == u"succeeded")
            co_return mediaId;
        // Not retryable, because Pinterest has judged the file itself. Running out of polls,
        // below, is retryable, since the video may still be finished later.
        if (status == u"failed")
            throw AdapterException(PublishError::of(K::validation,
                QStringLiteral("Pinterest could not process the video (use MP4, H.264/H.265, 4 seconds to 5 minutes)"),
                false, snippet(response)));
        co_await m_context.wait(m_pollInterval, m_delay);
    }
    throw AdapterException(PublishError::of(K::platform,
        QStringLiteral("Pinterest is still processing the video; try publishing again in a few minutes"), true));
}

// ---- refusals ----

bool PinterestApi::isGoneMedia(const HttpFailure& failure)
{
    // Only a 404 counts. A 401 or a 500 says nothing about the upload, so it must not lead to the
    // video being sent again.
    return goneMediaTable().match(std::nullopt, failure.response().statusCode) != nullptr;
}

// The status is not looked at: the error code alone decides, and the wording serves when the code
// is absent or different. "trial access" must appear together with "production", because a message
// about an app's pending Trial access can contain the first phrase too.
bool PinterestApi::isTrialProductionRefusal(const HttpFailure& failure)
{
    const Json body = failure.response().jsonMap();
    if (errorCode(body) == 29)
        return true;
    const QString message = errorMessage(body).toLower();
    return message.contains(u"api-sandbox") || (message.contains(u"trial access") && message.contains(u"production"));
}

std::optional<std::chrono::milliseconds> PinterestApi::resetAfter(const PelmoraResponse& response)
{
    const auto header = response.headers.constFind(QStringLiteral("x-ratelimit-reset"));
    if (header == response.headers.constEnd())
        return std::nullopt;
    bool ok = false;
    // Only the first of several comma-separated values is read: "42, 100" gives 42 seconds.
    const qint64 seconds = header->section(u',', 0, 0).trimmed().toLongLong(&ok);
    // The upper bound keeps out values that cannot be a waiting time. A Unix timestamp such as
    // 1,700,000,000 is ignored instead of being taken as a wait of over fifty years.
    if (!ok || seconds < 0 || seconds > 1'000'000'000)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

// `trialAccess` tells how the account was added and only chooses the advice for a trial refusal:
// reconnecting, or removing the account and adding it again. `videoPin` says whether the refused
// Pin was a video.
PublishError PinterestApi::mapFailure(const HttpFailure& failure, const QString& context, const PinterestHosts& hosts,
    const DateTime& now, bool trialAccess, bool videoPin)
{
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const Json body = response.jsonMap();
    const auto code = errorCode(body);
    const QString message = errorMessage(body);
    const QString statusText = QString::number(status);
    QStringList marks;
    if (isTrialProductionRefusal(failure))
        marks << (trialAccess ? QStringLiteral("trial") : QStringLiteral("standard"));
    // One answer can bear several marks: a 401 with code 3 for a video Pin gets both "401+code3"
    // and "401+video".
    if (code)
        marks << statusText + QStringLiteral("+code") + QString::number(*code);
    if (videoPin)
        marks << statusText + QStringLiteral("+video");
    const QString raw = snippet(response);
    const ErrorRow* row = failureTable().match(std::nullopt, status, message.toLower(), marks);
    // Statuses the table does not cover fall back to the general wording, with `raw` replaced so
    // that it is made the same way as for the other errors.
    if (!row) {
        PublishError plain = failure.toPublishError(context, now);
        plain.raw = raw;
        return plain;
    }
    const QString detail = message.isEmpty() ? QStringLiteral("HTTP ") + statusText : message;
    // Pinterest's message is outside text that may repeat a token, so it is redacted before it
    // goes into the wording. The other values are put together here or come from the caller and
    // the configuration.
    PublishError error = PublishError::of(row->kind,
        fillIn(row->message,
            { { u"context", context }, { u"detail", redactSecrets(detail) }, { u"status", statusText },
                { u"note", sandboxNote(hosts) }, { u"developer", hosts.developerSite } }),
        row->retryable, raw);
    error.notAllowed = row->notAllowed;
    error.statusCode = status;
    // For a rate limit the standard Retry-After header comes first and Pinterest's own reset
    // header fills in when it is missing. Other retryable errors use Retry-After alone, and errors
    // that are not retryable get no waiting time.
    if (row->waits)
        error.retryAfter = response.retryAfter(now) ? response.retryAfter(now) : resetAfter(response);
    else if (row->retryable)
        error.retryAfter = response.retryAfter(now);
    return error;
}

} // namespace pelmora
