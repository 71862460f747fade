#include "adapters/hashnode/hashnode_api.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/blogs_b/blogs_common.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"

#include <QStringList>

namespace pelmora {

const QUrl hashnodeDefaultEndpoint(QStringLiteral("https://gql.hashnode.com"));
const QString hashnodeRetiredHost = QStringLiteral("api.hashnode.com");

QUrl hashnodeEndpointOrDefault(const std::optional<QUrl>& endpoint)
{
    if (!endpoint || !endpoint->isValid() || endpoint->host().isEmpty()
        || endpoint->host().compare(hashnodeRetiredHost, Qt::CaseInsensitive) == 0)
        return hashnodeDefaultEndpoint;
    return *endpoint;
}

bool hashnodeTokenMayGoTo(const QUrl& endpoint)
{
    const QString scheme = endpoint.scheme().toLower();
    const QString host = endpoint.host().toLower();
    if (host.isEmpty())
        return false;
    return scheme == u"https" || (scheme == u"http" && isLocalDevHost(host));
}

// ---- the error ----

namespace {

QString errorText(const HashnodeError::Details& details)
{
    return QStringLiteral("HashnodeError(%1: %2)")
        .arg(details.code.value_or(QString::number(details.statusCode)), details.message);
}

} // namespace

HashnodeError::HashnodeError(Details details)
    : PelmoraException(errorText(details))
    , m_details(std::move(details))
{ }

bool HashnodeError::isProRequired() const
{
    return m_details.code == u"FORBIDDEN" && m_details.message.toLower().contains(u"pro");
}

bool HashnodeError::isInputError() const
{
    // An error without a code is an input error on HTTP 400 only; a coded one by its code, whatever the status.
    static const ErrorTable uncoded = { { .statuses = { 400 } } };
    static const ErrorTable coded
        = { { .codes = { QStringLiteral("BAD_USER_INPUT"), QStringLiteral("GRAPHQL_VALIDATION_FAILED") } } };
    if (!m_details.code)
        return uncoded.match(std::nullopt, m_details.statusCode) != nullptr;
    return coded.match(m_details.code) != nullptr;
}

// ---- the documents ----

namespace hashnode_documents {
const QString me = QStringLiteral("query PelmoraMe { me { id username name profilePicture publications(first: 20) { "
                                  "edges { node { id title url } } } } }");
const QString publicationById
    = QStringLiteral("query PelmoraPublication($id: ObjectId!) { publication(id: $id) { id title url } }");
const QString publicationByHost
    = QStringLiteral("query PelmoraPublication($host: String!) { publication(host: $host) { id title url } }");
const QString createImageUpload = QStringLiteral(
    "mutation CreateImageUpload($input: CreateImageUploadInput!) { createImageUploadURL(input: $input) { "
    "presignedPut { url cdnUrl key } } }");
const QString confirmImageUpload
    = QStringLiteral("mutation ConfirmImageUpload($input: ConfirmImageUploadInput!) { confirmImageUpload(input: "
                     "$input) { ok cdnUrl } }");
const QString publishPost = QStringLiteral(
    "mutation PublishPost($input: PublishPostInput!) { publishPost(input: $input) { post { id slug url } } }");
const QString publicationPosts = QStringLiteral(
    "query PelmoraOwnPosts($id: ObjectId!, $first: Int!, $after: String) { publication(id: $id) { posts(first: "
    "$first, after: $after) { edges { node { id title url publishedAt } } pageInfo { hasNextPage endCursor } } } }");
} // namespace hashnode_documents

// ---- the client ----

HashnodeApi::HashnodeApi(AdapterContext& context, QString token, QUrl endpoint)
    : JsonApi(context, std::move(endpoint), std::nullopt,
        { .auth = ApiAuth::none, .acceptsJson = true, .network = QStringLiteral("Hashnode") })
    , m_token(std::move(token))
{ }

Json HashnodeApi::requestBody(const QString& document, const Json& variables)
{
    Json body = Json::object();
    body["query"] = toStd(document);
    if (variables.is_object() && !variables.empty())
        body["variables"] = variables;
    return body;
}

Json HashnodeApi::readAnswer(const PelmoraResponse& response, const QString& host, const DateTime& now)
{
    const int status = response.statusCode;
    const auto raw = [&response]() -> std::optional<QString> {
        const QString body = response.body();
        if (body.isEmpty())
            return std::nullopt;
        return JsonApi::rawText(body);
    };
    const auto retryAfter = [&response, &now]() { return response.retryAfter(now); };
    static const ErrorTable redirects = { { .statuses = statusesFrom(300, 399) } };
    if (redirects.match(std::nullopt, status)) {
        QString message = QStringLiteral("Hashnode's API at %1 answered HTTP %2").arg(host).arg(status);
        const QString location = response.headers.value(QStringLiteral("location")).trimmed();
        if (!location.isEmpty())
            message += QStringLiteral(" (moved to %1)").arg(location);
        throw HashnodeError({ .message = message, .statusCode = status, .raw = raw() });
    }
    const Json answer = response.jsonMap();
    const QList<Json> errors = blogs_b::blogList(answer::member(answer, "errors"));
    if (!errors.isEmpty()) {
        const Json first = blogs_b::blogMap(&errors.first());
        const Json extensions = blogs_b::blogMap(answer::member(first, "extensions"));
        QStringList messages;
        for (const Json& error : errors) {
            const Json entry = blogs_b::blogMap(&error);
            if (const auto message = blogs_b::blogStr(answer::member(entry, "message")))
                messages << *message;
        }
        throw HashnodeError({ .code = blogs_b::blogStr(answer::member(extensions, "code")),
            .message = messages.join(QStringLiteral("; ")),
            .statusCode = status,
            .raw = raw(),
            .retryAfter = retryAfter(),
            .partialData = blogs_b::blogMap(answer::member(answer, "data")) });
    }
    if (!JsonApi::succeeded(status))
        throw HashnodeError({ .message = QStringLiteral("HTTP %1 from %2").arg(status).arg(host),
            .statusCode = status,
            .raw = raw(),
            .retryAfter = retryAfter() });
    if (const Json* data = answer::member(answer, "data"))
        return blogs_b::blogMap(data);
    throw HashnodeError({ .message = QStringLiteral("%1 did not answer with GraphQL (HTTP %2)").arg(host).arg(status),
        .statusCode = status,
        .raw = raw() });
}

QCoro::Task<Json> HashnodeApi::call(QString document, Json variables)
{
    auto http = this->http();
    const QUrl target = base();
    SendOptions options;
    options.headers = TextPairs { { QStringLiteral("Authorization"), m_token },
        { QStringLiteral("Accept"), QStringLiteral("application/json") } };
    options.throwOnError = false;
    const PelmoraResponse response = co_await http->postJson(target, requestBody(document, variables), options);
    co_return readAnswer(response, target.host(), m_context.clock()());
}

QCoro::Task<PelmoraResponse> HashnodeApi::putImage(QUrl url, UploadBody body, QString mimeType)
{
    using namespace std::chrono_literals;
    auto http = this->http();
    SendOptions options;
    options.headers = TextPairs { { QStringLiteral("Content-Type"), mimeType } };
    options.timeout = 300s;
    body.sendAsBody(options);
    co_return co_await http->send(QStringLiteral("PUT"), std::move(url), std::move(options));
}

// ---- errors ----

namespace {

/// What Hashnode's error codes and statuses mean, first match first. The mark "uncoded 400" is an error
/// without a code on HTTP 400: an input error.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .statuses = statusesFrom(300, 399),
            .kind = K::configuration,
            .message
            = QStringLiteral("{label}: {message}. Reconnect the account, or set the API endpoint (advanced) to "
                             "Hashnode's current GraphQL address.") },
        { .codes = { QStringLiteral("RATE_LIMITED"), QStringLiteral("TOO_MANY_REQUESTS") },
            .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: Hashnode rate limit reached"),
            .waits = true },
        { .codes = { QStringLiteral("UNAUTHENTICATED") },
            .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("{label}: Hashnode rejected the access token; reconnect the account") },
        { .codes = { QStringLiteral("FORBIDDEN") },
            .kind = K::configuration,
            .message = QStringLiteral("{label}: Hashnode only allows API access for blogs on Hashnode Pro. Upgrade the "
                                      "blog (Dashboard > Billing) or use the hand-off option."),
            .mentions = { { QStringLiteral("pro") } } },
        { .codes = { QStringLiteral("FORBIDDEN") },
            .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: this token may not post to the publication ({message})") },
        { .codes = { QStringLiteral("NOT_FOUND") },
            .kind = K::configuration,
            .message = QStringLiteral("{label}: the publication was not found; reconnect the account") },
        { .codes = { QStringLiteral("BAD_USER_INPUT"), QStringLiteral("GRAPHQL_VALIDATION_FAILED") },
            .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("{label}: {message}"),
            .marks = { QStringLiteral("uncoded 400") } },
        { .codes = { QStringLiteral("INTERNAL_SERVER_ERROR") },
            .statuses = serverErrorStatuses(),
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{label}: {message}"),
            .waits = true },
    };
    return table;
}

