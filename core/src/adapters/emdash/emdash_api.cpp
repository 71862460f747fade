#include "adapters/emdash/emdash_api.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/connect_spec.h"
#include "adapters/upload_body.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace pelmora {

// ---- what a person types ----

namespace {

/// The token EmDash shows is longer than its prefix and the shortest random part it makes.
constexpr qsizetype shortestToken = 23;

} // namespace

QString parseEmDashToken(const QString& text)
{
    static const QRegularExpression bearer(QStringLiteral("\\A[Bb][Ee][Aa][Rr][Ee][Rr]\\s+"));
    static const QRegularExpression white(QStringLiteral("\\s"));
    QString token = text.trimmed();
    token.remove(bearer);
    const QString prefix = QString::fromUtf16(emdashTokenPrefix);
    if (!token.startsWith(prefix) || token.size() < shortestToken || token.contains(white))
        throw ConnectException(QStringLiteral("That is not an EmDash API token. It starts with ") + prefix
                + QStringLiteral(" and is shown once, when you make it in Settings > API Tokens."),
            QStringLiteral("token"));
    return token;
}

QUrl parseEmDashSite(const QString& text)
{
    QString site = text.trimmed();
    if (const qsizetype cut = site.indexOf(u"/_emdash"); cut >= 0)
        site.truncate(cut);
    // An address that was only "/_emdash/…" keeps its text, so that the refusal quotes what was typed.
    return parseBlogSiteUrl(
        site.isEmpty() ? text : site, QStringLiteral("site"), QStringLiteral("EmDash site address"));
}

// ---- answers ----

Json emdashData(const PelmoraResponse& response)
{
    const Json map = response.jsonMap();
    return blogMap(answer::member(map, "data")).value_or(Json::object());
}

EmDashError emdashErrorOf(const PelmoraResponse& response)
{
    const Json map = response.jsonMap();
    const Json* error = answer::member(map, "error");
    if (!error || !error->is_object())
        return {};
    return EmDashError { blogStr(answer::member(*error, "code")).value_or(QString()).trimmed(),
        blogStr(answer::member(*error, "message")) };
}

// ---- the client ----

EmDashApi::EmDashApi(QUrl site, AdapterContext& context, std::optional<QString> token)
    : JsonApi(context, std::move(site), std::move(token),
        { .auth = ApiAuth::bearer, .acceptsJson = true, .network = QStringLiteral("EmDash") })
{ }

QUrl EmDashApi::endpoint(const QString& path, const std::optional<QMap<QString, QString>>& query) const
{
    // `path` comes with its variable parts percent-encoded (a slug, an id), so it is set as written.
    QUrl out = base();
    QString joined = out.path(QUrl::FullyEncoded);
    while (joined.endsWith(u'/'))
        joined.chop(1);
    out.setPath(joined + QStringLiteral("/_emdash/api/") + path, QUrl::TolerantMode);
    out.setQuery(QString());
    out.setFragment(QString());
    if (query && !query->isEmpty()) {
        QUrlQuery items;
        for (auto it = query->cbegin(); it != query->cend(); ++it)
            items.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(it.key())),
                QString::fromUtf8(QUrl::toPercentEncoding(it.value())));
        out.setQuery(items);
    }
    return out;
}

SendOptions EmDashApi::sendOptions(bool retrySafe) const
{
    SendOptions options;
    options.headers = headers();
    options.retrySafe = retrySafe;
    return options;
}

QCoro::Task<PelmoraResponse> EmDashApi::get(QString path, std::optional<QMap<QString, QString>> query)
{
    auto http = this->http();
    const QUrl target = endpoint(path, query);
    SendOptions options = sendOptions(true);
    co_return co_await http->get(target, std::move(options));
}

QCoro::Task<PelmoraResponse> EmDashApi::postJson(QString path, Json body)
{
    auto http = this->http();
    const QUrl target = endpoint(path);
    SendOptions options = sendOptions(false);
    co_return co_await http->postJson(target, std::move(body), std::move(options));
}

