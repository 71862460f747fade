#include "adapters/misskey/misskey_api.h"

#include "adapters/connect_spec.h"
#include "util/cancellation.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace pelmora {

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

/// The friendly sentence of an error code; none for codes without one.
std::optional<QString> friendly(const QString& code)
{
    static const QMap<QString, QString> sentences = {
        { u"MAX_FILE_SIZE_EXCEEDED"_s, u"The file is larger than your instance allows"_s },
        { u"NO_FREE_SPACE"_s, u"Your Drive on this instance is full; delete some files and try again"_s },
        { u"UNALLOWED_FILE_TYPE"_s, u"Your instance does not accept this file type"_s },
        { u"INAPPROPRIATE"_s, u"Your instance flagged the file as inappropriate"_s },
        { u"CONTAINS_PROHIBITED_WORDS"_s, u"Your instance rejected the note because it contains a prohibited word"_s },
        { u"CONTAINS_TOO_MANY_MENTIONS"_s, u"The note mentions more people than your instance allows"_s },
        { u"PERMISSION_DENIED"_s,
            u"The access token lacks a permission. Generate a new token with write:notes, "
            "write:drive and read:account and reconnect"_s },
        { u"AUTHENTICATION_FAILED"_s, u"The access token was rejected (revoked or mistyped). Reconnect the account"_s },
        { u"CREDENTIAL_REQUIRED"_s, u"No access token was sent. Reconnect the account"_s },
        { u"YOUR_ACCOUNT_SUSPENDED"_s, u"Your account on this instance is suspended"_s },
        { u"YOUR_ACCOUNT_MOVED"_s, u"This account has moved to another server and can no longer post"_s },
        { u"RATE_LIMIT_EXCEEDED"_s, u"Rate limit reached on this instance"_s },
    };
    const auto it = sentences.constFind(code);
    if (it == sentences.cend())
        return std::nullopt;
    return *it;
}

const QStringList& authCodes()
{
    static const QStringList codes = { u"AUTHENTICATION_FAILED"_s, u"CREDENTIAL_REQUIRED"_s, u"PERMISSION_DENIED"_s };
    return codes;
}

const QStringList& accountCodes()
{
    static const QStringList codes = { u"YOUR_ACCOUNT_SUSPENDED"_s, u"YOUR_ACCOUNT_MOVED"_s,
        u"ROLE_PERMISSION_DENIED"_s, u"YOU_HAVE_BEEN_BLOCKED"_s, u"USER_IS_DELETED"_s };
    return codes;
}

const QStringList& refusedContentCodes()
{
    static const QStringList codes = {
        u"INVALID_PARAM"_s,
        u"MAX_FILE_SIZE_EXCEEDED"_s,
        u"NO_FREE_SPACE"_s,
        u"UNALLOWED_FILE_TYPE"_s,
        u"INAPPROPRIATE"_s,
        u"INVALID_FILE_NAME"_s,
        u"NO_SUCH_FILE"_s,
        u"CONTAINS_PROHIBITED_WORDS"_s,
        u"CONTAINS_TOO_MANY_MENTIONS"_s,
        u"NO_SUCH_REPLY_TARGET"_s,
        u"NO_SUCH_RENOTE_TARGET"_s,
        u"NO_SUCH_CHANNEL"_s,
        u"CANNOT_REPLY_TO_AN_INVISIBLE_NOTE"_s,
        u"CANNOT_REPLY_TO_A_PURE_RENOTE"_s,
        u"CANNOT_REPLY_TO_SPECIFIED_VISIBILITY_NOTE_WITH_EXTENDED_VISIBILITY"_s,
        u"CANNOT_RENOTE_DUE_TO_VISIBILITY"_s,
        u"CANNOT_RENOTE_TO_A_PURE_RENOTE"_s,
        u"CANNOT_RENOTE_OUTSIDE_OF_CHANNEL"_s,
        u"CANNOT_CREATE_ALREADY_EXPIRED_POLL"_s,
    };
    return codes;
}

/// The wait until the limiter's reset: "resetMs" is that moment in milliseconds since the epoch.
std::optional<std::chrono::milliseconds> resetFromInfo(const Json& info, const DateTime& now)
{
    const Json* reset = misskey_json::member(info, "resetMs");
    if (!reset || !reset->is_number())
        return std::nullopt;
    const double at = std::trunc(reset->get<double>());
    if (!std::isfinite(at) || std::abs(at) > 9.0e15)
        return std::nullopt;
    const std::int64_t left = static_cast<std::int64_t>(at) - now.millisecondsSinceEpoch();
    if (left <= 0)
        return 0ms;
    return std::chrono::milliseconds((left + 999) / 1000 * 1000);
}

