#include "adapters/lemmy/lemmy_api.h"

#include "adapters/answer_reader.h"
#include "adapters/connect_spec.h"
#include "util/cancellation.h"
#include "util/redaction.h"

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace pelmora {

namespace {

using namespace Qt::StringLiterals;

// The instance named in the message of an empty address.
const QString exampleInstance = u"lemmy.world"_s;

const QRegularExpression& communityNamePattern()
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9_]+\\z"_s);
    return pattern;
}

const QRegularExpression& hostNamePattern()
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9.-]+(:[0-9]+)?\\z"_s);
    return pattern;
}

/// The community object inside a community view: an object with a numeric "id".
Json communityOf(const Json& value)
{
    if (value.is_object()) {
        const auto it = value.find("community");
        if (it != value.end() && it->is_object()) {
            const auto id = it->find("id");
            if (id != it->end() && id->is_number())
                return *it;
        }
    }
    throw JsonReadException(u"no community in the response"_s);
}

/// The instance's human detail beside its code.
std::optional<QString> errorDetail(const PelmoraResponse& response)
{
    const Json body = response.jsonMap();
    for (const char* key : { "message", "msg" }) {
        const auto text = answer::nonEmptyText(body, key);
        if (text && *text != u"ok")
            return text;
    }
    return std::nullopt;
}

/// What the instance's error codes mean; an empty message stands for the code itself.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .codes = { u"rate_limit_error"_s }, .kind = K::quota, .retryable = true,
            .message = u"Your instance is rate limiting posts (by default 6 posts per 10 minutes)"_s },
        { .codes = { u"incorrect_login"_s }, .kind = K::auth,
            .message = u"Lemmy no longer accepts the stored login. Reconnect the account"_s },
        { .codes = { u"not_logged_in"_s }, .kind = K::auth,
            .message = u"The stored login was signed out (password change or logout). Reconnect the account"_s },
        { .codes = { u"missing_totp_token"_s, u"incorrect_totp_token"_s }, .kind = K::auth },
        { .codes = { u"email_not_verified"_s }, .kind = K::auth, .notAllowed = true,
            .message = u"Verify your email address on your instance first"_s },
        { .codes = { u"registration_application_is_pending"_s }, .kind = K::auth, .notAllowed = true,
            .message = u"Your instance has not approved your account yet"_s },
        { .codes = { u"registration_denied"_s }, .kind = K::auth, .notAllowed = true,
            .message = u"Your instance denied your registration"_s },
        { .codes = { u"site_ban"_s, u"person_is_banned_from_site"_s }, .kind = K::platform,
            .message = u"Your account is banned on this instance"_s },
        { .codes = { u"banned_from_community"_s, u"person_is_banned_from_community"_s }, .kind = K::platform,
            .message = u"You are banned from this community"_s },
        { .codes = { u"invalid_post_title"_s }, .kind = K::validation,
            .message = u"Lemmy refused the title (3 to 200 characters, one line)"_s },
        { .codes = { u"invalid_url"_s }, .kind = K::validation, .message = u"Lemmy refused the link"_s },
        { .codes = { u"url_length_overflow"_s }, .kind = K::validation,
            .message = u"The link is longer than 2000 characters"_s },
        { .codes = { u"invalid_body_field"_s }, .kind = K::validation,
            .message = u"The text is longer than Lemmy allows"_s },
        { .codes = { u"blocked_url"_s }, .kind = K::validation, .message = u"Your instance blocks this link"_s },
        { .codes = { u"language_not_allowed"_s }, .kind = K::validation,
            .message = u"The community does not allow posts in this language"_s },
        { .codes = { u"couldnt_find_community"_s }, .kind = K::validation,
            .message = u"Your instance cannot find that community"_s },
        { .codes = { u"only_mods_can_post_in_community"_s }, .kind = K::validation,
            .message = u"Only moderators can post in this community"_s },
        { .codes = { u"deleted"_s }, .kind = K::validation, .message = u"The community was deleted"_s },
        { .codes = { u"url_without_domain"_s, u"alt_text_length_overflow"_s, u"invalid_url_scheme"_s },
            .kind = K::validation },
    };
    return table;
}

} // namespace

QString lemmyFailureText(const std::exception_ptr& error)
{
    return isTransportError(error) ? transportMessage(error) : exceptionMessage(error);
}

// ---- the client ----

LemmyApi::LemmyApi(AdapterContext& context, QUrl instance, std::optional<QString> jwt)
    : JsonApi(context, std::move(instance), std::move(jwt), { .auth = ApiAuth::bearer })
{ }

QUrl LemmyApi::apiUrl(const QString& path, const TextPairs& query) const
{
    return endpoint(u"/api/v3/"_s + path, query);
}