QCoro::Task<PelmoraResponse> EmDashApi::uploadMedia(UploadBody body, QString alt, QString mimeType, QString fileName,
    std::optional<qint64> height, std::optional<qint64> width)
{
    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("media"));
    TextPairs fields { { QStringLiteral("deduplicate"), QStringLiteral("true") } };
    if (!alt.isEmpty())
        fields.append({ QStringLiteral("alt"), alt });
    if (width && height && *width > 0 && *height > 0) {
        fields.append({ QStringLiteral("width"), QString::number(*width) });
        fields.append({ QStringLiteral("height"), QString::number(*height) });
    }
    QList<HttpFilePart> files { body.part(QStringLiteral("file"), fileName, mimeType) };
    // The library keeps one copy of a file sent twice ("deduplicate"), so a repeated upload is safe.
    SendOptions options = sendOptions(true);
    co_return co_await http->multipart(target, fields, std::move(files), std::move(options));
}

QCoro::Task<PelmoraResponse> EmDashApi::sitePage()
{
    auto http = this->http();
    QUrl target = base();
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    SendOptions options;
    options.headers = TextPairs { { QStringLiteral("Accept"), QStringLiteral("text/html") } };
    options.retrySafe = true;
    co_return co_await http->get(target, std::move(options));
}

// ---- errors ----

namespace {

/// What EmDash's error codes and statuses mean, first match first. The row of a missing API matches only
/// by its mark "no api": a 404 that names no code (a 404 that names one is read by its code, or by the rows
/// after it).
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .codes = { QStringLiteral("RATE_LIMITED") },
            .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: EmDash is limiting requests{detail}"),
            .waits = true },
        { .codes
            = { QStringLiteral("INVALID_TOKEN"), QStringLiteral("UNAUTHORIZED"), QStringLiteral("NOT_AUTHENTICATED") },
            .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("{label}: EmDash did not accept the API token. It may have expired or been "
                                      "revoked; make a new one in Settings > API Tokens and reconnect.") },
        { .codes = { QStringLiteral("INSUFFICIENT_SCOPE") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: the API token is missing a permission{detail}. Make a token with "
                                      "Content Read, Content Write and Media Write and reconnect.") },
        { .codes = { QStringLiteral("FORBIDDEN") },
            .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: your EmDash role is not allowed to do that{detail}") },
        { .codes = { QStringLiteral("COLLECTION_NOT_FOUND") },
            .kind = K::configuration,
            .message = QStringLiteral("{label}: this EmDash site has no \"posts\" collection{detail}. PELMORA posts "
                                      "to the blog template's Posts.") },
        { .kind = K::configuration,
            .message = QStringLiteral("{label}: {host} has no EmDash API at {path}. Reconnect with the address of "
                                      "your EmDash site."),
            .marks = { QStringLiteral("no api") } },
        { .codes = { QStringLiteral("PAYLOAD_TOO_LARGE") },
            .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("{label}: the file is too large for this EmDash site{detail}") },
        { .statuses = { 400, 409, 422 }, .kind = K::validation, .message = QStringLiteral("{label}{detail}") },
    };
    return table;
}

/// The answers that say nothing answers at the address when they name no error code.
const ErrorTable& notFound()
{
    static const ErrorTable table = { { .statuses = { 404 } } };
    return table;
}

} // namespace

bool emdashNotFound(const PelmoraResponse& response)
{
    return notFound().match(std::nullopt, response.statusCode) != nullptr;
}

PublishError mapEmDashFailure(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const EmDashError error = emdashErrorOf(response);
    const QString detail = error.message ? QStringLiteral(": ") + *error.message : QString();
    const std::optional<QString> code = error.code.isEmpty() ? std::nullopt : std::optional(error.code);
    const QStringList marks
        = !code && emdashNotFound(response) ? QStringList { QStringLiteral("no api") } : QStringList {};
    const ErrorRow* row = errorTable().match(code, response.statusCode, QString(), marks);
    if (!row)
        return failure.toPublishError(label + detail, now);
    const QString text = fillIn(row->message,
        { { u"label", label }, { u"detail", detail }, { u"host", response.uri.host() },
            { u"path", response.uri.path() } });
    if (row->kind == PublishErrorKind::configuration)
        return PublishError::of(row->kind, text, false, JsonApi::rawText(response.body()));
    return blogRowError(*row, text, response, now, false);
}

const NetworkErrors& emdashErrors()
{
    static const BlogErrors errors(mapEmDashFailure);
    return errors;
}

} // namespace pelmora
