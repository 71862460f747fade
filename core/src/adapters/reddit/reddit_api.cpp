/*
 * Sends one Reddit account's requests and turns the answers into ids, addresses or a PublishError.
 * Calls to the API host carry the headers built in the constructor, while the storage upload and
 * the token revocation use headers of their own. Answers to posts and comments are screened twice:
 * a status outside 2xx leaves as a failure that mapHttpError words, and a 2xx answer passes
 * throwOnErrors before an id is read from it. Error lists from both routes meet in mapApiErrors,
 * which takes the kind from classify. A media upload needs two requests in order, the lease of a
 * slot and then the file itself.
 */
#include "adapters/reddit/reddit_api.h"

#include "adapters/answer_reader.h"
#include "util/redaction.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

using K = PublishErrorKind;

/// A member read as text: a non-empty string, or a number as its decimal text.
std::optional<QString> str(const Json& object, const char* key)
{
    return answer::id(answer::member(object, key));
}

// Gives the first value that is present, in the order written, so callers put the member they
// prefer first.
std::optional<QString> firstOf(std::initializer_list<std::optional<QString>> values)
{
    for (const auto& v : values)
        if (v)
            return v;
    return std::nullopt;
}

/// An element of an error entry written as text (a string as it is, anything else as JSON).
QString written(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    // dump() turns null into the text "null", which is why the field of an error entry and the
    // value of a slot field are tested for null before they come here.
    return toQString(value.dump());
}

// Rounds up so that a wait is never shorter than the one Reddit asked for: 2.1 seconds becomes 3
// and is returned as 3000 ms.
std::chrono::milliseconds wholeSecondsUp(double seconds)
{
    return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(seconds)));
}

/// What Reddit's error codes mean, besides the patterns `classify` reads.
const ErrorTable& codeTable()
{
    // A row without a message keeps the general sentence that mapApiErrors builds. In a row with
    // one, {message} is replaced there by Reddit's own text. The waits flag makes mapApiErrors
    // look for a retry time.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("RATELIMIT") }, .kind = K::quota, .retryable = true, .waits = true },
        { .codes = { QStringLiteral("USER_REQUIRED") },
            .kind = K::auth,
            .message = QStringLiteral("Reddit says you are not signed in; reconnect the account. ({message})") },
        { .codes = { QStringLiteral("ALREADY_SUB"), QStringLiteral("DOMAIN_BANNED"), QStringLiteral("INVALID_OPTION"),
              QStringLiteral("IN_TIMEOUT"), QStringLiteral("NO_LINKS"), QStringLiteral("NO_SELFS"),
              QStringLiteral("NO_TEXT"), QStringLiteral("NO_URL"), QStringLiteral("OVERSOLD"),
              QStringLiteral("TOO_LONG"), QStringLiteral("TOO_SHORT") },
            .kind = K::validation },
    };
    return table;
}

const QString captchaMessage = QStringLiteral(
    "Reddit wants a CAPTCHA for this account (common for new accounts); post this one via hand-off. ({message})");

/// The kind and sentence of one code: the table first, then the code's patterns.
ErrorRow classify(const QString& code)
{
    if (const ErrorRow* row = codeTable().match(code))
        return *row;
    // CAPTCHA is looked for anywhere in the code and before the prefixes below. BAD_CAPTCHA would
    // otherwise match BAD_ and be reported as a mistake in the post, without the advice to use
    // hand-off.
    if (code.contains(u"CAPTCHA"))
        return { .kind = K::platform, .message = captchaMessage };
    // These families are matched by pattern, so a new code of the same family needs no row of its
    // own: SUBREDDIT_NOEXIST ends here as validation through its prefix.
    if (code.startsWith(u"SUBMIT_VALIDATION") || code.startsWith(u"SUBREDDIT_") || code.startsWith(u"BAD_")
        || code.contains(u"FLAIR"))
        return { .kind = K::validation };
    // An unknown code becomes a platform error. Its message stays empty, so the user sees Reddit's
    // words in the general sentence.
    return { .kind = K::platform };
}

