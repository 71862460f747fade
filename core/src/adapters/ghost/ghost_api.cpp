/*
 * Talks to one Ghost site's Admin API: it parses the integration key, signs short-lived tokens
 * with it, sends the requests and words Ghost's refusals. The request methods build their address
 * with `endpoint` and their headers with `sendOptions`, which hands over a signer instead of a
 * finished token. A refusal leaves through `guardGhost`, whose `ghostErrors` calls
 * `mapGhostFailure`, where the error's type and status pick a row of `errorTable`. That table and
 * the error wrapper are built once and shared by all calls.
 */
#include "adapters/ghost/ghost_api.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/connect_spec.h"
#include "adapters/upload_body.h"
#include "util/crypto.h"

#include <QRegularExpression>
#include <QStringList>

namespace pelmora {

// ---- the key and its tokens ----

namespace {

/// How long a token is valid: Ghost refuses one older than five minutes.
constexpr std::int64_t tokenSeconds = 300;

bool isHex(const QString& text)
{
    // The \z anchor means the very end, where `$` would also accept a final line break, and `+`
    // turns an empty text away.
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-fA-F]+\\z"));
    return hex.match(text).hasMatch();
}

} // namespace

GhostAdminKey GhostAdminKey::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.indexOf(u':');
    // A colon at 0 means no id, one at the end no secret, and -1 no colon at all: "ab:" has size 3
    // and its colon at 2, so it is refused.
    if (colon <= 0 || colon == trimmed.size() - 1)
        throw GhostKeyFormatError(QStringLiteral("expected id:secret"));
    GhostAdminKey key { trimmed.left(colon), trimmed.mid(colon + 1).toLower() };
    // `fromHex` in `token` skips bad characters instead of failing, so a malformed secret must be
    // stopped here or it would sign with the wrong bytes. Two digits make one byte, hence the even
    // count.
    if (!isHex(key.id) || !isHex(key.secret) || key.secret.size() % 2 != 0)
        throw GhostKeyFormatError(QStringLiteral("id and secret must be hexadecimal"));
    return key;
}

