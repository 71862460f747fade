/*
 * Sends calls to a Misskey-family server and turns its answers and refusals into the program's own
 * types. The coroutines of MisskeyApi build a target address and a body, add the token where one
 * belongs, and await the context's HTTP client. A refusal leaves them as an HttpFailure;
 * misskeyPublishError then reads it through errorTable, statusMeanings and the failure's own
 * generic reading, in that order. Apart from the calls, MisskeyInstance::read reduces what a
 * person typed to the base address a client is made with. The tables and the StepNamedErrors
 * object are built on first use and shared after that.
 */
#include "adapters/misskey/misskey_api.h"

#include "adapters/answer_reader.h"
#include "adapters/connect_spec.h"
#include "adapters/upload_body.h"
#include "http/local_host.h"

#include <QRegularExpression>

#include <chrono>
#include <cstdint>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

/// What the server's error codes and the bare statuses mean, first match first. A code's sentence is used
/// whatever row decides the kind; an empty message stands for the code itself.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    // Row order decides the kind. PERMISSION_DENIED stands before the bare 401 row, so a 401 with
    // that code keeps notAllowed. YOUR_ACCOUNT_SUSPENDED stands after it, so the same status with
    // that code becomes an auth error that still says the account is suspended.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("RATE_LIMIT_EXCEEDED") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Rate limit reached on this instance") },
        { .statuses = { 429 }, .kind = K::quota, .retryable = true, .message = QStringLiteral("rate limited") },
        { .codes = { QStringLiteral("AUTHENTICATION_FAILED") },
            .kind = K::auth,
            .message = QStringLiteral("The access token was rejected (revoked or mistyped). Reconnect the account") },
        { .codes = { QStringLiteral("CREDENTIAL_REQUIRED") },
            .kind = K::auth,
            .message = QStringLiteral("No access token was sent. Reconnect the account") },
        { .codes = { QStringLiteral("PERMISSION_DENIED") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("The access token lacks a permission. Generate a new token with write:notes, "
                                      "write:drive and read:account and reconnect") },
        { .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("the access token was rejected; reconnect the account") },
        { .codes = { QStringLiteral("YOUR_ACCOUNT_SUSPENDED") },
            .kind = K::platform,
            .message = QStringLiteral("Your account on this instance is suspended") },
        { .codes = { QStringLiteral("YOUR_ACCOUNT_MOVED") },
            .kind = K::platform,
            .message = QStringLiteral("This account has moved to another server and can no longer post") },
        { .codes = { QStringLiteral("ROLE_PERMISSION_DENIED"), QStringLiteral("YOU_HAVE_BEEN_BLOCKED"),
              QStringLiteral("USER_IS_DELETED") },
            .kind = K::platform },
        { .codes = { QStringLiteral("MAX_FILE_SIZE_EXCEEDED") },
            .kind = K::validation,
            .message = QStringLiteral("The file is larger than your instance allows") },
        { .codes = { QStringLiteral("NO_FREE_SPACE") },
            .kind = K::validation,
            .message = QStringLiteral("Your Drive on this instance is full; delete some files and try again") },
        { .codes = { QStringLiteral("UNALLOWED_FILE_TYPE") },
            .kind = K::validation,
            .message = QStringLiteral("Your instance does not accept this file type") },
        { .codes = { QStringLiteral("INAPPROPRIATE") },
            .kind = K::validation,
            .message = QStringLiteral("Your instance flagged the file as inappropriate") },
        { .codes = { QStringLiteral("CONTAINS_PROHIBITED_WORDS") },
            .kind = K::validation,
            .message = QStringLiteral("Your instance rejected the note because it contains a prohibited word") },
        { .codes = { QStringLiteral("CONTAINS_TOO_MANY_MENTIONS") },
            .kind = K::validation,
            .message = QStringLiteral("The note mentions more people than your instance allows") },
        { .codes = { QStringLiteral("INVALID_PARAM"), QStringLiteral("INVALID_FILE_NAME"),
              QStringLiteral("NO_SUCH_FILE"), QStringLiteral("NO_SUCH_REPLY_TARGET"),
              QStringLiteral("NO_SUCH_RENOTE_TARGET"), QStringLiteral("NO_SUCH_CHANNEL"),
              QStringLiteral("CANNOT_REPLY_TO_AN_INVISIBLE_NOTE"), QStringLiteral("CANNOT_REPLY_TO_A_PURE_RENOTE"),
              QStringLiteral("CANNOT_REPLY_TO_SPECIFIED_VISIBILITY_NOTE_WITH_EXTENDED_VISIBILITY"),
              QStringLiteral("CANNOT_RENOTE_DUE_TO_VISIBILITY"), QStringLiteral("CANNOT_RENOTE_TO_A_PURE_RENOTE"),
              QStringLiteral("CANNOT_RENOTE_OUTSIDE_OF_CHANNEL"),
              QStringLiteral("CANNOT_CREATE_ALREADY_EXPIRED_POLL") },
            .kind = K::validation },
    };
    return table;
}