// One error in a common form, whichever shape Reddit sent it in. The field stays unset when the
// error names no particular input.
struct ApiEntry {
    QString code {};
    QString message {};
    std::optional<QString> field {};
};

// Reads both shapes of an entry. A list goes by position: ["NO_URL", "a url is required", "url"]
// gives code, message and field, and ["NO_URL"] alone uses the code as the message too. An object
// goes by member name, and one with neither "code" nor "error" gets the code ERROR.
ApiEntry readEntry(const Json& entry)
{
    if (entry.is_array() && !entry.empty()) {
        ApiEntry out { .code = written(entry[0]) };
        out.message = entry.size() >= 2 ? written(entry[1]) : out.code;
        // The size is tested first because entry[2] on a shorter list is undefined. A null in
        // third place means no field, not a field called "null".
        if (entry.size() >= 3 && !entry[2].is_null())
            out.field = written(entry[2]);
        return out;
    }
    ApiEntry out;
    out.code = firstOf({ str(entry, "code"), str(entry, "error") }).value_or(QStringLiteral("ERROR"));
    out.message = firstOf({ str(entry, "message"), str(entry, "explanation") }).value_or(out.code);
    out.field = str(entry, "field");
    return out;
}

// mapApiErrors leaves the status unset because it also words errors found inside 2xx answers.
// Callers that hold a refused HTTP answer add the status here.
PublishError withStatus(PublishError error, int status)
{
    error.statusCode = status;
    return error;
}

/// A snippet of the body for the error's raw detail.
QString snippet(const PelmoraResponse& response)
{
    return JsonApi::rawText(response.body());
}

// False for a missing member, for a value that is no list and for an empty list, so a true result
// allows (*value)[0]. An empty "errors" list therefore counts as success.
bool nonEmptyList(const Json* value)
{
    return value && value->is_array() && !value->empty();
}

} // namespace

RedditEndpoints RedditEndpoints::at(const RedditHosts& hosts)
{
    // Sign-in and token addresses go on the web host, and the calls that carry the bearer token go
    // on the API host. A new endpoint has to be put on the host that serves it.
    return {
        .authorize = endpointAt(hosts.web, QStringLiteral("/api/v1/authorize")),
        .authorizeCompact = endpointAt(hosts.web, QStringLiteral("/api/v1/authorize.compact")),
        .token = endpointAt(hosts.web, QStringLiteral("/api/v1/access_token")),
        .revoke = endpointAt(hosts.web, QStringLiteral("/api/v1/revoke_token")),
        .me = endpointAt(hosts.api, QStringLiteral("/api/v1/me")),
        .submit = endpointAt(hosts.api, QStringLiteral("/api/submit")),
        .submitGallery = endpointAt(hosts.api, QStringLiteral("/api/submit_gallery_post.json")),
        .mediaAsset = endpointAt(hosts.api, QStringLiteral("/api/media/asset.json")),
        .comment = endpointAt(hosts.api, QStringLiteral("/api/comment")),
    };
}

// Changes a copy and leaves this submission alone. Without an address the copy keeps the url it
// already had, so learning only the id does not erase a known link.
RedditSubmission RedditSubmission::withPost(const QString& id, const std::optional<QString>& address) const
{
    RedditSubmission copy = *this;
    copy.postId = id;
    if (address)
        copy.url = address;
    return copy;
}

// The base class gets ApiAuth::none because the token travels in m_headers, which each call puts
// into its own options. The order of the two headers matters: uploadMedia takes the last one as
// the User-Agent, so a header added after it would go to the storage in its place.
RedditApi::RedditApi(AdapterContext& context, const RedditHosts& hosts, QString accessToken, QString userAgent)
    : JsonApi(context, hosts.api, std::nullopt,
        { .auth = ApiAuth::none, .network = QStringLiteral("Reddit"), .ownDomains = { QStringLiteral("reddit.com") } })
    , m_endpoints(RedditEndpoints::at(hosts))
    , m_headers { { QStringLiteral("Authorization"), QStringLiteral("bearer ") + accessToken },
        { QStringLiteral("User-Agent"), userAgent } }
{ }