TextPairs LemmyApi::imageHeaders() const
{
    TextPairs out = headers();
    if (token())
        out.append({ u"Cookie"_s, u"jwt="_s + *token() });
    return out;
}

QCoro::Task<Json> LemmyApi::get(QString path, TextPairs query)
{
    auto http = this->http();
    const QUrl target = apiUrl(path, query);
    SendOptions options;
    options.headers = headers();
    const PelmoraResponse response = co_await http->get(target, options);
    co_return response.jsonMap();
}

QCoro::Task<Json> LemmyApi::post(QString path, Json body)
{
    auto http = this->http();
    const QUrl target = apiUrl(path);
    SendOptions options;
    options.headers = headers();
    const PelmoraResponse response = co_await http->postJson(target, body, options);
    co_return response.jsonMap();
}

QCoro::Task<Json> LemmyApi::login(QString usernameOrEmail, QString password, QString totp)
{
    Json body = Json::object();
    body["username_or_email"] = usernameOrEmail;
    body["password"] = password;
    if (!totp.isEmpty())
        body["totp_2fa_token"] = totp;
    body["stay_logged_in"] = true;
    // The login goes without a token even when this client has one.
    auto http = this->http();
    const QUrl target = apiUrl(u"user/login"_s);
    const PelmoraResponse response = co_await http->postJson(target, body, SendOptions {});
    co_return response.jsonMap();
}

QCoro::Task<void> LemmyApi::logout()
{
    const QString path = u"user/logout"_s;
    const Json empty = Json::object();
    co_await post(path, empty);
}

QCoro::Task<Json> LemmyApi::getCommunity(QString name)
{
    const QString path = u"community"_s;
    const TextPairs query { { u"name"_s, name } };
    const Json answer = co_await get(path, query);
    co_return communityOf(answer.value("community_view", Json()));
}

QCoro::Task<Json> LemmyApi::resolveCommunity(QString name)
{
    const QString path = u"resolve_object"_s;
    const TextPairs query { { u"q"_s, u"!"_s + name } };
    const Json answer = co_await get(path, query);
    co_return communityOf(answer.value("community", Json()));
}

QCoro::Task<LemmyUpload> LemmyApi::uploadMedia(QByteArray bytes, QString mimeType, QString fileName)
{
    HttpFilePart part;
    part.field = u"images[]"_s;
    part.bytes = std::move(bytes);
    part.filename = fileName;
    part.contentType = mimeType;

    auto http = this->http();
    const QUrl target = endpoint(u"/pictrs/image"_s);
    SendOptions options;
    options.headers = imageHeaders();
    options.fields = TextPairs {};
    options.files = QList<HttpFilePart> { part };
    options.timeout = std::chrono::seconds(300);
    const QString method = u"POST"_s;
    const PelmoraResponse response = co_await http->send(method, target, options);
    requireSuccess(response);

    const Json answer = response.jsonMap();
    if (const auto imageUrl = answer::nonEmptyText(answer, "image_url"))
        co_return LemmyUpload { std::nullopt, std::nullopt, QUrl(*imageUrl) };

    Json first;
    if (const auto files = answer.find("files");
        files != answer.end() && files->is_array() && !files->empty() && files->front().is_object())
        first = files->front();
    const auto msg = answer::nonEmptyText(answer, "msg");
    const auto file = answer::nonEmptyText(first, "file");
    if (msg == u"ok" && file)
        co_return LemmyUpload { answer::nonEmptyText(first, "delete_token"), file, endpoint(u"/pictrs/image/"_s + *file) };

    PublishError error = PublishError::of(PublishErrorKind::validation, u"Your instance did not accept the image"_s);
    if (msg)
        error.message += u" ("_s + *msg + u')';
    error.statusCode = response.statusCode;
    error.raw = rawText(response.body());
    throw AdapterException(std::move(error));
}

QCoro::Task<bool> LemmyApi::deleteUpload(QString deleteToken, QString file)
{
    try {
        auto http = this->http();
        const QUrl target = endpoint(u"/pictrs/image/delete/"_s + deleteToken + u'/' + file);
        SendOptions options;
        options.headers = imageHeaders();
        options.throwOnError = false;
        const PelmoraResponse response = co_await http->get(target, options);
        co_return succeeded(response);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        // Best effort: the caller logs that the file stays.
    }
    co_return false;
}

// ---- shared pieces ----

