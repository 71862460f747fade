#include "adapters/misskey/misskey_api.h"

#include "adapters/answer_reader.h"
#include "adapters/connect_spec.h"

#include <QRegularExpression>

#include <chrono>
#include <cstdint>

namespace pelmora {

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

/// What the server's error codes and the bare statuses mean, first match first. A code's sentence is used
/// whatever row decides the kind; an empty message stands for the code itself.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .codes = { u"RATE_LIMIT_EXCEEDED"_s }, .kind = K::quota, .retryable = true,
            .message = u"Rate limit reached on this instance"_s },
        { .statuses = { 429 }, .kind = K::quota, .retryable = true, .message = u"rate limited"_s },
        { .codes = { u"AUTHENTICATION_FAILED"_s }, .kind = K::auth,
            .message = u"The access token was rejected (revoked or mistyped). Reconnect the account"_s },
        { .codes = { u"CREDENTIAL_REQUIRED"_s }, .kind = K::auth,
            .message = u"No access token was sent. Reconnect the account"_s },
        { .codes = { u"PERMISSION_DENIED"_s }, .kind = K::auth, .notAllowed = true,
            .message = u"The access token lacks a permission. Generate a new token with write:notes, "
                       "write:drive and read:account and reconnect"_s },
        { .statuses = { 401 }, .kind = K::auth, .message = u"the access token was rejected; reconnect the account"_s },
        { .codes = { u"YOUR_ACCOUNT_SUSPENDED"_s }, .kind = K::platform,
            .message = u"Your account on this instance is suspended"_s },
        { .codes = { u"YOUR_ACCOUNT_MOVED"_s }, .kind = K::platform,
            .message = u"This account has moved to another server and can no longer post"_s },
        { .codes = { u"ROLE_PERMISSION_DENIED"_s, u"YOU_HAVE_BEEN_BLOCKED"_s, u"USER_IS_DELETED"_s },
            .kind = K::platform },
        { .codes = { u"MAX_FILE_SIZE_EXCEEDED"_s }, .kind = K::validation,
            .message = u"The file is larger than your instance allows"_s },
        { .codes = { u"NO_FREE_SPACE"_s }, .kind = K::validation,
            .message = u"Your Drive on this instance is full; delete some files and try again"_s },
        { .codes = { u"UNALLOWED_FILE_TYPE"_s }, .kind = K::validation,
            .message = u"Your instance does not accept this file type"_s },
        { .codes = { u"INAPPROPRIATE"_s }, .kind = K::validation,
            .message = u"Your instance flagged the file as inappropriate"_s },
        { .codes = { u"CONTAINS_PROHIBITED_WORDS"_s }, .kind = K::validation,
            .message = u"Your instance rejected the note because it contains a prohibited word"_s },
        { .codes = { u"CONTAINS_TOO_MANY_MENTIONS"_s }, .kind = K::validation,
            .message = u"The note mentions more people than your instance allows"_s },
        { .codes = { u"INVALID_PARAM"_s, u"INVALID_FILE_NAME"_s, u"NO_SUCH_FILE"_s, u"NO_SUCH_REPLY_TARGET"_s,
              u"NO_SUCH_RENOTE_TARGET"_s, u"NO_SUCH_CHANNEL"_s, u"CANNOT_REPLY_TO_AN_INVISIBLE_NOTE"_s,
              u"CANNOT_REPLY_TO_A_PURE_RENOTE"_s,
              u"CANNOT_REPLY_TO_SPECIFIED_VISIBILITY_NOTE_WITH_EXTENDED_VISIBILITY"_s,
              u"CANNOT_RENOTE_DUE_TO_VISIBILITY"_s, u"CANNOT_RENOTE_TO_A_PURE_RENOTE"_s,
              u"CANNOT_RENOTE_OUTSIDE_OF_CHANNEL"_s, u"CANNOT_CREATE_ALREADY_EXPIRED_POLL"_s },
            .kind = K::validation },
    };
    return table;
}

/// The wait until the limiter's reset: "resetMs" is that moment in milliseconds since the epoch.
std::optional<std::chrono::milliseconds> resetFromInfo(const Json& info, const DateTime& now)
{
    // Past 9e15 ms the moment is no date at all.
    const auto at = answer::wholeNumber(answer::field(info, "resetMs"));
    if (!at || *at > 9'000'000'000'000'000 || *at < -9'000'000'000'000'000)
        return std::nullopt;
    const std::int64_t left = *at - now.millisecondsSinceEpoch();
    if (left <= 0)
        return 0ms;
    return std::chrono::milliseconds((left + 999) / 1000 * 1000);
}

} // namespace

// ---- reading answers ----