QCoro::Task<RedditUser> RedditApi::me()
{
    auto http = this->http();
    SendOptions options;
    options.headers = m_headers;
    const PelmoraResponse response = co_await http->get(m_endpoints.me, options);
    const Json body = response.jsonMap();
    const auto id = str(body, "id");
    const auto name = str(body, "name");
    // Both are required, so an answer with only one of them is a failure and not a half-filled
    // user. The icon below may be missing.
    if (!id || !name)
        throw AdapterException(
            PublishError::of(K::platform, QStringLiteral("Reddit did not return the signed-in user")));
    RedditUser user { .id = *id, .name = *name };
    // An empty icon_img counts as absent, so snoovatar_img gets its turn. The address can arrive
    // HTML-escaped: "?w=1&amp;s=2" becomes "?w=1&s=2", without which the second parameter would
    // have the wrong name.
    if (auto icon = firstOf({ str(body, "icon_img"), str(body, "snoovatar_img") }))
        user.iconUrl = icon->replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    co_return user;
}

// Sends the form just as the caller built it, whereas comment adds api_type=json itself. The
// answer needs a "json" object, since submission reads everything from there.
QCoro::Task<RedditSubmission> RedditApi::submit(TextPairs fields)
{
    auto http = this->http();
    SendOptions options;
    options.headers = m_headers;
    const PelmoraResponse response = co_await http->postForm(m_endpoints.submit, std::move(fields), options);
    co_return submission(response);
}

// Differs from submit only in the endpoint and in sending JSON instead of a form. Both end in
// submission, so a gallery follows the same rules on errors and missing ids.
QCoro::Task<RedditSubmission> RedditApi::submitGallery(Json body)
{
    auto http = this->http();
    SendOptions options;
    options.headers = m_headers;
    const PelmoraResponse response = co_await http->postJson(m_endpoints.submitGallery, body, options);
    co_return submission(response);
}

QCoro::Task<std::optional<QString>> RedditApi::comment(QString thingFullname, QString text)
{
    auto http = this->http();
    SendOptions options;
    options.headers = m_headers;
    TextPairs form { { QStringLiteral("api_type"), QStringLiteral("json") },
        { QStringLiteral("thing_id"), thingFullname }, { QStringLiteral("text"), text } };
    const PelmoraResponse response = co_await http->postForm(m_endpoints.comment, std::move(form), options);
    const Json json = answer::object(response.jsonMap(), "json");
    // A refusal can arrive with a success status, so the errors are read before the data.
    // Otherwise a refused comment would look like an accepted one that has no id.
    throwOnErrors(json, response);
    const Json data = answer::object(json, "data");
    const Json& things = answer::field(data, "things");
    // An empty result means that Reddit named no comment, not that it refused one, because a
    // listed refusal has already thrown above.
    if (!things.is_array() || things.empty())
        co_return std::nullopt;
    co_return str(answer::object(things[0], "data"), "id");
}