std::optional<QString> normalizeLemmyCommunity(const QString& input, const QString& homeHost)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString name;
    std::optional<QString> domain;
    if (text.contains(u"://"_s)) {
        const QUrl url(text, QUrl::TolerantMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
        qsizetype marker = -1;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (segments[i] == u"c" || segments[i] == u"m") {
                marker = i;
                break;
            }
        }
        if (marker < 0 || marker + 1 >= segments.size())
            return std::nullopt;
        name = segments[marker + 1];
        domain = url.host().toLower();
    } else {
        qsizetype start = 0;
        while (start < text.size() && (text[start] == u'!' || text[start] == u'/'))
            ++start;
        name = text.mid(start);
        if (name.startsWith(u"c/"_s) || name.startsWith(u"m/"_s))
            name = name.mid(2);
    }
    if (const qsizetype at = name.indexOf(u'@'); at >= 0) {
        const QString found = name.mid(at + 1).toLower();
        name = name.left(at);
        if (!hostNamePattern().match(found).hasMatch())
            return std::nullopt;
        domain = found;
    }
    if (!communityNamePattern().match(name).hasMatch())
        return std::nullopt;
    if (domain && *domain != homeHost.toLower())
        return name.toLower() + u'@' + *domain;
    return name.toLower();
}

QUrl parseLemmyInstance(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        throw ConnectException(u"Enter your instance, e.g. "_s + exampleInstance, u"instance"_s);
    static const QRegularExpression handle(u"^@?[A-Za-z0-9_.-]+@([A-Za-z0-9.-]+(?::[0-9]+)?)\\z"_s);
    if (const auto match = handle.match(text); match.hasMatch())
        text = match.captured(1);
    if (!text.contains(u"://"_s))
        text = u"https://"_s + text;
    const QUrl parsed(text, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    const QString host = parsed.host().toLower();
    if (parsed.isValid() && !host.isEmpty() && (scheme == u"https" || scheme == u"http")) {
        const bool localTest = host == u"localhost" || host == u"127.0.0.1" || host.endsWith(u".localhost"_s)
            || host.endsWith(u".test"_s);
        if (host.contains(u'.') || localTest) {
            if (scheme == u"http" && !localTest)
                throw ConnectException(u"Use an https:// address for your instance"_s, u"instance"_s);
            QUrl out;
            out.setScheme(scheme);
            out.setHost(host);
            if (parsed.port() >= 0)
                out.setPort(parsed.port());
            return out;
        }
    }
    throw ConnectException(u"\""_s + input + u"\" is not a valid instance address"_s, u"instance"_s);
}

std::optional<QString> lemmyErrorCode(const PelmoraResponse& response)
{
    return answer::nonEmptyText(response.jsonMap(), "error");
}

PublishError lemmyPublishError(const HttpFailure& failure, const QString& step, const DateTime& now)
{
    const PublishError base = failure.toPublishError(step, now);
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const auto code = lemmyErrorCode(response);
    const auto detail = errorDetail(response);
    const auto friendlyText = errorTable().sentenceOf(code);

    auto codedMessage = [&](const QString& fallback) {
        const QString text = friendlyText.value_or(fallback);
        QString message = step + u": "_s + text;
        if (detail && *detail != text)
            message += u" ("_s + *detail + u')';
        return message;
    };
    auto make = [&](PublishErrorKind kind, QString message, bool retryable = false) {
        PublishError e = PublishError::of(kind, std::move(message), retryable, base.raw);
        e.statusCode = status;
        return e;
    };

    // A server error is the instance breaking down, whatever code its body carries.
    const bool refusal = status < 500;
    const ErrorRow* row = refusal ? errorTable().match(code) : nullptr;
    if ((row && row->kind == PublishErrorKind::quota) || status == 429) {
        PublishError e = make(PublishErrorKind::quota, codedMessage(u"rate limited"_s), true);
        e.retryAfter = response.retryAfter(now);
        return e;
    }
    if (row) {
        PublishError e = make(row->kind, codedMessage(*code));
        if (row->notAllowed)
            e.notAllowed = true;
        return e;
    }
    if (status == 413)
        return make(PublishErrorKind::validation, step + u": the file is larger than your instance accepts"_s);
    if (status == 404 && !code)
        return make(PublishErrorKind::platform, step + u": endpoint not found; is this a Lemmy instance?"_s);
    if (refusal && code) {
        PublishError e
            = make(status == 400 ? PublishErrorKind::validation : base.kind, codedMessage(*code), base.retryable);
        e.notAllowed = base.notAllowed;
        return e;
    }
    if (refusal && detail) {
        PublishError e = make(base.kind, step + u": "_s + *detail, base.retryable);
        e.notAllowed = base.notAllowed;
        return e;
    }
    return base;
}

const NetworkErrors& lemmyErrors()
{
    static const StepNamedErrors errors(lemmyPublishError);
    return errors;
}

} // namespace pelmora
