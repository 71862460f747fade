/*
 * Builds the HTTP requests a homeserver gets and turns its refusals into PublishError values. Each
 * MatrixApi call makes its address with uri() and sends with throwOnError off, or edits the base
 * address itself for the .well-known file. Most calls then pass the answer to check(), which gives
 * the JSON body or throws MatrixApiError; wellKnownClient() and versions() hand back the raw
 * response for the caller to judge. matrixErrors() later maps a thrown failure through
 * errorTable() to the kind, message and retry hint of the post's error.
 */
#include "adapters/matrix/matrix_api.h"

#include "adapters/answer_reader.h"
#include "adapters/chat/chat_common.h"
#include "adapters/upload_body.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

// Characters that stay as they are inside one path segment; everything else ("#", "?", "/", "%", spaces
// and the rest) is percent-encoded, so a room alias "#a:b" travels as "%23a:b".
const QByteArray segmentKeeps = QByteArrayLiteral("!$&'()*+,;=:@");

/// What a homeserver's error codes and statuses mean. "{label}" opens each message, "{message}" stands for
/// the server's own words and "{soft}" for the note of a soft logout.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    // Built on the first call and shared afterwards. Only rate limits and server errors are marked
    // retryable; M_FORBIDDEN and 403 also set notAllowed, which tells a missing permission from a
    // dead login although both are of kind auth.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("M_UNKNOWN_TOKEN"), QStringLiteral("M_MISSING_TOKEN") },
            .kind = K::auth,
            .message = QStringLiteral("{label}: the homeserver no longer accepts this login{soft}. Reconnect the "
                                      "account.") },
        { .codes = { QStringLiteral("M_FORBIDDEN") },
            .kind = K::auth,
            .notAllowed = true,
            .message
            = QStringLiteral("{label}: not allowed ({message}). Check that the account may post in this room.") },
        { .codes = { QStringLiteral("M_LIMIT_EXCEEDED") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: rate limited by the homeserver") },
        { .codes = { QStringLiteral("M_TOO_LARGE") },
            .kind = K::validation,
            .message = QStringLiteral("{label}: file too large for this homeserver") },
        { .codes = { QStringLiteral("M_NOT_FOUND") },
            .kind = K::configuration,
            .message = QStringLiteral("{label}: room not found ({message}). Reconnect the account.") },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: rate limited") },
        { .statuses = { 401 }, .kind = K::auth, .message = QStringLiteral("{label}: {message}") },
        { .statuses = { 403 }, .kind = K::auth, .notAllowed = true, .message = QStringLiteral("{label}: {message}") },
        { .statuses = { 413 }, .kind = K::validation, .message = QStringLiteral("{label}: too large") },
        // Every status from 500 up is looked up as 500.
        { .statuses = serverErrorStatuses(),
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{label}: homeserver error {status}") },
        { .statuses = { 400 }, .kind = K::validation, .message = QStringLiteral("{label}: {message}") },
    };
    return table;
}

} // namespace

// ---- the refusal ----

MatrixApiError::MatrixApiError(PelmoraResponse response, const DateTime& now)
    : HttpFailure(std::move(response))
{
    // The parameter has already been moved into the base class, so the body and the wait are read
    // through this->response().
    const Json body = this->response().jsonMap();
    m_errcode = chatStr(answer::field(body, "errcode"));
    m_error = chatStr(answer::field(body, "error"));
    m_retryAfter = this->response().retryAfter(now);
    // The body's retry_after_ms counts only when the response itself gave no wait. A value of 2500
    // becomes a wait of 2.5 seconds, 0 is kept, and a negative number is ignored.
    if (!m_retryAfter) {
        if (const auto ms = chatInt(answer::field(body, "retry_after_ms")); ms && *ms >= 0)
            m_retryAfter = std::chrono::milliseconds(*ms);
    }
    m_softLogout = answer::flag(body, "soft_logout").value_or(false);
}

// For an answer whose status was fine but whose content can't be used, as in upload(). It
// delegates first and then clears what was read from the body, so the given text is what
// errorMessage() returns and the error table is searched by status alone.
MatrixApiError::MatrixApiError(PelmoraResponse response, QString error, const DateTime& now)
    : MatrixApiError(std::move(response), now)
{
    m_errcode.reset();
    m_error = std::move(error);
    m_retryAfter.reset();
    m_softLogout = false;
}

// Falls back from the server's text to its error code and then to the bare status, such as "HTTP
// 502", so a message is never left without a reason.
QString MatrixApiError::errorMessage() const
{
    if (m_error)
        return *m_error;
    if (m_errcode)
        return *m_errcode;
    return QStringLiteral("HTTP %1").arg(status());
}