/// A refusal of a plain request (the image PUT): as the HTTP layer reads its status, named by the step.
PublishError plainRefusal(const HttpFailure& failure, const QString& step, const DateTime& now)
{
    return failure.toPublishError(step, now);
}

/// The image PUT's refusal: the presigned link refused (403), else as the HTTP layer reads the status.
PublishError uploadRefusal(const HttpFailure& failure, const QString& step, const DateTime& now)
{
    static const ErrorTable table = { { .statuses = { 403 },
        .kind = PublishErrorKind::platform,
        .message = QStringLiteral("{label}: the upload link was refused (expired?)") } };
    const PelmoraResponse& response = failure.response();
    const ErrorRow* row = table.match(std::nullopt, response.statusCode);
    if (!row)
        return failure.toPublishError(step, now);
    PublishError out
        = PublishError::of(row->kind, fillIn(row->message, { { u"label", step } }), row->retryable, response.body());
    out.statusCode = response.statusCode;
    return out;
}

} // namespace

PublishError hashnodePublishError(const HashnodeError& error, const QString& label)
{
    const HashnodeError::Details& d = error.details();
    const QStringList marks
        = !d.code && error.isInputError() ? QStringList { QStringLiteral("uncoded 400") } : QStringList {};
    // The Pro row is the only one that reads the words; a row without mentions matches whatever they say.
    const ErrorRow* row = errorTable().match(d.code, d.statusCode, d.message.toLower(), marks);
    PublishError out;
    if (row) {
        out = PublishError::of(
            row->kind, fillIn(row->message, { { u"label", label }, { u"message", d.message } }), row->retryable);
        if (row->notAllowed)
            out.notAllowed = true;
        if (row->waits)
            out.retryAfter = d.retryAfter;
    } else {
        out = PublishError::of(PublishErrorKind::platform, label + QStringLiteral(": ") + d.message);
    }
    out.statusCode = d.statusCode;
    out.raw = d.raw;
    return out;
}

const NetworkErrors& hashnodeUploadErrors()
{
    static const StepNamedErrors errors(uploadRefusal);
    return errors;
}

const NetworkErrors& hashnodeErrors()
{
    static const StepNamedErrors errors(plainRefusal);
    return errors;
}

} // namespace pelmora