std::optional<MisskeyApiError> MisskeyApiError::fromResponse(const PelmoraResponse& response)
{
    const auto body = response.json();
    if (!body || !body->is_object())
        return std::nullopt;
    const Json* error = answer::member(*body, "error");
    if (!error || !error->is_object())
        return std::nullopt;
    MisskeyApiError out;
    out.code = answer::text(*error, "code");
    out.message = answer::text(*error, "message");
    out.kind = answer::text(*error, "kind");
    if (const Json* info = answer::member(*error, "info"); info && info->is_object())
        out.info = *info;
    return out;
}

// ---- the client ----

MisskeyApi::MisskeyApi(AdapterContext& context, QUrl base, std::optional<QString> token)
    : JsonApi(context, std::move(base), std::move(token), { .auth = ApiAuth::bodyToken })
{ }

QUrl MisskeyApi::apiUrl(const QString& name) const
{
    return endpoint(u"/api/"_s + name);
}

QCoro::Task<std::optional<Json>> MisskeyApi::call(QString name, Json body)
{
    const Json sent = withBodyToken(std::move(body));
    const QUrl target = apiUrl(name);
    auto http = this->http();
    const PelmoraResponse response = co_await http->postJson(target, sent);
    co_return response.json();
}

QCoro::Task<Json> MisskeyApi::userNotes(QString userId, int limit, std::optional<QString> untilId)
{
    Json body = {{"userId", toStd(userId)}, {"limit", limit}, {"withReplies", true}, {"withRenotes", false}};
    if (untilId)
        body["untilId"] = toStd(*untilId);
    body = withBodyToken(std::move(body));
    const QUrl target = apiUrl(u"users/notes"_s);
    auto http = this->http();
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
    const QUrl target = endpoint(u"/api/miauth/"_s + sessionId + u"/check"_s);
    auto http = this->http();
    const Json empty = Json::object();
    const PelmoraResponse response = co_await http->postJson(target, empty);
    co_return response.jsonMap();
}

QCoro::Task<Json> MisskeyApi::uploadDriveFile(
    QByteArray bytes, std::optional<QString> comment, QString contentType, QString fileName, bool sensitive)
{
    TextPairs fields;
    if (token())
        fields.append({ u"i"_s, *token() });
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
    const QUrl target = apiUrl(u"drive/files/create"_s);
    auto http = this->http();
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

MisskeyInstance MisskeyInstance::read(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return { std::nullopt, u"Enter your instance, e.g. "_s + QString::fromLatin1(misskeyExampleHost) };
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
                return { std::nullopt, u"Use an https:// address for your instance"_s };
            QUrl base;
            base.setScheme(scheme);
            base.setHost(host);
            if (url.port() >= 0)
                base.setPort(url.port());
            return { base, QString() };
        }
    }
    return { std::nullopt, u"\""_s + input + u"\" is not a valid instance address"_s };
}

QUrl parseMisskeyInstance(const QString& input)
{
    MisskeyInstance read = MisskeyInstance::read(input);
    if (!read.base)
        throw ConnectException(read.problem, u"instance"_s);
    return *read.base;
}

QString misskeyInstanceText(const QUrl& base)
{
    return base.toString(QUrl::StripTrailingSlash);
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

    const auto result = [&](PublishErrorKind kind, QString message, bool retryable = false) {
        PublishError out = PublishError::of(kind, std::move(message), retryable, generic.raw);
        out.statusCode = status;
        return out;
    };

    const ErrorRow* row = errorTable().match(code, status);
    const auto build = [&](const ErrorRow& decided) -> QString {
        const QString fallback = decided.message.isEmpty() ? codeText : decided.message;
        const QString what = errorTable().sentenceOf(code).value_or(fallback);
        QString detail;
        if (serverMessage && !serverMessage->isEmpty() && *serverMessage != what)
            detail = u" ("_s + *serverMessage + u')';
        return label + u": "_s + what + detail;
    };
    if (row) {
        PublishError out = result(row->kind, build(*row), row->retryable);
        if (row->notAllowed)
            out.notAllowed = true;
        if (row->kind == PublishErrorKind::quota) {
            out.retryAfter = response.retryAfter(now);
            if (!out.retryAfter && error)
                out.retryAfter = resetFromInfo(error->info, now);
        }
        return out;
    }
    if (status == 413)
        return result(PublishErrorKind::validation, label + u": the file is larger than this instance accepts"_s);
    if (status == 404 && !code)
        return result(PublishErrorKind::platform,
            label + u": endpoint not found; is this really a Misskey-API server (Misskey, Sharkey, Firefish)?"_s);
    if (error && error->kind == u"client" && status < 500)
        return result(PublishErrorKind::validation, build({ .message = u"HTTP "_s + QString::number(status) }));
    if (!serverMessage || status >= 500)
        return generic;
    if (generic.kind == PublishErrorKind::auth)
        return generic;
    PublishError out = result(generic.kind, generic.message + u" ("_s + *serverMessage + u')', generic.retryable);
    out.notAllowed = generic.notAllowed;
    return out;
}

const NetworkErrors& misskeyErrors()
{
    static const StepNamedErrors errors(misskeyPublishError);
    return errors;
}

} // namespace pelmora