namespace {

// What Reddit grants for one upload: where to send the file, the form fields to send with it, and
// the asset's id. The fields keep the order in which their names first appeared and hold each name
// once.
struct Lease {
    QString action;
    QString assetId;
    TextPairs fields;
    std::optional<QUrl> websocketUrl;
};

/// The upload slot of a media asset answer; fails when it names no action, asset or key.
Lease leaseOf(const PelmoraResponse& response)
{
    const Json body = response.jsonMap();
    const Json args = answer::object(body, "args");
    const Json asset = answer::object(body, "asset");
    Lease lease;
    const Json& fields = answer::field(args, "fields");
    if (fields.is_array()) {
        for (const Json& element : fields) {
            const Json* name = answer::member(element, "name");
            // An entry without a text name is skipped and does not fail the lease. Whether the
            // slot is usable is decided below, by the fields that are left.
            if (!name || !name->is_string())
                continue;
            const QString key = toQString(name->get<std::string>());
            const Json& value = answer::field(element, "value");
            // A null value is sent as empty text, since written would make the word "null" of it.
            const QString text = value.is_null() ? QString() : written(value);
            // A repeated name overwrites the earlier value in place: a=1, b=2, a=3 becomes a=3,
            // b=2. The form so keeps its order and sends one value per name.
            auto same
                = std::find_if(lease.fields.begin(), lease.fields.end(), [&](const auto& f) { return f.first == key; });
            if (same != lease.fields.end())
                same->second = text;
            else
                lease.fields.append({ key, text });
        }
    }
    // Looked up only to prove that it exists, because uploadMedia builds the address of the stored
    // file from this field.
    const auto key
        = std::find_if(lease.fields.begin(), lease.fields.end(), [](const auto& f) { return f.first == u"key"; });
    const auto action = str(args, "action");
    const auto assetId = str(asset, "asset_id");
    if (!action || !assetId || key == lease.fields.end())
        throw AdapterException(PublishError::of(
            K::platform, QStringLiteral("Reddit did not hand out a media upload slot"), false, snippet(response)));
    // The action may come without a scheme, so "//host/path" gets "https:" in front. It has to
    // happen here because uploadMedia both posts to this text and uses it as the first part of the
    // media address.
    lease.action = action->startsWith(u"//") ? QStringLiteral("https:") + *action : *action;
    lease.assetId = *assetId;
    if (const auto socket = str(asset, "websocket_url")) {
        const QUrl url(*socket, QUrl::TolerantMode);
        // The socket is optional. An address that does not parse or names no host is dropped, and
        // the upload goes on without it.
        if (url.isValid() && !url.host().isEmpty())
            lease.websocketUrl = url;
    }
    return lease;
}

// Returns empty text for a name that is not there, which a caller can't tell from an empty value.
// For "key" leaseOf has already proved that the field exists.
QString fieldValue(const TextPairs& fields, QStringView name)
{
    for (const auto& [k, v] : fields)
        if (k == name)
            return v;
    return {};
}

} // namespace

// Asks for a slot with the file's name and type, then posts the file there with the slot's fields.
// The storage's answer is not read on success. The address is put together from the lease: an
// action ending in /media and the key r1/pic.png give one ending in /media/r1/pic.png.
QCoro::Task<RedditUploadedMedia> RedditApi::uploadMedia(RedditMediaFile file)
{
    auto http = this->http();
    SendOptions leaseOptions;
    leaseOptions.headers = m_headers;
    TextPairs leaseForm { { QStringLiteral("filepath"), file.fileName },
        { QStringLiteral("mimetype"), file.mimeType } };
    const PelmoraResponse leased = co_await http->postForm(m_endpoints.mediaAsset, std::move(leaseForm), leaseOptions);
    // A refused lease can come inside a 2xx answer. Checking here passes on Reddit's own reason,
    // where leaseOf could only say that no slot was handed out.
    throwOnErrors(answer::object(leased.jsonMap(), "json"), leased);
    const Lease lease = leaseOf(leased);

    HttpFilePart part {
        .field = QStringLiteral("file"), .bytes = {}, .filename = file.fileName, .contentType = file.mimeType
    };
    // A file on disk is handed over as a stream, so its contents are not loaded here. Bytes in
    // memory are moved, which is possible because this coroutine owns its copy of the file.
    if (file.path)
        part.stream = HttpBodyStream::openFile(*file.path);
    else
        part.bytes = std::move(file.bytes);
    SendOptions storeOptions;
    // The slot's fields authorise the upload: the account's token never goes to the storage.
    storeOptions.headers = TextPairs { m_headers.last() };
    // With throwing off, a refusal comes back as an ordinary answer and storageError can read its
    // XML. Thrown as an HttpFailure it would go to mapHttpError, which looks for Reddit's JSON.
    storeOptions.throwOnError = false;
    const QUrl action(lease.action, QUrl::StrictMode);
    const QList<HttpFilePart> files { std::move(part) };
    const PelmoraResponse stored = co_await http->multipart(action, lease.fields, files, storeOptions);
    if (!succeeded(stored))
        throw AdapterException(storageError(stored));
    co_return RedditUploadedMedia { .assetId = lease.assetId,
        .url = lease.action + u'/' + fieldValue(lease.fields, u"key"),
        .websocketUrl = lease.websocketUrl };
}