QString ghostBase64Url(const QByteArray& bytes)
{
    // JSON Web Tokens use this alphabet without padding: the single byte 1 gives "AQ", not "AQ==".
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString GhostAdminKey::token(const DateTime& now) const
{
    const std::int64_t micros = now.microsecondsSinceEpoch();
    // Rounds down to whole seconds before 1970 as well, where plain division would round toward
    // zero: -1 microsecond gives -1, not 0, and 1'500'000 gives 1.
    const std::int64_t iat = micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
    Json header = Json::object();
    header["alg"] = "HS256";
    header["kid"] = toStd(id);
    header["typ"] = "JWT";
    Json claims = Json::object();
    claims["iat"] = iat;
    claims["exp"] = iat + tokenSeconds;
    claims["aud"] = "/admin/";
    const QString input = ghostBase64Url(QByteArray::fromStdString(header.dump())) + u'.'
        + ghostBase64Url(QByteArray::fromStdString(claims.dump()));
    // The secret is hexadecimal text for the key bytes; signing with the digits themselves would
    // give a signature Ghost refuses. The signature covers exactly `input`, so that text must be
    // sent unchanged.
    const QByteArray signature = crypto::hmacSha256(QByteArray::fromHex(secret.toLatin1()), input.toLatin1());
    return input + u'.' + ghostBase64Url(signature);
}

GhostAdminKey parseGhostKeyForConnect(const QString& text)
{
    try {
        return GhostAdminKey::parse(text);
    } catch (const GhostKeyFormatError&) {
        // Only the format error is reworded. The field name must stay equal to the key of the
        // form's field in ghost_family.cpp, or the message would point at no field.
        throw ConnectException(QStringLiteral("That is not a Ghost Admin API key. Copy the \"Admin API key\" (it looks "
                                              "like `64f0\u2026:a1b2\u2026` with a colon in the middle) from Settings "
                                              "> Integrations > your custom integration."),
            QStringLiteral("adminKey"));
    }
}

// ---- error details ----

GhostErrorDetails ghostErrorOf(const PelmoraResponse& response)
{
    const Json map = response.jsonMap();
    const Json* errors = answer::member(map, "errors");
    // Without a usable error object, for example with an empty list, the details stay empty and
    // `mapGhostFailure` has only the status to go by.
    if (!errors || !errors->is_array() || errors->empty() || !errors->front().is_object())
        return {};
    const Json& first = errors->front();
    GhostErrorDetails details;
    details.type = blogStr(answer::member(first, "type"))
                       .value_or(blogStr(answer::member(first, "errorType")).value_or(QString()));
    details.message = blogStr(answer::member(first, "message"));
    details.context = blogStr(answer::member(first, "context"));
    return details;
}

// ---- the client ----

const QString GhostApi::acceptVersion = QStringLiteral("v5.0");

GhostApi::GhostApi(QUrl apiUrl, AdapterContext& context, std::optional<GhostAdminKey> key)
    : JsonApi(context, std::move(apiUrl), std::nullopt,
        { .auth = ApiAuth::none, .acceptsJson = true, .network = QStringLiteral("Ghost") })
    , m_key(std::move(key))
    , m_clock(context.clock())
{ }

QUrl GhostApi::endpoint(const QString& path, const std::optional<QMap<QString, QString>>& query) const
{
    return joinPath(base(), QStringLiteral("/ghost/api/admin/") + path, query);
}

TextPairs GhostApi::fixedHeaders()
{
    return { { QStringLiteral("Accept-Version"), acceptVersion },
        { QStringLiteral("Accept"), QStringLiteral("application/json") } };
}

SendOptions GhostApi::sendOptions(bool retrySafe) const
{
    SendOptions options;
    options.headers = fixedHeaders();
    options.retrySafe = retrySafe;
    // The signer copies the key and the clock, so it does not depend on this object still being
    // there when a late attempt goes out. Without a key no Authorization header is added.
    if (m_key) {
        // Made as each attempt goes out, so that a retry after a long wait is not refused as expired.
        options.signHeaders = [key = *m_key, clock = m_clock]() -> TextPairs {
            return { { QStringLiteral("Authorization"), QStringLiteral("Ghost ") + key.token(clock()) } };
        };
    }
    return options;
}

QCoro::Task<PelmoraResponse> GhostApi::get(QString path, std::optional<QMap<QString, QString>> query)
{
    auto http = this->http();
    const QUrl target = endpoint(path, query);
    SendOptions options = sendOptions(true);
    co_return co_await http->get(target, std::move(options));
}

QCoro::Task<PelmoraResponse> GhostApi::deleteRoute(QString path)
{
    auto http = this->http();
    const QUrl target = endpoint(path);
    // A repeat of a delete that had gone through would find no post any more, so `retrySafe` is
    // false.
    SendOptions options = sendOptions(false);
    co_return co_await http->deleteRequest(target, std::move(options));
}

QCoro::Task<PelmoraResponse> GhostApi::postJson(Json body, QMap<QString, QString> query)
{
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("posts/"), query);
    // Two sends could make two posts, so `retrySafe` is false; after a cut-off create,
    // `findPublished` looks for the post instead.
    SendOptions options = sendOptions(false);
    co_return co_await http->postJson(target, std::move(body), std::move(options));
}

QCoro::Task<PelmoraResponse> GhostApi::uploadImage(QByteArray bytes, QString mimeType, QString fileName)
{
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("images/upload/"));
    const TextPairs fields { { QStringLiteral("purpose"), QStringLiteral("image") },
        { QStringLiteral("ref"), fileName } };
    QList<HttpFilePart> files { HttpFilePart { QStringLiteral("file"), std::move(bytes), fileName, mimeType } };
    // A repeated upload can leave a spare file on the site but makes no second post, so
    // `retrySafe` is true.
    SendOptions options = sendOptions(true);
    co_return co_await http->multipart(target, fields, std::move(files), std::move(options));
}

