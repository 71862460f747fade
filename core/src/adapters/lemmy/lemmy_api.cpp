#include "adapters/lemmy/lemmy_api.h"

#include "adapters/connect_spec.h"
#include "util/cancellation.h"
#include "util/redaction.h"

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace pelmora {

namespace {

using namespace Qt::StringLiterals;

bool is2xx(int status)
{
    return status >= 200 && status < 300;
}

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

std::optional<QString> nonEmptyText(const Json& object, const char* key)
{
    return lemmy_json::text(lemmy_json::member(object, key));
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
        const auto text = nonEmptyText(body, key);
        if (text && *text != u"ok")
            return text;
    }
    return std::nullopt;
}

std::optional<QString> friendly(const QString& code)
{
    static const QMap<QString, QString> texts = {
        { u"incorrect_login"_s, u"Lemmy no longer accepts the stored login. Reconnect the account"_s },
        { u"not_logged_in"_s, u"The stored login was signed out (password change or logout). Reconnect the account"_s },
        { u"email_not_verified"_s, u"Verify your email address on your instance first"_s },
        { u"registration_application_is_pending"_s, u"Your instance has not approved your account yet"_s },
        { u"registration_denied"_s, u"Your instance denied your registration"_s },
        { u"rate_limit_error"_s, u"Your instance is rate limiting posts (by default 6 posts per 10 minutes)"_s },
        { u"invalid_post_title"_s, u"Lemmy refused the title (3 to 200 characters, one line)"_s },
        { u"invalid_url"_s, u"Lemmy refused the link"_s },
        { u"url_length_overflow"_s, u"The link is longer than 2000 characters"_s },
        { u"invalid_body_field"_s, u"The text is longer than Lemmy allows"_s },
        { u"blocked_url"_s, u"Your instance blocks this link"_s },
        { u"language_not_allowed"_s, u"The community does not allow posts in this language"_s },
        { u"couldnt_find_community"_s, u"Your instance cannot find that community"_s },
        { u"only_mods_can_post_in_community"_s, u"Only moderators can post in this community"_s },
        { u"site_ban"_s, u"Your account is banned on this instance"_s },
        { u"person_is_banned_from_site"_s, u"Your account is banned on this instance"_s },
        { u"banned_from_community"_s, u"You are banned from this community"_s },
        { u"person_is_banned_from_community"_s, u"You are banned from this community"_s },
        { u"deleted"_s, u"The community was deleted"_s },
    };
    const auto it = texts.find(code);
    if (it == texts.end())
        return std::nullopt;
    return *it;
}

} // namespace

// ---- JSON ----

Json lemmy_json::member(const Json& object, const char* key)
{
    if (!object.is_object())
        return Json();
    const auto it = object.find(key);
    return it == object.end() ? Json() : *it;
}

std::optional<QString> lemmy_json::text(const Json& value)
{
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::nullopt;
    return toQString(value.get_ref<const std::string&>());
}