// Static, so a token can be revoked without a client that holds an access token. The endpoint,
// form and headers are taken by value because they must outlive the suspension, while the context
// is a reference and has to live until the task ends. The answer's body is not read.
QCoro::Task<void> RedditApi::revoke(AdapterContext& context, QUrl endpoint, TextPairs form, TextPairs headers)
{
    auto http = context.http();
    SendOptions options;
    options.headers = std::move(headers);
    co_await http->postForm(endpoint, std::move(form), options);
}

PublishError RedditApi::storageError(const PelmoraResponse& response)
{
    const QString body = response.body();
    const int s = response.statusCode;
    // Each pattern stops at the next "<" and so takes the plain text of the first such element.
    // Without a code the status stands in, as in "HTTP 403".
    static const QRegularExpression codePattern(QStringLiteral("<Code>([^<]*)</Code>"));
    static const QRegularExpression messagePattern(QStringLiteral("<Message>([^<]*)</Message>"));
    static const QRegularExpression maxPattern(QStringLiteral("<MaxSizeAllowed>(\\d+)</MaxSizeAllowed>"));
    const auto codeMatch = codePattern.match(body);
    const QString code = codeMatch.hasMatch() ? codeMatch.captured(1) : QStringLiteral("HTTP %1").arg(s);
    const auto messageMatch = messagePattern.match(body);
    const QString message = messageMatch.hasMatch() ? messageMatch.captured(1) : QString();
    PublishError error;
    if (code == u"EntityTooLarge") {
        QString text = QStringLiteral("The file is too large for Reddit");
        const auto max = maxPattern.match(body);
        bool ok = false;
        const double bytes = max.hasMatch() ? max.captured(1).toDouble(&ok) : 0;
        // The limit is mentioned only when the storage gave a number that could be read. It is
        // shown in units of 1,048,576 bytes: 20971520 becomes "limit 20 MB".
        if (ok)
            text += QStringLiteral(" (limit %1 MB)").arg(QString::number(bytes / 1048576.0, 'f', 0));
        error = PublishError::of(K::validation, text);
    } else if (s < 500) {
        // The message may be empty, and trimmed() then removes the space left after the code.
        error = PublishError::of(K::platform,
            QString(QStringLiteral("Reddit's media storage refused the upload: ") + code + u' ' + message).trimmed());
    } else {
        error = PublishError::of(
            K::network, QStringLiteral("Reddit's media storage is having trouble (") + code + u')', true);
    }
    error.raw = snippet(response);
    return withStatus(error, s);
}

// Returns quietly when the list is missing or empty, so callers can go on to the data. It expects
// the "json" object and not the whole body, because both "errors" and "ratelimit" are looked up
// directly in it.
void RedditApi::throwOnErrors(const Json& json, const PelmoraResponse& response)
{
    const Json* errors = answer::member(json, "errors");
    if (!nonEmptyList(errors))
        return;
    throw AdapterException(mapApiErrors(*errors, snippet(response), answer::field(json, "ratelimit")));
}