QCoro::Task<PelmoraResponse> GhostApi::uploadMedia(
    UploadBody body, QString mimeType, QString fileName, std::optional<HttpFilePart> thumbnail)
{
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("media/upload/"));
    const TextPairs fields { { QStringLiteral("ref"), fileName } };
    QList<HttpFilePart> files { body.part(QStringLiteral("file"), fileName, mimeType) };
    // Moves from this call's own copy, so the caller's thumbnail stays whole for a later check.
    if (thumbnail)
        files.append(std::move(*thumbnail));
    SendOptions options = sendOptions(true);
    co_return co_await http->multipart(target, fields, std::move(files), std::move(options));
}

// ---- errors ----

namespace {

/// What Ghost's error types and statuses mean, first match first; the code matched is the error's type.
/// Mark "clock": the error's words speak of the token, which usually means a wrong device clock.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    // {msg} is empty or starts with ": ", and {clock} is empty or starts with a space, so the
    // texts put no space before either. The validation row adds no words of its own, because
    // Ghost's message already names the problem.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("TooManyRequestsError") },
            .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: Ghost is rate limiting requests{msg}"),
            .waits = true },
        { .codes = { QStringLiteral("UnauthorizedError"), QStringLiteral("TokenExpiredError") },
            .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("{label}: Ghost rejected the Admin API key{msg}.{clock} If you deleted or "
                                      "regenerated the integration key, reconnect with the new one.") },
        { .codes = { QStringLiteral("NoPermissionError") },
            .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: this Admin API key is not allowed to do that{msg}") },
        { .codes = { QStringLiteral("NotFoundError") },
            .statuses = { 404 },
            .kind = K::configuration,
            .message = QStringLiteral("{label}: {host} has no Ghost Admin API at {path}{msg}. Reconnect with the API "
                                      "URL shown on the integration page.") },
        { .codes = { QStringLiteral("RequestEntityTooLargeError") },
            .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("{label}: the file is too large for this Ghost site{msg}") },
        { .codes = { QStringLiteral("ValidationError"), QStringLiteral("UnsupportedMediaTypeError") },
            .statuses = { 400, 415, 422 },
            .kind = K::validation,
            .message = QStringLiteral("{label}{msg}") },
    };
    return table;
}

/// The not-found row: a configuration error without the answer's status and text.
bool dropsAnswer(const ErrorRow& row)
{
    // Only one row of the table has this kind; a second configuration row would lose its answer's
    // status and text as well.
    return row.kind == PublishErrorKind::configuration;
}

} // namespace

PublishError mapGhostFailure(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const GhostErrorDetails details = ghostErrorOf(response);
    QStringList parts;
    if (details.message)
        parts << *details.message;
    if (details.context)
        parts << *details.context;
    // Label "Ghost post", message "Bad" and context "Title too long" with status 422 end up as
    // "Ghost post: Bad Title too long".
    const QString detail = parts.join(u' ');
    const QString msg = detail.isEmpty() ? QString() : QStringLiteral(": ") + detail;
    const std::optional<QString> type = details.type.isEmpty() ? std::nullopt : std::optional(details.type);
    const ErrorRow* row = errorTable().match(type, status);
    // A status outside the table, such as 500 without a listed type, gets the general wording of
    // an HTTP failure.
    if (!row)
        return failure.toPublishError(label + msg, now);
    const QString lower = detail.toLower();
    const QString clock = lower.contains(u"token") || lower.contains(u"jwt")
        ? QStringLiteral(" Make sure this device's clock is correct.")
        : QString();
    const QString text = fillIn(row->message,
        { { u"label", label }, { u"msg", msg }, { u"clock", clock }, { u"host", response.uri.host() },
            { u"path", response.uri.path() } });
    return blogRowError(*row, text, response, now, dropsAnswer(*row));
}

const NetworkErrors& ghostErrors()
{
    // Built on the first call and kept until the program ends, so its address may be held, as
    // `cancelScheduled` does.
    static const BlogErrors errors(mapGhostFailure);
    return errors;
}

} // namespace pelmora