std::optional<std::int64_t> lemmy_json::wholeNumber(const Json& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
            ? std::optional<std::int64_t>(static_cast<std::int64_t>(value.get<std::uint64_t>()))
            : std::nullopt;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

QString lemmyFailureText(const std::exception_ptr& error)
{
    return isTransportError(error) ? transportMessage(error) : exceptionMessage(error);
}

// ---- the client ----

LemmyApi::LemmyApi(AdapterContext& context, QUrl instance, std::optional<QString> jwt)
    : m_context(context)
    , m_instance(std::move(instance))
    , m_jwt(jwt && !jwt->isEmpty() ? std::move(jwt) : std::nullopt)
{ }

QUrl LemmyApi::at(const QString& path) const
{
    QUrl out = m_instance;
    out.setPath(path);
    out.setQuery(QString());
    out.setFragment(QString());
    return out;
}

QUrl LemmyApi::endpoint(const QString& path, const TextPairs& query) const
{
    QUrl out = at(u"/api/v3/"_s + path);
    if (!query.isEmpty())
        out.setQuery(encodeForm(query), QUrl::StrictMode);
    return out;
}

TextPairs LemmyApi::authorization() const
{
    if (!m_jwt)
        return {};
    return { { u"Authorization"_s, u"Bearer "_s + *m_jwt } };
}

TextPairs LemmyApi::imageHeaders() const
{
    TextPairs headers = authorization();
    if (m_jwt)
        headers.append({ u"Cookie"_s, u"jwt="_s + *m_jwt });
    return headers;
}

QCoro::Task<Json> LemmyApi::get(QString path, TextPairs query)
{
    auto http = m_context.http();
    const QUrl target = endpoint(path, query);
    SendOptions options;
    options.headers = authorization();
    const PelmoraResponse response = co_await http->get(target, options);
    co_return response.jsonMap();
}

QCoro::Task<Json> LemmyApi::post(QString path, Json body)
{
    auto http = m_context.http();
    const QUrl target = endpoint(path);
    SendOptions options;
    options.headers = authorization();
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
    auto http = m_context.http();
    const QUrl target = endpoint(u"user/login"_s);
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

    auto http = m_context.http();
    const QUrl target = at(u"/pictrs/image"_s);
    SendOptions options;
    options.headers = imageHeaders();
    options.fields = TextPairs {};
    options.files = QList<HttpFilePart> { part };
    options.timeout = std::chrono::seconds(300);
    const QString method = u"POST"_s;
    const PelmoraResponse response = co_await http->send(method, target, options);
    if (!is2xx(response.statusCode))
        throw HttpFailure(response);

    const Json answer = response.jsonMap();
    if (const auto imageUrl = nonEmptyText(answer, "image_url"))
        co_return LemmyUpload { std::nullopt, std::nullopt, QUrl(*imageUrl) };

    Json first;
    if (const auto files = answer.find("files");
        files != answer.end() && files->is_array() && !files->empty() && files->front().is_object())
        first = files->front();
    const auto msg = nonEmptyText(answer, "msg");
    const auto file = nonEmptyText(first, "file");
    if (msg == u"ok" && file)
        co_return LemmyUpload { nonEmptyText(first, "delete_token"), file, at(u"/pictrs/image/"_s + *file) };

    PublishError error = PublishError::of(PublishErrorKind::validation, u"Your instance did not accept the image"_s);
    if (msg)
        error.message += u" ("_s + *msg + u')';
    error.statusCode = response.statusCode;
    const QString body = redactSecrets(response.body()); // before the cut: no half credential is left
    error.raw = body.size() > 600 ? body.left(600) : body;
    throw AdapterException(std::move(error));
}

QCoro::Task<bool> LemmyApi::deleteUpload(QString deleteToken, QString file)
{
    std::exception_ptr failure;
    try {
        auto http = m_context.http();
        const QUrl target = at(u"/pictrs/image/delete/"_s + deleteToken + u'/' + file);
        SendOptions options;
        options.headers = imageHeaders();
        options.throwOnError = false;
        const PelmoraResponse response = co_await http->get(target, options);
        co_return is2xx(response.statusCode);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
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
    return nonEmptyText(response.jsonMap(), "error");
}

PublishError lemmyPublishError(const HttpFailure& failure, const QString& step, const DateTime& now)
{
    const PublishError base = failure.toPublishError(step, now);
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const auto code = lemmyErrorCode(response);
    const auto detail = errorDetail(response);
    const auto friendlyText = code ? friendly(*code) : std::nullopt;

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
    if ((refusal && code == u"rate_limit_error") || status == 429) {
        PublishError e = make(PublishErrorKind::quota, codedMessage(u"rate limited"_s), true);
        e.retryAfter = response.retryAfter(now);
        return e;
    }
    if (refusal && code) {
        static const QStringList authCodes
            = { u"incorrect_login"_s, u"not_logged_in"_s, u"missing_totp_token"_s, u"incorrect_totp_token"_s,
                  u"email_not_verified"_s, u"registration_application_is_pending"_s, u"registration_denied"_s };
        static const QStringList notAllowedCodes
            = { u"email_not_verified"_s, u"registration_application_is_pending"_s, u"registration_denied"_s };
        static const QStringList platformCodes = { u"site_ban"_s, u"banned_from_community"_s,
            u"person_is_banned_from_site"_s, u"person_is_banned_from_community"_s };
        static const QStringList validationCodes = { u"invalid_post_title"_s, u"invalid_url"_s,
            u"url_length_overflow"_s, u"url_without_domain"_s, u"invalid_body_field"_s, u"blocked_url"_s,
            u"language_not_allowed"_s, u"couldnt_find_community"_s, u"only_mods_can_post_in_community"_s, u"deleted"_s,
            u"alt_text_length_overflow"_s, u"invalid_url_scheme"_s };
        if (authCodes.contains(*code)) {
            PublishError e = make(PublishErrorKind::auth, codedMessage(*code));
            if (notAllowedCodes.contains(*code))
                e.notAllowed = true;
            return e;
        }
        if (platformCodes.contains(*code))
            return make(PublishErrorKind::platform, codedMessage(*code));
        if (validationCodes.contains(*code))
            return make(PublishErrorKind::validation, codedMessage(*code));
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

void rethrowGuardedLemmy(std::exception_ptr failure, const QString& step)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AdapterException&) {
        throw;
    } catch (const HttpFailure& e) {
        throw AdapterException(lemmyPublishError(e, step));
    } catch (const OperationCancelledException&) {
        throw;
    } catch (const JsonReadException& e) {
        throw AdapterException(
            PublishError::of(PublishErrorKind::platform, step + u": unexpected response"_s, false, e.message()));
    } catch (...) { }
    if (isTimeout(failure))
        throw AdapterException(
            PublishError::of(PublishErrorKind::network, step + u": timed out"_s, true, transportDetails(failure)));
    if (isTransportError(failure))
        throw AdapterException(
            PublishError::of(PublishErrorKind::network, step + u": network error"_s, true, transportDetails(failure)));
    std::rethrow_exception(failure);
}

} // namespace pelmora