RedditSubmission RedditApi::submission(const PelmoraResponse& response)
{
    const Json json = answer::object(response.jsonMap(), "json");
    throwOnErrors(json, response);
    const Json data = answer::object(json, "data");
    RedditSubmission out;
    out.postId = str(data, "id");
    // Falls back to the full name when the id is missing: "t3_abc12" gives "abc12". A name with
    // another prefix belongs to something other than a post and is ignored.
    if (!out.postId) {
        const auto name = str(data, "name");
        if (name && name->startsWith(u"t3_"))
            out.postId = name->mid(3);
    }
    if (const auto socket = str(data, "websocket_url")) {
        const QUrl url(*socket, QUrl::TolerantMode);
        // A scheme is required as well as a host, so an address such as "//host/path" is dropped.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            out.websocketUrl = url;
    }
    out.url = str(data, "url");
    out.userSubmittedPage = str(data, "user_submitted_page");
    // An id, a socket or an address is each enough for the caller to follow the post. The page of
    // submitted posts is not, since it names no single post, but it tells the user where to look.
    // It comes from the answer, so it is cut to 200 characters and redacted before it enters the
    // message.
    if (!out.postId && !out.websocketUrl && !out.url) {
        // Reddit took the post and named none: it is most likely live, so a retry would post it twice.
        const QString place = out.userSubmittedPage
            ? QStringLiteral("your submitted posts on Reddit (%1)").arg(redactSecrets(out.userSubmittedPage->left(200)))
            : QStringLiteral("your submitted posts on Reddit");
        PublishError error = PublishError::of(K::platform,
            QStringLiteral("Reddit accepted the request but returned no post. ")
                + PublishError::unconfirmedMessage(place),
            false, snippet(response));
        error.outcomeUnknown = true;
        throw AdapterException(error);
    }
    return out;
}

// Words the first error and only counts the others: three errors add "(and 2 more)". A value that
// is no list, or an empty one, still gives an error, with the code ERROR.
PublishError RedditApi::mapApiErrors(
    const Json& errors, const std::optional<QString>& raw, const Json& ratelimitSeconds)
{
    const qsizetype count = errors.is_array() ? static_cast<qsizetype>(errors.size()) : 0;
    const ApiEntry entry = count > 0 ? readEntry(errors[0]) : ApiEntry { .code = QStringLiteral("ERROR") };
    // The code stands in for an empty message, so the sentence does not break off after its colon.
    const QString message = entry.message.isEmpty() ? entry.code : entry.message;
    QString text = QStringLiteral("Reddit refused the post: ") + message;
    if (entry.field)
        text += QStringLiteral(" [") + *entry.field + u']';
    if (count >= 2)
        text += QStringLiteral(" (and %1 more)").arg(count - 1);

    const ErrorRow row = classify(entry.code);
    // A row's own sentence takes the place of the general text and receives only Reddit's message,
    // so it shows neither the field nor the count of further errors.
    PublishError error = PublishError::of(
        row.kind, row.message.isEmpty() ? text : fillIn(row.message, { { u"message", message } }), row.retryable, raw);
    // The wait may stay empty even here, when neither the "ratelimit" value nor the message names
    // a time.
    if (row.waits)
        error.retryAfter = ratelimitWait(ratelimitSeconds, message);
    return error;
}