QString MatrixApiError::toString() const
{
    // One arg() call with three values fills the places in a single pass, so a "%2" inside the
    // server's text stays as it is.
    return QStringLiteral("MatrixApiError(%1 %2: %3)")
        .arg(QString::number(status()), m_errcode.value_or(QString()), m_error.value_or(QString()));
}

PublishError MatrixApiError::toPublishError(const QString& label) const
{
    const int status = this->status();
    const ErrorRow* row = errorTable().match(m_errcode, status);
    PublishError e;
    if (row) {
        e.kind = row->kind;
        e.retryable = row->retryable;
        if (row->notAllowed)
            e.notAllowed = true;
        QString message = row->message;
        // {soft} and {status} are filled before the server's words go in, so the same marks inside
        // those words are not replaced.
        message.replace(QStringLiteral("{soft}"), m_softLogout ? QStringLiteral(" (session expired)") : QString());
        message.replace(QStringLiteral("{status}"), QString::number(status));
        message.replace(QStringLiteral("{message}"), errorMessage());
        message.replace(QStringLiteral("{label}"), label);
        e.message = message;
        // Only quota errors carry the wait: a 429 passes it on, while a 503 is retryable without
        // one.
        if (row->kind == PublishErrorKind::quota)
            e.retryAfter = m_retryAfter;
    } else {
        e.kind = PublishErrorKind::platform;
        e.message = label + QStringLiteral(": ") + errorMessage();
    }
    e.statusCode = status;
    e.raw = JsonApi::rawText(body());
    return e;
}

std::optional<MatrixApiError> matrixApiErrorOf(const std::exception_ptr& error)
{
    return failureOf<MatrixApiError>(error);
}

// Puts "client" and "v3" in front, so {"join", "#a:b"} ends up under /_matrix/client/v3/join/ once
// uri() has added its prefix. Pass segments unencoded, because uri() encodes each one.
QStringList matrixClient(const QStringList& segments)
{
    return QStringList { QStringLiteral("client"), QStringLiteral("v3") } + segments;
}

const NetworkErrors& matrixErrors()
{
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene& scene, const DateTime& now) {
            // A MatrixApiError is used as it stands, since rebuilding it from the response would
            // lose a text set by upload(). Any other HTTP failure is parsed from its response
            // here.
            if (const auto* matrix = dynamic_cast<const MatrixApiError*>(&failure))
                return matrix->toPublishError(scene.network);
            return MatrixApiError(failure.response(), now).toPublishError(scene.network);
        },
        {}, true);
    return errors;
}

// ---- the client ----

bool homeserverSchemeIsSafe(const QUrl& url)
{
    const QString host = url.host();
    return url.scheme() == u"https" || (url.scheme() == u"http" && (host == u"localhost" || host == u"127.0.0.1"));
}

// Besides the scheme rule, the address needs a host and must hold no user name or password.
bool storedHomeserverTakesSignIn(const QUrl& base)
{
    return base.isValid() && !base.host().isEmpty() && base.userInfo().isEmpty() && homeserverSchemeIsSafe(base);
}

QUrl storedHomeserver(const ConnectedAccount& account)
{
    // Strict parsing makes a malformed stored address invalid instead of repairing it, so the
    // check below refuses it.
    const QUrl base(account.configString(QStringLiteral("homeserver")), QUrl::StrictMode);
    // Throws before any request is made. The message shows at most 80 characters of the host,
    // never the whole stored address.
    if (!storedHomeserverTakesSignIn(base))
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("This Matrix account's stored homeserver (%1) is not https, so PELMORA did not send your "
                           "sign-in there. Reconnect the account.")
                .arg(base.host().isEmpty() ? QStringLiteral("no host") : base.host().left(80))));
    return base;
}

MatrixApi::MatrixApi(AdapterContext& context, QUrl base, std::optional<QString> accessToken)
    : JsonApi(context, std::move(base), std::move(accessToken), { .auth = ApiAuth::bearer })
{ }

QUrl MatrixApi::uri(const QStringList& segments, const TextPairs& query) const
{
    QString path;
    // Skipping empty parts drops a trailing or doubled slash, and the encoded form keeps escapes
    // already in the base.
    for (const QString& own : base().path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts))
        path += u'/' + own;
    path += QStringLiteral("/_matrix");
    for (const QString& segment : segments)
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment, segmentKeeps));
    QUrl out = base();
    // The path is already percent-encoded; the default mode of setPath() would encode "%" again
    // and turn "%23" into "%2523".
    out.setPath(path, QUrl::StrictMode);
    out.setFragment(QString());
    if (!query.isEmpty())
        out.setQuery(encodeForm(query), QUrl::StrictMode);
    else
        out.setQuery(QString());
    return out;
}