std::optional<QString> formatErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MisskeyFormatException& e) {
        return e.message();
    } catch (const JsonReadException& e) {
        return e.message();
    } catch (const Json::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// ---- reading answers ----

namespace misskey_json {

const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> text(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const QString out = toQString(value->get_ref<const std::string&>());
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<std::int64_t> integer(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
            ? std::nullopt
            : std::optional<std::int64_t>(value->get<std::int64_t>());
    if (value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        if (!std::isfinite(d) || std::abs(d) > 9.0e18)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (value->is_string()) {
        static const QRegularExpression digits(u"\\A[+-]?[0-9]+\\z"_s);
        const QString t = toQString(value->get_ref<const std::string&>()).trimmed();
        if (!digits.match(t).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

std::optional<bool> flag(const Json* value)
{
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

} // namespace misskey_json

std::optional<MisskeyApiError> MisskeyApiError::fromResponse(const PelmoraResponse& response)
{
    const auto body = response.json();
    if (!body || !body->is_object())
        return std::nullopt;
    const Json* error = misskey_json::member(*body, "error");
    if (!error || !error->is_object())
        return std::nullopt;
    const auto plain = [&](const char* key) -> std::optional<QString> {
        const Json* v = misskey_json::member(*error, key);
        if (!v || !v->is_string())
            return std::nullopt;
        return toQString(v->get_ref<const std::string&>());
    };
    MisskeyApiError out;
    out.code = plain("code");
    out.message = plain("message");
    out.kind = plain("kind");
    if (const Json* info = misskey_json::member(*error, "info"); info && info->is_object())
        out.info = *info;
    return out;
}

// ---- the client ----

MisskeyApi::MisskeyApi(AdapterContext& context, QUrl base, std::optional<QString> token)
    : m_context(context)
    , m_base(std::move(base))
    , m_token(std::move(token))
{ }

QUrl MisskeyApi::endpoint(const QString& name) const
{
    QUrl out = m_base;
    out.setPath(u"/api/"_s + name);
    out.setQuery(QString());
    out.setFragment(QString());
    return out;
}

QCoro::Task<std::optional<Json>> MisskeyApi::call(QString name, Json body)
{
    Json sent = body.is_object() ? body : Json::object();
    if (m_token) {
        // The token goes last, whatever the body held under its key.
        sent.erase("i");
        sent["i"] = toStd(*m_token);
    }
    const QUrl target = endpoint(name);
    auto http = m_context.http();
    const PelmoraResponse response = co_await http->postJson(target, sent);
    co_return response.json();
}

QCoro::Task<Json> MisskeyApi::userNotes(QString userId, int limit, std::optional<QString> untilId)
{
    Json body = {{"userId", toStd(userId)}, {"limit", limit}, {"withReplies", true}, {"withRenotes", false}};
    if (untilId)
        body["untilId"] = toStd(*untilId);
    if (m_token)
        body["i"] = toStd(*m_token);
    const QUrl target = endpoint(u"users/notes"_s);
    auto http = m_context.http();
    SendOptions options;
    options.answerLimit = listingAnswerLimit;
    const PelmoraResponse response = co_await http->postJson(target, body, options);
    co_return response.json().value_or(Json());
}

QCoro::Task<Json> MisskeyApi::callMap(QString name, Json body)
{
    const std::optional<Json> answer = co_await call(name, body);
    if (answer && answer->is_object())
        co_return *answer;
    co_return Json::object();
}

QCoro::Task<Json> MisskeyApi::miauthCheck(QString sessionId)
{
    QUrl target = m_base;
    target.setPath(u"/api/miauth/"_s + sessionId + u"/check"_s);
    target.setQuery(QString());
    auto http = m_context.http();
    const Json empty = Json::object();
    const PelmoraResponse response = co_await http->postJson(target, empty);
    co_return response.jsonMap();
}

QCoro::Task<Json> MisskeyApi::uploadDriveFile(
    QByteArray bytes, std::optional<QString> comment, QString contentType, QString fileName, bool sensitive)
{
    TextPairs fields;
    if (m_token)
        fields.append({ u"i"_s, *m_token });
    fields.append({ u"name"_s, fileName });
    if (comment && !comment->isEmpty())
        fields.append({ u"comment"_s, *comment });
    fields.append({ u"isSensitive"_s, sensitive ? u"true"_s : u"false"_s });
    fields.append({ u"force"_s, u"true"_s });
    HttpFilePart file;
    file.field = u"file"_s;
    file.bytes = std::move(bytes);
    file.filename = fileName;
    file.contentType = contentType;

    SendOptions options;
    options.fields = fields;
    options.files = QList<HttpFilePart> { file };
    options.timeout = std::chrono::milliseconds(600s);
    options.retrySafe = true;
    const QString method = u"POST"_s;
    const QUrl target = endpoint(u"drive/files/create"_s);
    auto http = m_context.http();
    const PelmoraResponse response = co_await http->send(method, target, options);
    co_return response.jsonMap();
}

// ---- addresses and types ----

bool misskeyMimeAllowed(const QString& mimeType, const QStringList& allowed)
{
    for (const QString& entry : allowed) {
        if (entry == u"*/*" || entry == u"*")
            return true;
        if (entry.endsWith(u"/*") && mimeType.startsWith(entry.left(entry.size() - 1)))
            return true;
        if (entry == mimeType)
            return true;
    }
    return false;
}

QUrl parseMisskeyInstance(const QString& input)
{
    const QString field = u"instance"_s;
    QString text = input.trimmed();
    if (text.isEmpty())
        throw ConnectException(u"Enter your instance, e.g. "_s + QString::fromLatin1(misskeyExampleHost), field);
    static const QRegularExpression handle(u"\\A@?[A-Za-z0-9_.-]+@([A-Za-z0-9.-]+(?::[0-9]+)?)\\z"_s);
    if (const auto match = handle.match(text); match.hasMatch())
        text = match.captured(1);
    if (!text.contains(u"://"))
        text = u"https://"_s + text;

    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (url.isValid() && !host.isEmpty() && (scheme == u"https" || scheme == u"http")) {
        const bool local = host == u"localhost" || host == u"127.0.0.1" || host.endsWith(u".localhost");
        const bool testHost = local || host.endsWith(u".test");
        if (host.contains(u'.') || testHost) {
            if (scheme == u"http" && !testHost)
                throw ConnectException(u"Use an https:// address for your instance"_s, field);
            QUrl base;
            base.setScheme(scheme);
            base.setHost(host);
            if (url.port() >= 0)
                base.setPort(url.port());
            return base;
        }
    }
    throw ConnectException(u"\""_s + input + u"\" is not a valid instance address"_s, field);
}

// ---- failures ----

PublishError misskeyPublishError(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PublishError generic = failure.toPublishError(label, now);
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const std::optional<MisskeyApiError> error = MisskeyApiError::fromResponse(response);
    const std::optional<QString> code = error ? error->code : std::nullopt;
    const std::optional<QString> serverMessage = error ? error->message : std::nullopt;
    const QString codeText = code.value_or(QString());

    const auto build = [&](const QString& fallback) -> QString {
        const QString what = code ? friendly(*code).value_or(fallback) : fallback;
        QString detail;
        if (serverMessage && !serverMessage->isEmpty() && *serverMessage != what)
            detail = u" ("_s + *serverMessage + u')';
        return label + u": "_s + what + detail;
    };
    const auto result = [&](PublishErrorKind kind, QString message, bool retryable = false) {
        PublishError out = PublishError::of(kind, std::move(message), retryable, generic.raw);
        out.statusCode = status;
        return out;
    };

    if (codeText == u"RATE_LIMIT_EXCEEDED" || status == 429) {
        PublishError out = result(PublishErrorKind::quota, build(u"rate limited"_s), true);
        out.retryAfter = response.retryAfter(now);
        if (!out.retryAfter && error)
            out.retryAfter = resetFromInfo(error->info, now);
        return out;
    }
    if (authCodes().contains(codeText) || status == 401) {
        PublishError out
            = result(PublishErrorKind::auth, build(u"the access token was rejected; reconnect the account"_s));
        if (codeText == u"PERMISSION_DENIED")
            out.notAllowed = true;
        return out;
    }
    if (code && accountCodes().contains(codeText))
        return result(PublishErrorKind::platform, build(codeText));
    if (code && refusedContentCodes().contains(codeText))
        return result(PublishErrorKind::validation, build(codeText));
    if (status == 413)
        return result(PublishErrorKind::validation, label + u": the file is larger than this instance accepts"_s);
    if (status == 404 && !code)
        return result(PublishErrorKind::platform,
            label + u": endpoint not found; is this really a Misskey-API server (Misskey, Sharkey, Firefish)?"_s);
    if (error && error->kind == u"client" && status < 500)
        return result(PublishErrorKind::validation, build(u"HTTP "_s + QString::number(status)));
    if (!serverMessage || status >= 500)
        return generic;
    if (generic.kind == PublishErrorKind::auth)
        return generic;
    PublishError out = result(generic.kind, generic.message + u" ("_s + *serverMessage + u')', generic.retryable);
    out.notAllowed = generic.notAllowed;
    return out;
}

void throwMisskeyFailure(const QString& label, std::exception_ptr failure, const DateTime& now)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AdapterException&) {
        throw;
    } catch (const HttpFailure& e) {
        throw AdapterException(misskeyPublishError(e, label, now));
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) { }
    if (isTimeout(failure))
        throw AdapterException(
            PublishError::of(PublishErrorKind::network, label + u": timed out"_s, true, transportDetails(failure)));
    if (isTransportError(failure))
        throw AdapterException(
            PublishError::of(PublishErrorKind::network, label + u": network error"_s, true, transportDetails(failure)));
    if (const auto text = formatErrorText(failure))
        throw AdapterException(
            PublishError::of(PublishErrorKind::platform, label + u": unexpected response"_s, false, *text));
    std::rethrow_exception(failure);
}

} // namespace pelmora