// A number wins over the message: 12.3 gives 13000 ms. Without one, "try again in 9 minutes" is
// read as 9 and "minute" and gives 540000 ms.
std::optional<std::chrono::milliseconds> RedditApi::ratelimitWait(const Json& ratelimit, const QString& message)
{
    if (ratelimit.is_number())
        return wholeSecondsUp(ratelimit.get<double>());
    static const QRegularExpression pattern(
        QStringLiteral("(\\d+)\\s*(millisecond|second|minute|hour)s?"), QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = match.captured(1).toLongLong(&ok);
    // toLongLong reports a number too long for 64 bits through ok. The cap keeps the conversions
    // below in range: a billion hours is 3.6e15 ms, while 64 bits hold about 9.2e18.
    if (!ok || n > 1'000'000'000)
        return std::nullopt;
    const QString unit = match.captured(2).toLower();
    if (unit == u"millisecond")
        return std::chrono::milliseconds(n);
    if (unit == u"second")
        return std::chrono::seconds(n);
    if (unit == u"minute")
        return std::chrono::minutes(n);
    // The pattern admits four units, so only the hour is left here.
    return std::chrono::hours(n);
}

std::optional<std::chrono::milliseconds> RedditApi::rateLimitReset(const PelmoraResponse& response, const DateTime& now)
{
    const auto header = response.headers.find(QStringLiteral("x-ratelimit-reset"));
    if (header != response.headers.end()) {
        bool ok = false;
        const double seconds = header->trimmed().toDouble(&ok);
        if (ok && std::isfinite(seconds) && seconds >= 0 && seconds < 1e9)
            return wholeSecondsUp(seconds);
    }
    return response.retryAfter(now);
}

PublishError RedditApi::mapHttpError(const HttpFailure& failure, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const int s = response.statusCode;
    const Json body = response.jsonMap();
    const QString raw = snippet(response);
    // Reddit's own reason goes before the status for most 4xx answers. 401 and 429 are left out
    // because there the status decides what to do, reconnect or wait, whatever the body says.
    if (s >= 400 && s <= 499 && s != 401 && s != 429) {
        const Json json = answer::object(body, "json");
        const Json* errors = answer::member(json, "errors");
        if (nonEmptyList(errors))
            return withStatus(mapApiErrors(*errors, raw, answer::field(json, "ratelimit")), s);
        if (const auto reason = str(body, "reason")) {
            const Json* fields = answer::member(body, "fields");
            const auto field = nonEmptyList(fields) ? answer::id((*fields)[0]) : std::nullopt;
            const auto explanation = firstOf({ str(body, "explanation"), str(body, "message") });
            // Rebuilds the object form as a [code, message, field] entry, so mapApiErrors words
            // both forms. A 403 with only the reason "private" becomes ["private", "private",
            // null] and ends as the platform error "Reddit refused the post: private", not as the
            // sign-in error below.
            Json entry = Json::array({ toStd(*reason), toStd(explanation.value_or(*reason)) });
            entry.push_back(field ? Json(toStd(*field)) : Json());
            return withStatus(mapApiErrors(Json::array({ entry }), raw), s);
        }
    }
    // A body with none of these members, such as an HTML page, leaves the status as the detail:
    // "HTTP 404".
    const QString detail = firstOf({ str(body, "explanation"), str(body, "message"), str(body, "error") })
                               .value_or(QStringLiteral("HTTP %1").arg(s));
    const QString status = QString::number(s);
    PublishError error;
    if (s == 401) {
        error = PublishError::of(K::auth,
            QStringLiteral("Reddit rejected the sign-in (token expired or revoked); reconnect the account. (") + detail
                + u')');
    } else if (s == 403) {
        error = PublishError::of(K::auth,
            QStringLiteral("Reddit refused access (HTTP 403: ") + detail
                + QStringLiteral("). The sign-in may lack a permission, the account may be suspended, or your Reddit "
                                 "app is not approved for API access. Reconnect the account; if that fails, use "
                                 "hand-off."));
        // 401 and 403 are both auth errors. This flag sets apart the one that a new sign-in may
        // not cure.
        error.notAllowed = true;
    } else if (s == 429) {
        error = PublishError::of(K::quota,
            QStringLiteral("Reddit rate limit reached (100 requests per minute per app). (") + detail + u')', true);
        // Only a 429 looks at x-ratelimit-reset; a server error below takes its wait from
        // Retry-After alone.
        error.retryAfter = rateLimitReset(response, now);
    } else if (s == 400 || s == 404 || s == 413 || s == 415 || s == 422) {
        error = PublishError::of(K::validation,
            QStringLiteral("Reddit rejected the request (HTTP ") + status + QStringLiteral("): ") + detail);
    } else if (s < 500) {
        // Other statuses below 500, such as 409, get the shared wording. This branch returns at
        // once, so the raw detail and status set at the end do not apply to it.
        return failure.toPublishError(QStringLiteral("Reddit"), now);
    } else {
        error = PublishError::of(K::network, QStringLiteral("Reddit is having trouble (HTTP ") + status + u')', true);
        error.retryAfter = response.retryAfter(now);
    }
    error.raw = raw;
    return withStatus(error, s);
}

const NetworkErrors& redditErrors()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    // The scene is ignored, which gives a refusal the same words whichever call met it.
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene&,
                                          const DateTime& now) { return RedditApi::mapHttpError(failure, now); },
        ReachWording { .timedOut = QStringLiteral("Could not reach Reddit: {reason}"),
            .transport = QStringLiteral("Could not reach Reddit: {reason}") });
    return errors;
}

} // namespace pelmora
