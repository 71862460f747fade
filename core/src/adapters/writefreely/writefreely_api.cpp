#include "adapters/writefreely/writefreely_api.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/writefreely/writefreely_adapter.h"

namespace pelmora {

// ---- answers ----

namespace writefreely_answers {

namespace {

std::optional<QString> textAt(const Json& map, const char* key)
{
    return blogStr(answer::member(map, key));
}

const Json* dataOf(const Json& answer)
{
    return answer::member(answer, "data");
}

} // namespace

std::optional<QString> errorMessage(const PelmoraResponse& response)
{
    return textAt(response.jsonMap(), "error_msg");
}

std::optional<WriteFreelyLogin> login(const PelmoraResponse& response)
{
    const Json answer = response.jsonMap();
    const std::optional<Json> data = blogMap(dataOf(answer));
    if (!data)
        return std::nullopt;
    const auto token = textAt(*data, "access_token");
    if (!token)
        return std::nullopt;
    std::optional<QString> username;
    if (const auto user = blogMap(answer::member(*data, "user")))
        username = textAt(*user, "username");
    return WriteFreelyLogin { .token = token->trimmed(), .username = username };
}

std::optional<QList<Json>> collections(const PelmoraResponse& response)
{
    const Json answer = response.jsonMap();
    const Json* data = dataOf(answer);
    if (!data || !data->is_array())
        return std::nullopt;
    QList<Json> out;
    for (const Json& item : blogList(data))
        if (item.is_object())
            out << item;
    return out;
}

std::optional<WriteFreelyPost> post(const Json& data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto id = textAt(data, "id");
    if (!id)
        return std::nullopt;
    WriteFreelyPost out;
    out.id = *id;
    out.slug = textAt(data, "slug");
    out.title = textAt(data, "title");
    out.body = answer::text(data, "body");
    if (const auto created = textAt(data, "created"))
        out.created = DateTime::tryParse(created->trimmed());
    if (const auto collection = blogMap(answer::member(data, "collection")))
        out.collectionUrl = textAt(*collection, "url");
    return out;
}

QList<WriteFreelyPost> posts(const PelmoraResponse& response)
{
    const Json answer = response.jsonMap();
    const Json* data = dataOf(answer);
    QList<Json> items = blogList(data);
    if (data && data->is_object())
        items = blogList(answer::member(*data, "posts"));
    QList<WriteFreelyPost> out;
    for (const Json& item : items)
        if (auto one = post(item))
            out << *one;
    return out;
}

std::optional<QString> photoUrl(const PelmoraResponse& response)
{
    const std::optional<Json> data = blogMap(dataOf(response.jsonMap()));
    return data ? textAt(*data, "url") : std::nullopt;
}

} // namespace writefreely_answers

// ---- the client ----

WriteFreelyApi::WriteFreelyApi(QUrl server, AdapterContext& context, std::optional<QString> token)
    : JsonApi(context, std::move(server), std::move(token),
        { .auth = ApiAuth::none, .acceptsJson = true, .network = QStringLiteral("WriteFreely") })
{ }

TextPairs WriteFreelyApi::authHeaders(const std::optional<QString>& token)
{
    TextPairs out = acceptJson();
    if (token && !token->isEmpty())
        out.append(std::pair(QStringLiteral("Authorization"), QString(QStringLiteral("Token ") + *token)));
    return out;
}

SendOptions WriteFreelyApi::options(bool retrySafe) const
{
    SendOptions out;
    out.headers = authHeaders(token());
    out.retrySafe = retrySafe;
    return out;
}

QCoro::Task<PelmoraResponse> WriteFreelyApi::login(QString username, QString password)
{
    auto http = this->http();
    const QUrl target = joinPath(base(), QStringLiteral("/api/auth/login"));
    SendOptions sending;
    sending.headers = acceptJson();
    const Json body { { "alias", toStd(username) }, { "pass", toStd(password) } };
    co_return co_await http->postJson(target, body, std::move(sending));
}

QCoro::Task<PelmoraResponse> WriteFreelyApi::collections()
{
    auto http = this->http();
    const QUrl target = joinPath(base(), QStringLiteral("/api/me/collections"));
    co_return co_await http->get(target, options(true));
}

QCoro::Task<PelmoraResponse> WriteFreelyApi::revoke()
{
    auto http = this->http();
    const QUrl target = joinPath(base(), QStringLiteral("/api/auth/me"));
    co_return co_await http->deleteRequest(target, options(true));
}

QCoro::Task<PelmoraResponse> WriteFreelyApi::createPost(std::optional<QString> alias, Json body)
{
    auto http = this->http();
    const QString path = alias ? QStringLiteral("/api/collections/") + *alias + QStringLiteral("/posts")
                               : QStringLiteral("/api/posts");
    const QUrl target = joinPath(base(), path);
    co_return co_await http->postJson(target, std::move(body), options(false));
}

QCoro::Task<PelmoraResponse> WriteFreelyApi::ownPosts()
{
    auto http = this->http();
    const QUrl target = joinPath(base(), QStringLiteral("/api/me/posts"));
    co_return co_await http->get(target, options(true));
}

QCoro::Task<PelmoraResponse> WriteFreelyApi::uploadPhoto(QUrl imageHost, HttpFilePart file)
{
    auto http = this->http();
    const QUrl target = joinPath(imageHost, QStringLiteral("/api/photos/upload"));
    SendOptions sending;
    // The image host takes the bare token, without a scheme word in front.
    TextPairs headers = acceptJson();
    headers.append(std::pair(QStringLiteral("Authorization"), token().value_or(QString())));
    sending.headers = headers;
    sending.retrySafe = true;
    const TextPairs fields;
    QList<HttpFilePart> files;
    files.append(std::move(file));
    co_return co_await http->multipart(target, fields, std::move(files), std::move(sending));
}

// ---- errors ----

namespace {

/// What WriteFreely's statuses mean, first match first. "{detail}" is ": " and the server's "error_msg" when
/// it gave one.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("{label}: the access token is no longer valid{detail}. Reconnect the account.") },
        { .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: this account is not allowed to do that{detail}") },
        { .statuses = { 404 },
            .kind = K::configuration,
            .message = QStringLiteral("{label}: blog not found on {host}{detail}. Reconnect the account."),
            .marks = { QStringLiteral("bare") } },
        { .statuses = { 410 }, .kind = K::platform, .message = QStringLiteral("{label}: gone{detail}") },
        { .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("{label}: the file is too large for {host}{detail}") },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: posting limit reached{detail}. Free {hosted} accounts can only publish "
                                      "a few posts per day."),
            .waits = true },
    };
    return table;
}

} // namespace