/// The wait until the limiter's reset: "resetMs" is that moment in milliseconds since the epoch.
std::optional<std::chrono::milliseconds> resetFromInfo(const Json& info, const DateTime& now)
{
    // Past 9e15 ms the moment is no date at all.
    const auto at = answer::wholeNumber(answer::field(info, "resetMs"));
    // The bound also keeps the subtraction below well inside 64 bits, whatever number the server
    // sent.
    if (!at || *at > 9'000'000'000'000'000 || *at < -9'000'000'000'000'000)
        return std::nullopt;
    const std::int64_t left = *at - now.millisecondsSinceEpoch();
    // A reset already in the past is a known wait of zero, not an unknown one, so it differs from
    // the nullopt above.
    if (left <= 0)
        return 0ms;
    // Rounds up to whole seconds so that the wait does not end before the reset: 1 ms left gives
    // 1000, 1500 gives 2000, and 2000 stays 2000.
    return std::chrono::milliseconds((left + 999) / 1000 * 1000);
}

/// What a refusal's status says when no row of the error table does, each meaning as its message.
const ErrorTable& statusMeanings()
{
    // These messages work as keys: misskeyPublishError compares them word for word and never shows
    // them. Changing a text here without changing it there silently switches off its branch.
    static const ErrorTable table = {
        { .statuses = serverErrorStatuses(), .message = QStringLiteral("server error") },
        { .statuses = { 413 }, .message = QStringLiteral("too large") },
        { .statuses = { 404 }, .message = QStringLiteral("not found") },
    };
    return table;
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
    // Anything but an object leaves the default empty object in place, so resetFromInfo finds no
    // "resetMs" and reports no wait.
    if (const Json* info = answer::member(*error, "info"); info && info->is_object())
        out.info = *info;
    return out;
}

// ---- the client ----

MisskeyApi::MisskeyApi(AdapterContext& context, QUrl base, std::optional<QString> token)
    : JsonApi(context, std::move(base), std::move(token), { .auth = ApiAuth::bodyToken })
{ }

// The name may hold slashes: "drive/files/create" becomes the path "/api/drive/files/create".
QUrl MisskeyApi::apiUrl(const QString& name) const
{
    return endpoint(QStringLiteral("/api/") + name);
}

// Name and body are taken by value because a coroutine outlives the expression that starts it;
// references could dangle after the first suspension. The other coroutines here do the same.
QCoro::Task<std::optional<Json>> MisskeyApi::call(QString name, Json body)
{
    // The body, the address and the client are named locals, so they stay in the coroutine frame
    // until the answer has arrived.
    const Json sent = withBodyToken(std::move(body));
    const QUrl target = apiUrl(name);
    auto http = this->http();
    const PelmoraResponse response = co_await http->postJson(target, sent);
    co_return response.json();
}

