#include "adapters/tumblr/tumblr_api.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/multipart_body.h"
#include "adapters/upload_body.h"
#include "auth/oauth2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;
using namespace std::chrono_literals;

QString blogHost(const TumblrHosts& hosts, const QString& blogName)
{
    return blogName + u'.' + hosts.blogDomain;
}

const QString missingKeys = QStringLiteral(
    "The Tumblr keys of this account are missing. Reconnect Tumblr in Accounts and paste the four keys again.");
const QString notSignedIn = QStringLiteral("Tumblr is not signed in. Reconnect Tumblr in Accounts.");
const QString signInEnded = QStringLiteral(
    "Your Tumblr sign-in has expired (not renewed for about 42 days, or revoked). Reconnect Tumblr in Accounts.");

/// Tumblr's error codes, read before the status; the first code of `codePriority` present decides.
const ErrorTable& codeTable()
{
    static const ErrorTable table = {
        { .codes = { QStringLiteral("8023") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Tumblr's daily posting limit for this blog is reached (250 posts a day)") },
        { .codes = { QStringLiteral("8022") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("This blog's queue is full; publish or delete queued posts first") },
        { .codes = { QStringLiteral("8004") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Tumblr's daily media upload limit is reached (250 images a day)") },
        { .codes = { QStringLiteral("8011") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Tumblr's daily video limit is reached (20 videos or 60 minutes a day)") },
        { .codes = { QStringLiteral("8010") },
            .kind = K::platform,
            .retryable = true,
            .message = QStringLiteral("Tumblr is still processing your previous video; try again in a few minutes") },
        { .codes = { QStringLiteral("8008") },
            .kind = K::validation,
            .message = QStringLiteral("Tumblr does not allow videos in reblogs") },
        { .codes = { QStringLiteral("8005") },
            .kind = K::validation,
            .message = QStringLiteral("Tumblr cannot accept this media format") },
        { .codes = { QStringLiteral("8001"), QStringLiteral("8016") },
            .kind = K::validation,
            .message = QStringLiteral("Tumblr rejected the post content") },
        { .codes = { QStringLiteral("8006"), QStringLiteral("8009") },
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("Tumblr had an upload error; try again"),
            .waits = true },
    };
    return table;
}

constexpr std::array<std::int64_t, 11> codePriority
    = { 8023, 8022, 8004, 8011, 8010, 8008, 8005, 8001, 8016, 8006, 8009 };

/// The waits of the code rows: a day for the daily limits, five minutes for a video still processing.
std::optional<std::chrono::milliseconds> codeWait(std::int64_t code)
{
    switch (code) {
    case 8023:
    case 8004:
    case 8011:
        return 86400s;
    case 8010:
        return 300s;
    default:
        return std::nullopt;
    }
}

/// Tumblr's statuses, when no code decided. The row of 400 is worded again for the error code 0.
const ErrorTable& statusTable()
{
    static const ErrorTable table = {
        { .statuses = { 400 }, .kind = K::validation, .message = QStringLiteral("Tumblr rejected the post") },
        { .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("Tumblr sign-in expired or was revoked; reconnect Tumblr in Accounts") },
        { .statuses = { 403 },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("Tumblr refused: you may not post to this blog with this sign-in") },
        { .statuses = { 404 },
            .kind = K::configuration,
            .message = QStringLiteral(
                "Tumblr could not find this blog (renamed or deleted?); reconnect Tumblr and pick the blog again"),
            .marks = { QStringLiteral("bare") } },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Tumblr rate limit reached"),
            .marks = { QStringLiteral("rateLimit") } },
        { .statuses = { 503 },
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("Tumblr posting is temporarily unavailable"),
            .waits = true },
    };
    return table;
}

std::optional<std::int64_t> codeOf(const Json& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned())
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    QString text;
    if (value.is_string())
        text = toQString(value.get<std::string>());
    else if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    } else
        return std::nullopt;
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

} // namespace

// ---- requests ----

TumblrAuth TumblrAuth::bearer(const QString& accessToken)
{
    return TumblrAuth { TumblrApi::bearerHeaders(accessToken) };
}

TextPairs TumblrAuth::requestHeaders(
    const QString& method, const QUrl& url, const TextPairs& form, const std::optional<QString>& contentType) const
{
    TextPairs out = headers;
    if (signer)
        out += signer->headers(method, url, form);
    out.append({ QStringLiteral("Accept"), QStringLiteral("application/json") });
    if (contentType)
        out.append({ QStringLiteral("Content-Type"), *contentType });
    return out;
}

QByteArray TumblrMultipart::bytes() const
{
    QByteArray joined;
    for (const UploadBody& piece : pieces)
        joined += piece.bytes();
    return joined;
}

namespace TumblrApi {

QUrl authorizationEndpoint(const TumblrHosts& hosts)
{
    return endpointAt(hosts.web, QStringLiteral("/oauth2/authorize"));
}

QUrl tokenEndpoint(const TumblrHosts& hosts)
{
    return endpointAt(hosts.api, QStringLiteral("/v2/oauth2/token"));
}

QUrl userInfoEndpoint(const TumblrHosts& hosts)
{
    return endpointAt(hosts.api, QStringLiteral("/v2/user/info"));
}

QUrl postsEndpoint(const TumblrHosts& hosts, const QString& blog)
{
    return endpointAt(hosts.api, QStringLiteral("/v2/blog/") + blog + QStringLiteral("/posts"));
}

QUrl deleteEndpoint(const TumblrHosts& hosts, const QString& blog)
{
    return endpointAt(hosts.api, QStringLiteral("/v2/blog/") + blog + QStringLiteral("/post/delete"));
}

QString avatarUrl(const TumblrHosts& hosts, const QString& blog)
{
    return QStringLiteral("https://") + hosts.api.host() + QStringLiteral("/v2/blog/") + blog
        + QStringLiteral("/avatar/128");
}

QString blogUrl(const TumblrHosts& hosts, const QString& blogName)
{
    return QStringLiteral("https://") + blogHost(hosts, blogName) + u'/';
}

QString postUrl(const TumblrHosts& hosts, const QString& blogName, const QString& id)
{
    return QStringLiteral("https://") + blogHost(hosts, blogName) + QStringLiteral("/post/") + id;
}

bool usesOAuth1(const ConnectedAccount& account)
{
    return account.configString(QStringLiteral("authMode")) == u"oauth1";
}

TumblrAuth authFor(
    const ConnectedAccount& account, const SecretMap& secrets, Clock clock, std::function<QString()> nonce)
{
    if (usesOAuth1(account)) {
        auto credentials = OAuth1Credentials::fromSecrets(secrets);
        if (!credentials)
            throw AdapterException(PublishError::of(K::auth, missingKeys));
        TumblrAuth auth;
        auth.signer.emplace(std::move(*credentials), std::move(clock), std::move(nonce));
        return auth;
    }
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(PublishError::of(K::auth, notSignedIn));
    if (tokens->isExpired(clock(), std::chrono::seconds(0)))
        throw AdapterException(PublishError::of(K::auth, signInEnded));
    return TumblrAuth::bearer(tokens->accessToken);
}

TextPairs bearerHeaders(const QString& token)
{
    return { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token } };
}

// ---- the multipart body ----

namespace {

/// The post's JSON first, then each file in order; a file without a name goes as "upload".
TumblrMultipart multipartOf(const Json& post, const QList<TumblrUpload>& uploads, MultipartBody body)
{
    body.field(QStringLiteral("json"), QByteArray::fromStdString(post.dump()), QStringLiteral("application/json"));
    for (const TumblrUpload& upload : uploads) {
        body.file(upload.part, upload.body, upload.mimeType,
            upload.fileName.isEmpty() ? QStringLiteral("upload") : upload.fileName);
    }
    const QString contentType = body.contentType();
    return TumblrMultipart { body.close(), contentType };
}

} // namespace

TumblrMultipart multipartWith(const Json& post, const QList<TumblrUpload>& uploads, const QString& boundary)
{
    return multipartOf(post, uploads, MultipartBody(boundary));
}

TumblrMultipart multipart(const Json& post, const QList<TumblrUpload>& uploads)
{
    return multipartOf(post, uploads, MultipartBody());
}

// ---- answers ----

std::optional<QString> createdId(const Json& body)
{
    const Json* response = answer::member(body, "response");
    if (!response || !response->is_object())
        return std::nullopt;
    const Json* value = answer::member(*response, "id_string");
    if (!value || value->is_null())
        value = answer::member(*response, "id");
    if (!value || value->is_null())
        return std::nullopt;
    QString text;
    if (value->is_string())
        text = toQString(value->get<std::string>());
    else if (value->is_number_integer() || value->is_number_unsigned())
        text = toQString(value->dump());
    else if (value->is_number_float()) {
        const double d = value->get<double>();
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15)
            text = QString::number(static_cast<qint64>(d));
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> createdId(const PelmoraResponse& response)
{
    return createdId(response.jsonMap());
}

QList<std::int64_t> errorCodes(const Json& body)
{
    QList<std::int64_t> codes;
    const Json* errors = answer::member(body, "errors");
    if (!errors || !errors->is_array())
        return codes;
    for (const Json& entry : *errors) {
        if (!entry.is_object())
            continue;
        const Json* code = answer::member(entry, "code");
        if (!code)
            continue;
        if (const auto n = codeOf(*code))
            codes.append(*n);
    }
    return codes;
}

std::optional<QString> errorText(const Json& body)
{
    QStringList said;
    const Json* errors = answer::member(body, "errors");
    if (errors && errors->is_array()) {
        for (const Json& entry : *errors) {
            if (!entry.is_object())
                continue;
            QStringList parts;
            for (const char* key : { "title", "detail" }) {
                const Json* value = answer::member(entry, key);
                if (value && value->is_string() && !value->get_ref<const std::string&>().empty())
                    parts << toQString(value->get<std::string>());
            }
            const QString joined = parts.join(QStringLiteral(": "));
            if (!joined.isEmpty())
                said << joined;
        }
    }
    if (!said.isEmpty())
        return said.join(QStringLiteral("; "));
    const Json* meta = answer::member(body, "meta");
    if (meta && meta->is_object()) {
        const Json* msg = answer::member(*meta, "msg");
        if (msg && msg->is_string())
            return toQString(msg->get<std::string>());
    }
    return std::nullopt;
}

std::chrono::milliseconds rateLimitWait(const PelmoraResponse& response, const DateTime& now)
{
    if (const auto wait = response.retryAfter(now))
        return *wait;
    const auto spent = [&response](const char* name) {
        const auto it = response.headers.find(QString::fromLatin1(name));
        return it != response.headers.end() && it->trimmed() == u"0";
    };
    if (spent("x-ratelimit-perday-remaining"))
        return 86400s;
    if (spent("x-ratelimit-perhour-remaining"))
        return 3600s;
    return 60s;
}

PublishError mapFailure(const HttpFailure& failure, const QString& context, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const PublishError generic = failure.toPublishError(context, now);
    const Json body = response.jsonMap();
    const QList<std::int64_t> codes = errorCodes(body);
    const std::optional<QString> text = errorText(body);
    const QString suffix = text ? QStringLiteral(" (") + *text + u')' : QString();

    const auto worded = [&](const ErrorRow& row, bool keepsStatus) {
        PublishError error = PublishError::of(row.kind, row.message + suffix, row.retryable);
        if (keepsStatus) {
            error.statusCode = response.statusCode;
            error.raw = generic.raw;
        }
        if (row.notAllowed)
            error.notAllowed = true;
        if (row.waits)
            error.retryAfter = response.retryAfter(now);
        return error;
    };

    for (const std::int64_t code : codePriority) {
        if (!codes.contains(code))
            continue;
        const ErrorRow* row = codeTable().match(QString::number(code));
        PublishError error = worded(*row, true);
        if (const auto wait = codeWait(code))
            error.retryAfter = *wait;
        return error;
    }

    if (const ErrorRow* row = statusTable().match(std::nullopt, response.statusCode)) {
        if (row->kind == K::validation && codes.contains(0)) {
            PublishError error = PublishError::of(
                K::network, QStringLiteral("Tumblr had a temporary problem; try again") + suffix, true);
            error.statusCode = response.statusCode;
            error.raw = generic.raw;
            return error;
        }
        PublishError error = worded(*row, !row->marks.contains(QStringLiteral("bare")));
        if (row->marks.contains(QStringLiteral("rateLimit")))
            error.retryAfter = rateLimitWait(response, now);
        return error;
    }
    if (!text)
        return generic;
    PublishError error = generic;
    error.message += suffix;
    return error;
}

Json userOf(const Json& body)
{
    const Json* response = answer::member(body, "response");
    if (!response || !response->is_object())
        return Json::object();
    const Json* user = answer::member(*response, "user");
    if (!user || !user->is_object())
        return Json::object();
    return *user;
}

QList<TumblrBlog> blogsOf(const Json& user)
{
    QList<TumblrBlog> blogs;
    const Json* list = answer::member(user, "blogs");
    if (!list || !list->is_array())
        return blogs;
    for (const Json& entry : *list) {
        if (!entry.is_object())
            continue;
        const auto name = answer::nonEmptyText(entry, "name");
        if (!name)
            continue;
        blogs.append(TumblrBlog { .name = *name,
            .uuid = answer::text(entry, "uuid").value_or(QString()),
            .url = answer::text(entry, "url").value_or(QString()),
            .title = answer::text(entry, "title").value_or(QString()),
            .primary = answer::flag(entry, "primary").value_or(false) });
    }
    return blogs;
}

std::chrono::seconds scheduleLead(std::int64_t totalBytes)
{
    const std::int64_t bytes = std::max<std::int64_t>(0, totalBytes);
    return std::chrono::seconds((bytes + 153'599) / 153'600 + 300);
}

} // namespace TumblrApi

// ---- the client ----

TumblrClient::TumblrClient(AdapterContext& context, const TumblrHosts& hosts, TumblrAuth auth)
    : JsonApi(context, hosts.api, std::nullopt,
        Setup { .auth = ApiAuth::none, .acceptsJson = true, .network = QStringLiteral("Tumblr") })
    , m_hosts(hosts)
    , m_auth(std::move(auth))
{ }

SendOptions TumblrClient::signedOptions(
    const QString& method, const QUrl& url, const TextPairs& form, const std::optional<QString>& contentType) const
{
    SendOptions options;
    TextPairs headers = m_auth.headers;
    headers.append({ QStringLiteral("Accept"), QStringLiteral("application/json") });
    if (contentType)
        headers.append({ QStringLiteral("Content-Type"), *contentType });
    options.headers = headers;
    // A fresh nonce and time for every sending, the retries of the HTTP client included.
    if (m_auth.signer) {
        const OAuth1Signer signer = *m_auth.signer;
        options.signHeaders = [signer, method, url, form] { return signer.headers(method, url, form); };
    }
    return options;
}

QCoro::Task<PelmoraResponse> TumblrClient::userInfo()
{
    const QUrl url = TumblrApi::userInfoEndpoint(m_hosts);
    SendOptions options = signedOptions(QStringLiteral("GET"), url, {});
    co_return co_await http()->send(QStringLiteral("GET"), url, std::move(options));
}

QCoro::Task<PelmoraResponse> TumblrClient::createPost(QString blog, Json post, QList<TumblrUpload> uploads)
{
    const QUrl url = TumblrApi::postsEndpoint(m_hosts, blog);
    if (uploads.isEmpty()) {
        SendOptions options = signedOptions(QStringLiteral("POST"), url, {});
        options.jsonBody = std::move(post);
        co_return co_await http()->send(QStringLiteral("POST"), url, std::move(options));
    }
    TumblrMultipart body = TumblrApi::multipart(post, uploads);
    SendOptions options = signedOptions(QStringLiteral("POST"), url, {}, body.contentType);
    // All in memory it goes as it always went; with a video's file among it, as one stream.
    const bool inMemory = std::none_of(
        body.pieces.cbegin(), body.pieces.cend(), [](const UploadBody& piece) { return piece.fromFile(); });
    if (inMemory)
        options.bytes = body.bytes();
    else
        options.stream = UploadBody::joined(body.pieces);
    co_return co_await http()->send(QStringLiteral("POST"), url, std::move(options));
}

QCoro::Task<PelmoraResponse> TumblrClient::deletePost(QString blog, QString id)
{
    const QUrl url = TumblrApi::deleteEndpoint(m_hosts, blog);
    const TextPairs form { { QStringLiteral("id"), id } };
    SendOptions options = signedOptions(QStringLiteral("POST"), url, form);
    options.form = form;
    co_return co_await http()->send(QStringLiteral("POST"), url, std::move(options));
}

const NetworkErrors& tumblrErrors()
{
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene&, const DateTime& now) {
            return TumblrApi::mapFailure(failure, QStringLiteral("Posting to Tumblr"), now);
        },
        ReachWording { .timedOut = QStringLiteral("Could not reach Tumblr: {reason}"),
            .transport = QStringLiteral("Could not reach Tumblr: {reason}") });
    return errors;
}

} // namespace pelmora