SendOptions MatrixApi::options(bool auth) const
{
    SendOptions o;
    if (auth)
        o.headers = headers();
    // A refusal must come back as a response, so that check() can read the Matrix error code from
    // its body.
    o.throwOnError = false;
    o.answerLimit = answerLimit;
    return o;
}

Json MatrixApi::check(const PelmoraResponse& response, const DateTime& now)
{
    if (!succeeded(response))
        throw MatrixApiError(response, now);
    return response.jsonMap();
}

QCoro::Task<Json> MatrixApi::get(QStringList segments)
{
    auto http = this->http();
    const PelmoraResponse response = co_await http->get(uri(segments), options(true));
    // The clock is read after the answer has arrived, so a wait is measured from then and not from
    // the sending.
    co_return check(response, m_context.clock()());
}

QCoro::Task<std::optional<Json>> MatrixApi::getOptional(QStringList segments)
{
    auto http = this->http();
    // Only the status 404 means absent. No error code is passed to the match, so a 403, for
    // example, still throws through check().
    static const ErrorTable absent = { { .statuses = { 404 } } };
    const PelmoraResponse response = co_await http->get(uri(segments), options(true));
    if (absent.match(std::nullopt, response.statusCode))
        co_return std::nullopt;
    co_return check(response, m_context.clock()());
}

QCoro::Task<PelmoraResponse> MatrixApi::wellKnownClient(qint64 limit)
{
    SendOptions options;
    options.throwOnError = false;
    // A hostile server's file is cut off early: a real one is a few hundred bytes.
    options.answerLimit = limit;
    QUrl wellKnown = base();
    // Replaces the whole path, so a base ending in /matrix is still asked at the root of its host.
    // No token goes with this request.
    wellKnown.setPath(QStringLiteral("/.well-known/matrix/client"));
    auto http = this->http();
    co_return co_await http->get(wellKnown, options);
}

QCoro::Task<PelmoraResponse> MatrixApi::versions()
{
    SendOptions options;
    options.throwOnError = false;
    options.answerLimit = answerLimit;
    // This address has no "v3", so it is built without matrixClient(), and it is asked without a
    // token.
    const QUrl address = uri(QStringList { QStringLiteral("client"), QStringLiteral("versions") });
    auto http = this->http();
    co_return co_await http->get(address, options);
}

// With auth false the request leaves without the token headers. The arguments are taken by value
// because the coroutine still needs them after its caller's temporaries are gone.
QCoro::Task<Json> MatrixApi::post(QStringList segments, Json body, bool auth, TextPairs query)
{
    auto http = this->http();
    const PelmoraResponse response = co_await http->postJson(uri(segments, query), std::move(body), options(auth));
    co_return check(response, m_context.clock()());
}

QCoro::Task<Json> MatrixApi::put(QStringList segments, Json body)
{
    auto http = this->http();
    // A PUT is repeated by the client after a dropped connection or a short refusal; the transaction id in
    // the path makes the homeserver keep one event however often it arrives.
    const PelmoraResponse response
        = co_await http->postJson(uri(segments), std::move(body), options(true), QStringLiteral("PUT"));
    co_return check(response, m_context.clock()());
}

QCoro::Task<QString> MatrixApi::upload(UploadBody body, QString contentType, QString fileName)
{
    auto http = this->http();
    // Uploads live under media/v3, outside the client/v3 prefix. The file name travels in the
    // query, encoded by encodeForm().
    const QUrl target = uri({ QStringLiteral("media"), QStringLiteral("v3"), QStringLiteral("upload") },
        { { QStringLiteral("filename"), fileName } });
    TextPairs headers = this->headers();
    headers.append({ QStringLiteral("Content-Type"), contentType });
    // Starts without headers because the full list, token and content type together, is set just
    // below.
    SendOptions o = options(false);
    o.retrySafe = true;
    o.headers = headers;
    body.sendAsBody(o);
    const PelmoraResponse response = co_await http->send(QStringLiteral("POST"), target, std::move(o));
    const DateTime now = m_context.clock()();
    const Json reply = check(response, now);
    const auto contentUri = chatStr(answer::field(reply, "content_uri"));
    if (!contentUri || !contentUri->startsWith(QStringLiteral("mxc://")))
        throw MatrixApiError(response, QStringLiteral("upload returned no content_uri"), now);
    co_return *contentUri;
}

} // namespace pelmora
