#include "adapters/dev/devto_api.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/connect_spec.h"
#include "http/pelmora_http.h"

namespace pelmora {

const QUrl devtoDefaultBase(QStringLiteral("https://dev.to"));

QUrl devtoParseBase(const std::optional<QString>& input)
{
    const QString typed = input.value_or(QString());
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return devtoDefaultBase;
    const QUrl address(
        text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    const QString host = address.host().toLower();
    const QString scheme = address.scheme().toLower();
    // Plain http only to this computer (a community run locally, a test); never a name the network answers.
    const bool local = !host.isEmpty() && isLocalDevHost(host);
    const bool secure = scheme == u"https" || (scheme == u"http" && local);
    if (!address.isValid() || !secure || host.isEmpty() || (!host.contains(u'.') && !local))
        throw ConnectException(
            QStringLiteral("\"%1\" is not a valid https:// community address").arg(typed), QStringLiteral("instance"));
    QUrl out;
    out.setScheme(scheme);
    out.setHost(host);
    if (address.port() != -1)
        out.setPort(address.port());
    return out;
}

bool devtoKeyMayGoTo(const QUrl& base)
{
    const QString scheme = base.scheme().toLower();
    const QString host = base.host().toLower();
    if (!base.isValid() || host.isEmpty())
        return false;
    return scheme == u"https" || (scheme == u"http" && isLocalDevHost(host));
}

// ---- the client ----

DevtoApi::DevtoApi(AdapterContext& context, QUrl base, QString apiKey)
    : JsonApi(context, std::move(base), std::nullopt, { .auth = ApiAuth::none, .network = QStringLiteral("DEV") })
    , m_key(std::move(apiKey))
{ }

TextPairs DevtoApi::headersFor(const QString& apiKey)
{
    return { { QStringLiteral("api-key"), apiKey },
        { QStringLiteral("Accept"), QStringLiteral("application/vnd.forem.api-v1+json") } };
}

QCoro::Task<PelmoraResponse> DevtoApi::me()
{
    auto http = this->http();
    SendOptions options;
    options.headers = headersFor(m_key);
    options.retrySafe = true;
    co_return co_await http->get(endpoint(QStringLiteral("/api/users/me")), std::move(options));
}

QCoro::Task<PelmoraResponse> DevtoApi::createArticle(Json body)
{
    auto http = this->http();
    SendOptions options;
    options.headers = headersFor(m_key);
    co_return co_await http->postJson(endpoint(QStringLiteral("/api/articles")), std::move(body), std::move(options));
}

QCoro::Task<PelmoraResponse> DevtoApi::myArticles(int page, int perPage)
{
    auto http = this->http();
    SendOptions options;
    options.headers = headersFor(m_key);
    options.retrySafe = true;
    const QUrl target = endpoint(QStringLiteral("/api/articles/me/all"),
        { { QStringLiteral("per_page"), QString::number(perPage) },
            { QStringLiteral("page"), QString::number(page) } });
    co_return co_await http->get(target, std::move(options));
}

// ---- errors ----

namespace {

/// What DEV's statuses mean, first match first; a refusal no row names keeps the HTTP layer's reading.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("{label}: DEV rejected the API key; reconnect the account{detail}") },
        { .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: this API key may not do that{detail}") },
        { .statuses = { 422 },
            .kind = K::validation,
            .message = QStringLiteral("{label}: DEV refused the article{detail}") },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: DEV rate limit reached{detail}"),
            .waits = true },
    };
    return table;
}

PublishError refused(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    return devtoError(failure, label, now);
}

} // namespace

PublishError devtoError(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    // A refusal no row names keeps the HTTP layer's reading, with DEV's reason added below a server error.
    static const ErrorTable belowServerErrors = { { .statuses = statusesFrom(100, 499) } };
    PublishError base = failure.toPublishError(label, now);
    const auto said = blogs_b::blogStr(answer::member(response.jsonMap(), "error"));
    const QString detail = said ? QStringLiteral(": ") + *said : QString();
    PublishError out = base;
    if (const ErrorRow* row = errorTable().match(std::nullopt, status)) {
        out = PublishError::of(
            row->kind, fillIn(row->message, { { u"label", label }, { u"detail", detail } }), row->retryable, base.raw);
        if (row->notAllowed)
            out.notAllowed = true;
        if (row->waits)
            out.retryAfter = response.retryAfter(now).value_or(devtoDefaultRetry);
    } else if (said && belowServerErrors.match(std::nullopt, status)) {
        out.message = base.message + detail;
    }
    out.statusCode = status;
    return out;
}

const NetworkErrors& devtoErrors()
{
    static const StepNamedErrors errors(refused);
    return errors;
}

// ---- answers ----

namespace devto_answers {

std::optional<User> user(const Json& answer)
{
    const Json* idValue = answer::member(answer, "id");
    std::optional<QString> id;
    if (const auto number = blogs_b::blogInt(idValue))
        id = QString::number(*number);
    else
        id = blogs_b::blogStr(idValue);
    const auto username = blogs_b::blogStr(answer::member(answer, "username"));
    if (!id || !username)
        return std::nullopt;
    return User { *id, *username, blogs_b::blogStr(answer::member(answer, "name")),
        blogs_b::blogStr(answer::member(answer, "profile_image")) };
}

Article article(const PelmoraResponse& response, const QUrl& base)
{
    const Json answer = response.jsonMap();
    const Json* idValue = answer::member(answer, "id");
    Article out;
    if (const auto number = blogs_b::blogInt(idValue))
        out.id = QString::number(*number);
    else
        out.id = blogs_b::blogStr(idValue);
    out.url = blogs_b::blogStr(answer::member(answer, "url"));
    if (!out.url) {
        const QString location = response.headers.value(QStringLiteral("location")).trimmed();
        if (!location.isEmpty())
            out.url = location;
    }
    if (!out.url)
        if (const auto path = blogs_b::blogStr(answer::member(answer, "path")))
            out.url = base.resolved(QUrl(*path)).toString();
    return out;
}

} // namespace devto_answers

} // namespace pelmora
