/*
 * Builds Graph addresses, signs and sends requests to them, and turns Facebook's refusals into
 * publish errors. The base client is told to add no authorisation, so each request method puts the
 * credentials in itself: withToken adds them to a query or form, sendStoryVideo uses a header, and
 * the two methods that take a finished address rely on what it already carries. Failed answers go
 * through facebookErrors to mapGraphFailure, which looks the Graph code up in one table and falls
 * back on the HTTP status when no row fits.
 */
#include "adapters/facebook/facebook_api.h"

#include "adapters/answer_reader.h"
#include "adapters/upload_body.h"
#include "util/exceptions.h"

#include <QSet>

#include <utility>

namespace pelmora {

namespace {

// Has a slash at both ends, so whatever follows must not begin with one; graph strips it from its
// path.
QString versioned()
{
    return u'/' + QString::fromLatin1(graphVersion) + u'/';
}

/// What Graph's refusals mean for a Page, by the error's code (every code from 200 to 299 looked up as
/// "200-299"), its subcode (a mark "subcode <n>"), whether Graph calls it transient (the mark "transient")
/// and the status. In a message, "{text}" stands for the step and Facebook's words. Any other refusal keeps
/// the kind the HTTP layer reads from its status, in Facebook's words.
const ErrorTable& graphRefusals()
{
    using K = PublishErrorKind;
    // Two rows share the auth kind: notAllowed sets a missing permission apart from a token that
    // no longer works. A row with waits makes mapGraphFailure look for a waiting time in the
    // response; at present those are the same rows that are retryable, so a new retryable row
    // should set both if Facebook names a wait.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("190"), QStringLiteral("102") },
            .kind = K::auth,
            .message = QStringLiteral("{text}. Reconnect the Facebook account."),
            .marks = { QStringLiteral("subcode 458"), QStringLiteral("subcode 459"), QStringLiteral("subcode 460"),
                QStringLiteral("subcode 463"), QStringLiteral("subcode 464"), QStringLiteral("subcode 467") } },
        { .codes = { QStringLiteral("10"), QStringLiteral("200-299") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{text}. Reconnect and grant all requested Page permissions.") },
        { .codes = { QStringLiteral("4"), QStringLiteral("17"), QStringLiteral("32"), QStringLiteral("341"),
              QStringLiteral("613"), QStringLiteral("80001") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{text}"),
            .marks = { QStringLiteral("subcode 1390008") },
            .waits = true },
        { .codes = { QStringLiteral("368") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{text}. Facebook temporarily blocked posting from this Page."),
            .waits = true },
        { .codes = { QStringLiteral("506") },
            .kind = K::validation,
            .message = QStringLiteral("{text}. Facebook rejects a post identical to a recent one.") },
        { .codes = { QStringLiteral("1609005") },
            .kind = K::validation,
            .message = QStringLiteral("{text}. Facebook would not attach this link."),
            .marks = { QStringLiteral("subcode 1609008") } },
        { .codes = { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("6001") },
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{text}"),
            .marks = { QStringLiteral("transient") },
            .waits = true },
        { .codes = { QStringLiteral("100") },
            .statuses = { 400 },
            .kind = K::validation,
            .message = QStringLiteral("{text}") },
    };
    return table;
}

} // namespace

namespace FacebookEndpoints {
QUrl graph(const FacebookHosts& hosts, const QString& path, const TextPairs& query)
{
    // "me" and "/me" give the same address, as one leading slash is dropped.
    QUrl url = endpointAt(hosts.api, versioned() + (path.startsWith(u'/') ? path.mid(1) : path));
    // encodeForm has already escaped the pairs, so Qt is told to take the query strictly instead
    // of mending it. Without pairs the address gets no question mark at all.
    if (!query.isEmpty())
        url.setQuery(encodeForm(query), QUrl::StrictMode);
    return url;
}
QUrl token(const FacebookHosts& hosts)
{
    return graph(hosts, QStringLiteral("oauth/access_token"));
}
QUrl codeExchange(const FacebookHosts& hosts)
{
    // The override applies to exchanging a sign-in code and nothing else; token keeps pointing at
    // the API host.
    return hosts.tokenEndpoint ? *hosts.tokenEndpoint : token(hosts);
}
QUrl authorize(const FacebookHosts& hosts)
{
    // A configured page is used whole: neither the web host nor the Graph version is added to it.
    if (hosts.authorizePage)
        return *hosts.authorizePage;
    return endpointAt(hosts.web, versioned() + QStringLiteral("dialog/oauth"));
}
QUrl loginSuccess(const FacebookHosts& hosts)
{
    // Unlike the dialog, this path carries no Graph version.
    return endpointAt(hosts.web, QStringLiteral("/connect/login_success.html"));
}
QString web(const FacebookHosts& hosts, const QString& path)
{
    return endpointAt(hosts.web, path).toString();
}
} // namespace FacebookEndpoints

TextPairs withToken(TextPairs parameters, const QString& accessToken, const std::optional<QString>& appSecret)
{
    // Appends without looking for an access_token already in the list, so callers pass their own
    // parameters only.
    parameters.append({ QStringLiteral("access_token"), accessToken });
    // The proof is worked out from this very token and secret. Both must belong to the same app,
    // and a different token needs a new proof. Without a secret the request goes out with the
    // token alone.
    if (appSecret && !appSecret->isEmpty())
        parameters.append({ QStringLiteral("appsecret_proof"), appSecretProof(accessToken, *appSecret) });
    return parameters;
}

QString requireGraphString(const Json& answer, const char* key, const QString& what)
{
    // A missing value throws, so callers can use the result without checking it. The error is not
    // retryable and keeps the raw answer for diagnosis.
    if (auto value = answer::graphText(answer, key))
        return *value;
    throw AdapterException(PublishError::of(PublishErrorKind::platform,
        QStringLiteral("Facebook did not return ") + what, false, JsonApi::rawText(toQString(answer.dump()))));
}

std::optional<GraphError> facebookGraphError(const HttpFailure& failure)
{
    // An empty result means the body held no Graph error, and mapGraphFailure then keeps the
    // reading by status.
    return GraphError::parse(failure.response().jsonMap(), QStringLiteral("Unknown Facebook error"));
}

std::optional<std::chrono::milliseconds> graphRetryAfter(const PelmoraResponse& response, const DateTime& now)
{
    // The response's own retry time wins; the business use case figures are read only when it
    // gives none.
    if (auto wait = response.retryAfter(now))
        return wait;
    return businessUseCaseWait(response);
}

PublishError mapGraphFailure(const HttpFailure& failure, const std::optional<QString>& context, const DateTime& now)
{
    // Worked out first because it serves three times: as the whole answer when there is no Graph
    // error, as the source of kind and retryability when no row matches, and as the raw text in
    // either case.
    const PublishError base = failure.toPublishError(context, now);
    const auto error = facebookGraphError(failure);
    if (!error)
        return base;
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    // With the context "Photo upload" the text starts "Photo upload: Facebook: "; without one it
    // starts at "Facebook: ".
    const QString text
        = (context ? *context + QStringLiteral(": ") : QString()) + QStringLiteral("Facebook: ") + error->display();
    const ErrorRow* row = graphRefusals().match(graphCodeKey(error->code), status, QString(), graphMarks(*error));
    // Code 506, for example, gives a validation error that is not retryable, with the sentence
    // about identical posts after Facebook's words. The row overrides whatever the status alone
    // would have meant.
    PublishError e = PublishError::of(row ? row->kind : base.kind,
        row ? fillIn(row->message, { { u"text", text } }) : text, row ? row->retryable : base.retryable, base.raw);
    e.statusCode = status;
    if (!row) {
        // These two are not among the arguments of PublishError::of, so they have to be copied or
        // the fallback would lose them.
        e.retryAfter = base.retryAfter;
        e.notAllowed = base.notAllowed;
    } else if (row->notAllowed) {
        e.notAllowed = true;
    }
    // A matched row without waits leaves the retry time unset, even if the response names one.
    if (row && row->waits)
        e.retryAfter = graphRetryAfter(response, now);
    return e;
}

// One static table serves all callers, so the reference stays valid. HTTP failures are mapped
// without a context, and so without a step in front of the message; timeouts and failed
// connections have no Graph answer to read and use the fixed texts.
const NetworkErrors& facebookErrors()
{
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene&,
                                          const DateTime& now) { return mapGraphFailure(failure, std::nullopt, now); },
        { .timedOut = QStringLiteral("Facebook did not answer in time"),
            .transport = QStringLiteral("Could not reach Facebook: {reason}"),
            .marksUploads = true });
    return errors;
}

// ---- requests ----

FacebookGraph::FacebookGraph(
    AdapterContext& context, FacebookHosts hosts, QString token, std::optional<QString> appSecret)
    : JsonApi(context, hosts.api, std::move(token),
        { .auth = ApiAuth::none,
            .network = QStringLiteral("Facebook"),
            .ownDomains = { QStringLiteral("facebook.com") } })
    , m_hosts(std::move(hosts))
    , m_appSecret(std::move(appSecret))
{ }

// Reading changes nothing at Facebook, so the request is marked safe to repeat. With throwOnError
// false the caller has to look at the status itself.
QCoro::Task<PelmoraResponse> FacebookGraph::get(QString path, TextPairs query, bool throwOnError)
{
    SendOptions options;
    options.throwOnError = throwOnError;
    options.retrySafe = true;
    const QUrl url = FacebookEndpoints::graph(m_hosts, path, withToken(std::move(query), accessToken(), m_appSecret));
    auto client = http();
    co_return co_await client->send(QStringLiteral("GET"), url, std::move(options));
}

QCoro::Task<PelmoraResponse> FacebookGraph::getAddress(QUrl address)
{
    SendOptions options;
    // Neither token nor proof is added, since the paging address brings its own query. It is
    // passed on fully encoded so that the escapes in its cursor survive.
    options.retrySafe = true;
    // A paging address carries the token in its query: only Facebook's own hosts get it.
    const QUrl own = ownAddress(address.toString(QUrl::FullyEncoded), QStringLiteral("a next page"));
    auto client = http();
    co_return co_await client->send(QStringLiteral("GET"), own, std::move(options));
}

// Adds no credentials: the address must already hold them. Give it addresses built by
// FacebookEndpoints, as readSignIn does; one taken from an answer belongs in getAddress, which
// checks the host.
QCoro::Task<PelmoraResponse> FacebookGraph::getSigned(QUrl address, bool throwOnError)
{
    SendOptions options;
    options.throwOnError = throwOnError;
    options.retrySafe = true;
    auto client = http();
    co_return co_await client->send(QStringLiteral("GET"), address, std::move(options));
}

QCoro::Task<PelmoraResponse> FacebookGraph::remove(QString path)
{
    SendOptions options;
    // A refusal comes back as a response, not an exception, so callers must check the status to
    // learn whether the object is gone.
    options.throwOnError = false;
    const QUrl url = FacebookEndpoints::graph(m_hosts, path, withToken({}, accessToken(), m_appSecret));
    auto client = http();
    co_return co_await client->send(QStringLiteral("DELETE"), url, std::move(options));
}

QCoro::Task<Json> FacebookGraph::form(QString path, TextPairs fields)
{
    SendOptions options;
    // The token travels in the form body here, not in the address. The request is not marked safe
    // to repeat, as the reads are, because a second POST could create a second post.
    options.form = withToken(std::move(fields), accessToken(), m_appSecret);
    auto client = http();
    const PelmoraResponse response
        = co_await client->send(QStringLiteral("POST"), FacebookEndpoints::graph(m_hosts, path), std::move(options));
    co_return response.jsonMap();
}

QCoro::Task<Json> FacebookGraph::upload(QString path, TextPairs fields, MediaAttachment medium, UploadBody body,
    std::optional<std::chrono::milliseconds> timeout)
{
    // A medium without a name gets one made from its type: image/png becomes "upload.png".
    const QString filename = medium.fileName && !medium.fileName->isEmpty()
        ? *medium.fileName
        : QStringLiteral("upload") + extensionOf(medium.mimeType);
    const HttpFilePart file = body.part(QStringLiteral("source"), filename, medium.mimeType);
    SendOptions options;
    // Text fields and credentials go as form parts beside the file, which Graph expects under the
    // name "source". The body is a by-value parameter, so it lives in the coroutine until the send
    // is over.
    options.fields = withToken(std::move(fields), accessToken(), m_appSecret);
    options.files = QList<HttpFilePart> { file };
    options.timeout = timeout;
    auto client = http();
    const PelmoraResponse response
        = co_await client->send(QStringLiteral("POST"), FacebookEndpoints::graph(m_hosts, path), std::move(options));
    co_return response.jsonMap();
}

QCoro::Task<Json> FacebookGraph::sendStoryVideo(QUrl upload, UploadBody body)
{
    SendOptions options;
    body.sendAsBody(options);
    // The whole file goes in one request: offset 0 starts at the first byte and file_size is the
    // full length, so 5'000'000 bytes are sent as 0 and 5000000. This upload takes the token in a
    // header, and the address stays as Facebook gave it.
    options.headers = TextPairs { { QStringLiteral("Authorization"), QStringLiteral("OAuth ") + accessToken() },
        { QStringLiteral("offset"), QStringLiteral("0") },
        { QStringLiteral("file_size"), QString::number(body.size()) } };
    options.timeout = videoTimeout;
    auto client = http();
    const PelmoraResponse response = co_await client->send(QStringLiteral("POST"), upload, std::move(options));
    co_return response.jsonMap();
}

QString FacebookGraph::extensionOf(const QString& mimeType)
{
    static const QList<std::pair<QString, QString>> known = {
        { QStringLiteral("image/jpeg"), QStringLiteral(".jpg") },
        { QStringLiteral("image/png"), QStringLiteral(".png") },
        { QStringLiteral("image/gif"), QStringLiteral(".gif") },
        { QStringLiteral("image/bmp"), QStringLiteral(".bmp") },
        { QStringLiteral("image/tiff"), QStringLiteral(".tiff") },
        { QStringLiteral("video/quicktime"), QStringLiteral(".mov") },
    };
    // Types are compared exactly, so the match is case-sensitive. QuickTime has to be found here,
    // or the fallback below would name it .mp4.
    for (const auto& [type, extension] : known)
        if (mimeType == type)
            return extension;
    // Any other video type is named .mp4; any other type gets no extension, so image/webp ends up
    // as plain "upload".
    return mimeType.startsWith(u"video/") ? QStringLiteral(".mp4") : QString();
}

} // namespace pelmora