PublishError mapWriteFreelyFailure(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const auto message = writefreely_answers::errorMessage(response);
    const QString detail = message ? QStringLiteral(": ") + *message : QString();
    const ErrorRow* row = errorTable().match(std::nullopt, response.statusCode);
    if (!row)
        return failure.toPublishError(label + detail, now);
    const QString text = fillIn(row->message,
        { { u"label", label }, { u"detail", detail }, { u"host", response.uri.host() },
            { u"hosted", WriteFreelyAdapter::hostedName } });
    return blogRowError(*row, text, response, now, row->marks.contains(QStringLiteral("bare")));
}

const NetworkErrors& writeFreelyErrors()
{
    static const BlogErrors errors(mapWriteFreelyFailure);
    return errors;
}

namespace {

/// What refusals of an anonymous post mean before the table of every call: the server wants a sign-in.
const ErrorTable& anonymousRefusals()
{
    static const ErrorTable table = { { .statuses = { 401, 403 },
        .kind = PublishErrorKind::auth,
        .message = QStringLiteral("{label}: {host} does not take anonymous posts{detail}. Connect the blog with a "
                                  "username and password instead.") } };
    return table;
}

} // namespace

PublishError mapAnonymousPostFailure(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const ErrorRow* row = anonymousRefusals().match(std::nullopt, response.statusCode);
    if (!row)
        return mapWriteFreelyFailure(failure, label, now);
    const auto message = writefreely_answers::errorMessage(response);
    const QString text = fillIn(row->message,
        { { u"label", label }, { u"host", response.uri.host() },
            { u"detail", message ? QStringLiteral(": ") + *message : QString() } });
    return blogRowError(*row, text, response, now, false);
}

const NetworkErrors& anonymousPostErrors()
{
    static const BlogErrors errors(mapAnonymousPostFailure);
    return errors;
}

} // namespace pelmora