// Does not go through call(), which has no way to pass the size limit for the answer.
QCoro::Task<Json> MisskeyApi::userNotes(QString userId, int limit, std::optional<QString> untilId)
{
    Json body = { { "userId", toStd(userId) }, { "limit", limit }, { "withReplies", true }, { "withRenotes", false } };
    // Paging: the first page is asked for without "untilId", a later one with the ID of the oldest
    // note already seen.
    if (untilId)
        body["untilId"] = toStd(*untilId);
    body = withBodyToken(std::move(body));
    const QUrl target = apiUrl(QStringLiteral("users/notes"));
    auto http = this->http();
    SendOptions options;
    options.answerLimit = listingAnswerLimit;
    const PelmoraResponse response = co_await http->postJson(target, body, options);
    // An empty or non-JSON body gives a null value, which a caller can tell apart from the empty
    // list of a user without notes.
    co_return response.json().value_or(Json());
}

QCoro::Task<Json> MisskeyApi::callMap(QString name, Json body)
{
    const std::optional<Json> answer = co_await call(name, body);
    if (answer && answer->is_object())
        co_return *answer;
    // A list, a plain value and a missing body all end up here, so callers can look up members
    // without checking the shape, but cannot tell these cases from a real "{}".
    co_return Json::object();
}

QCoro::Task<Json> MisskeyApi::miauthCheck(QString sessionId)
{
    const QUrl target = endpoint(QStringLiteral("/api/miauth/") + sessionId + QStringLiteral("/check"));
    auto http = this->http();
    // The body bypasses withBodyToken; that alone keeps a token this client may hold out of the
    // request.
    const Json empty = Json::object();
    const PelmoraResponse response = co_await http->postJson(target, empty);
    co_return response.jsonMap();
}

// Sends form fields and a file part instead of a JSON object, so the token cannot come from
// withBodyToken and is added by hand as the field "i".
QCoro::Task<Json> MisskeyApi::uploadDriveFile(
    UploadBody body, std::optional<QString> comment, QString contentType, QString fileName, bool sensitive)
{
    TextPairs fields;
    if (token())
        fields.append({ QStringLiteral("i"), *token() });
    fields.append({ QStringLiteral("name"), fileName });
    // An empty comment counts as none, and the field is left out.
    if (comment && !comment->isEmpty())
        fields.append({ QStringLiteral("comment"), *comment });
    // Form fields are texts, so the flag is written out as a word.
    fields.append({ QStringLiteral("isSensitive"), sensitive ? QStringLiteral("true") : QStringLiteral("false") });
    fields.append({ QStringLiteral("force"), QStringLiteral("true") });
    // The part is made from body, which is a by-value parameter and so lives until the send has
    // finished.
    const HttpFilePart file = body.part(QStringLiteral("file"), fileName, contentType);

    SendOptions options;
    options.fields = fields;
    options.files = QList<HttpFilePart> { file };
    // Ten minutes, set on this request's options only; the JSON calls above leave the timeout
    // alone.
    options.timeout = std::chrono::milliseconds(600s);
    options.retrySafe = true;
    const QString method = QStringLiteral("POST");
    const QUrl target = apiUrl(QStringLiteral("drive/files/create"));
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
        return { std::nullopt, QStringLiteral("Enter your instance, e.g. ") + QString::fromLatin1(misskeyExampleHost) };
    static const QRegularExpression handle(QStringLiteral("\\A@?[A-Za-z0-9_.-]+@([A-Za-z0-9.-]+(?::[0-9]+)?)\\z"));
    if (const auto match = handle.match(text); match.hasMatch())
        text = match.captured(1);
    // Must follow the handle step, which leaves a bare host. Without a scheme QUrl would read
    // "misskey.io" as a relative path and report no host.
    if (!text.contains(u"://"))
        text = QStringLiteral("https://") + text;

    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (url.isValid() && !host.isEmpty() && (scheme == u"https" || scheme == u"http")) {
        const bool local = isLocalHost(host);
        // A dot is asked of public names only: "misskey" alone is turned down, while a host that
        // isLocalHost accepts may go without one and may also use plain http.
        if (host.contains(u'.') || local) {
            if (scheme == u"http" && !local)
                return { std::nullopt, QStringLiteral("Use an https:// address for your instance") };
            QUrl base;
            base.setScheme(scheme);
            base.setHost(host);
            // QUrl reports -1 when the address names no port; the base then names none either.
            if (url.port() >= 0)
                base.setPort(url.port());
            return { base, QString() };
        }
    }
    return { std::nullopt, QStringLiteral("\"") + input + QStringLiteral("\" is not a valid instance address") };
}

QUrl parseMisskeyInstance(const QString& input)
{
    MisskeyInstance read = MisskeyInstance::read(input);
    // The problem text becomes the message, and "instance" is the key that instanceField in
    // misskey_family.cpp gives its field; the two must stay the same.
    if (!read.base)
        throw ConnectException(read.problem, QStringLiteral("instance"));
    return *read.base;
}

QString misskeyInstanceText(const QUrl& base)
{
    return base.toString(QUrl::StripTrailingSlash);
}

// ---- failures ----

PublishError misskeyPublishError(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    // Worked out first because its raw record goes into every error built below, and because it is
    // the answer when nothing more exact is found.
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
    // Picks the words in the order code's sentence, row's message, bare code, then adds the
    // server's own message unless it says the same. INVALID_PARAM has no sentence, so it reads
    // "label: INVALID_PARAM (server's message)".
    const auto build = [&](const ErrorRow& decided) -> QString {
        const QString fallback = decided.message.isEmpty() ? codeText : decided.message;
        const QString what = errorTable().sentenceOf(code).value_or(fallback);
        QString detail;
        if (serverMessage && !serverMessage->isEmpty() && *serverMessage != what)
            detail = QStringLiteral(" (") + *serverMessage + u')';
        return label + QStringLiteral(": ") + what + detail;
    };
    if (row) {
        PublishError out = result(row->kind, build(*row), row->retryable);
        if (row->notAllowed)
            out.notAllowed = true;
        // Only a quota error gets a wait. The response's own retry time wins; the "resetMs" of the
        // error object is the substitute.
        if (row->kind == PublishErrorKind::quota) {
            out.retryAfter = response.retryAfter(now);
            if (!out.retryAfter && error)
                out.retryAfter = resetFromInfo(error->info, now);
        }
        return out;
    }
    // No row fits the code or the status, so the status is now read alone.
    const ErrorRow* byStatus = statusMeanings().match(std::nullopt, status);
    const auto said = [byStatus](QStringView meaning) { return byStatus && byStatus->message == meaning; };
    if (said(u"too large"))
        return result(
            PublishErrorKind::validation, label + QStringLiteral(": the file is larger than this instance accepts"));
    // A 404 without an error code suggests that the path itself is unknown. With a code the server
    // did understand the call, and the steps below handle it.
    if (said(u"not found") && !code)
        return result(PublishErrorKind::platform,
            label
                + QStringLiteral(
                    ": endpoint not found; is this really a Misskey-API server (Misskey, Sharkey, Firefish)?"));
    // For codes the table does not know. The row made here has a message, so the text shows "HTTP
    // 400" and the server's message, not the code. A 5xx status is kept out even if the server
    // calls the error "client".
    if (error && error->kind == u"client" && !said(u"server error"))
        return result(
            PublishErrorKind::validation, build({ .message = QStringLiteral("HTTP ") + QString::number(status) }));
    if (!serverMessage || said(u"server error"))
        return generic;
    if (generic.kind == PublishErrorKind::auth)
        return generic;
    // Keeps the generic verdict and only adds the server's words. The result helper does not carry
    // notAllowed over, hence the separate copy.
    PublishError out
        = result(generic.kind, generic.message + QStringLiteral(" (") + *serverMessage + u')', generic.retryable);
    out.notAllowed = generic.notAllowed;
    return out;
}

const NetworkErrors& misskeyErrors()
{
    static const StepNamedErrors errors(misskeyPublishError);
    return errors;
}

} // namespace pelmora
