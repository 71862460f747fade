#include "adapters/mastodon/mastodon_api.h"

#include "characters/graphemes.h"

#include <QMimeDatabase>

namespace pelmora {

namespace {

using namespace Qt::StringLiterals;

TextPairs acceptJson()
{
    return {{u"Accept"_s, u"application/json"_s}};
}

bool is2xx(int status)
{
    return status >= 200 && status < 300;
}

QString extensionOf(const QString& mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    const QString suffix = type.isValid() ? type.preferredSuffix() : QString();
    return suffix.isEmpty() ? u"bin"_s : suffix;
}

std::optional<std::chrono::milliseconds> rateLimitReset(const PelmoraResponse& response, const DateTime& now)
{
    const QString header = response.headers.value(u"x-ratelimit-reset"_s).trimmed();
    if (header.isEmpty())
        return std::nullopt;
    const auto at = DateTime::tryParse(header);
    if (!at)
        return std::nullopt;
    const auto diff = *at - now;
    if (diff.count() <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(diff);
}

QString statusLine(int status)
{
    return u"HTTP "_s + QString::number(status);
}

} // namespace

MastodonApi::MastodonApi(AdapterContext& context, QUrl base, std::optional<QString> accessToken, Delay delay)
    : m_context(context)
    , m_base(std::move(base))
    , m_accessToken(std::move(accessToken))
    , m_delay(std::move(delay))
{
}

QUrl MastodonApi::url(const QString& path) const
{
    QUrl out = m_base;
    out.setPath(path);
    out.setQuery(QString());
    out.setFragment(QString());
    return out;
}

TextPairs MastodonApi::auth() const
{
    TextPairs headers = acceptJson();
    if (m_accessToken)
        headers.append({u"Authorization"_s, u"Bearer "_s + *m_accessToken});
    return headers;
}

QCoro::Task<Json> MastodonApi::verifyCredentials()
{
    auto http = m_context.http();
    const QUrl target = url(u"/api/v1/accounts/verify_credentials"_s);
    SendOptions options;
    options.headers = auth();
    const PelmoraResponse response = co_await http->get(target, options);
    co_return response.jsonMap();
}

QCoro::Task<std::optional<MastodonInstanceProfile>> MastodonApi::fetchInstance(
    std::optional<std::chrono::milliseconds> timeout)
{
    auto http = m_context.http();
    const QUrl base = m_base;
    co_return co_await fetchInstanceVia(http, base, timeout);
}

QCoro::Task<std::optional<MastodonInstanceProfile>> MastodonApi::fetchInstanceVia(
    std::shared_ptr<PelmoraHttp> http, QUrl base, std::optional<std::chrono::milliseconds> timeout)
{
    const QString baseText = base.toString(QUrl::StripTrailingSlash);
    for (const QString& path : {u"/api/v2/instance"_s, u"/api/v1/instance"_s}) {
        QUrl target = base;
        target.setPath(path);
        target.setQuery(QString());
        SendOptions options;
        options.headers = acceptJson();
        options.throwOnError = false;
        options.timeout = timeout;
        const PelmoraResponse response = co_await http->get(target, options);
        if (!is2xx(response.statusCode))
            continue;
        const auto document = response.json();
        if (document && document->is_object())
            co_return MastodonInstanceProfile::fromInstanceJson(*document, baseText);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MastodonNodeInfoSoftware>> MastodonApi::fetchNodeInfoSoftware()
{
    auto http = m_context.http();
    const QUrl wellKnown = url(u"/.well-known/nodeinfo"_s);
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    const PelmoraResponse index = co_await http->get(wellKnown, options);
    if (!is2xx(index.statusCode))
        co_return std::nullopt;
    const Json links = index.jsonMap().value("links", Json());
    if (!links.is_array())
        co_return std::nullopt;
    static const QString schema = u"nodeinfo.diaspora.software/ns/schema/"_s;
    std::optional<QUrl> best;
    double bestVersion = -1;
    for (const Json& link : links) {
        if (!link.is_object())
            continue;
        const auto href = mastodon_json::text(mastodon_json::member(link, "href"));
        const Json* relValue = mastodon_json::member(link, "rel");
        const QString rel = relValue && relValue->is_string() ? toQString(relValue->get<std::string>()) : QString();
        if (!href || !rel.contains(schema))
            continue;
        const QUrl hrefUrl(*href, QUrl::StrictMode);
        if (!hrefUrl.isValid() || hrefUrl.host().compare(m_base.host(), Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        double version = rel.mid(rel.lastIndexOf(u'/') + 1).toDouble(&ok);
        if (!ok)
            version = 0;
        if (version > bestVersion) {
            bestVersion = version;
            best = hrefUrl;
        }
    }
    if (!best)
        co_return std::nullopt;
    const QUrl documentUrl = *best;
    const PelmoraResponse document = co_await http->get(documentUrl, options);
    if (!is2xx(document.statusCode))
        co_return std::nullopt;
    const Json software = document.jsonMap().value("software", Json());
    if (!software.is_object())
        co_return std::nullopt;
    const Json* name = mastodon_json::member(software, "name");
    if (!name || !name->is_string())
        co_return std::nullopt;
    const QString trimmed = toQString(name->get<std::string>()).trimmed().toLower();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    const Json* version = mastodon_json::member(software, "version");
    std::optional<QString> versionText;
    if (version && version->is_string())
        versionText = toQString(version->get<std::string>());
    co_return MastodonNodeInfoSoftware{trimmed, versionText};
}

QCoro::Task<MastodonOAuthMetadata> MastodonApi::fetchOAuthMetadata()
{
    MastodonOAuthMetadata metadata;
    metadata.authorizationEndpoint = url(u"/oauth/authorize"_s);
    metadata.tokenEndpoint = url(u"/oauth/token"_s);
    metadata.revocationEndpoint = url(u"/oauth/revoke"_s);
    auto http = m_context.http();
    const QUrl target = url(u"/.well-known/oauth-authorization-server"_s);
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    const PelmoraResponse response = co_await http->get(target, options);
    const Json document = response.jsonMap();
    if (!is2xx(response.statusCode) || document.empty())
        co_return metadata;
    auto endpoint = [&](const char* key, QUrl& into) {
        const Json* value = mastodon_json::member(document, key);
        if (!value || !value->is_string())
            return;
        const QUrl candidate(toQString(value->get<std::string>()), QUrl::StrictMode);
        if (candidate.isValid() && candidate.host().compare(m_base.host(), Qt::CaseInsensitive) == 0
            && candidate.scheme().compare(m_base.scheme(), Qt::CaseInsensitive) == 0)
            into = candidate;
    };
    endpoint("authorization_endpoint", metadata.authorizationEndpoint);
    endpoint("token_endpoint", metadata.tokenEndpoint);
    endpoint("revocation_endpoint", metadata.revocationEndpoint);
    if (const Json* scopes = mastodon_json::member(document, "scopes_supported"); scopes && scopes->is_array())
        for (const Json& s : *scopes)
            if (s.is_string())
                metadata.scopes << toQString(s.get<std::string>());
    if (const Json* methods = mastodon_json::member(document, "code_challenge_methods_supported");
        methods && methods->is_array())
        for (const Json& m : *methods)
            if (m.is_string() && m.get<std::string>() == "S256")
                metadata.supportsS256 = true;
    co_return metadata;
}

QCoro::Task<MastodonClientCredentials> MastodonApi::registerApp(QUrl redirect, QString scopes)
{
    auto http = m_context.http();
    const QUrl target = url(u"/api/v1/apps"_s);
    const TextPairs form = {{u"client_name"_s, u"PELMORA"_s},
                            {u"redirect_uris"_s, redirect.toString()},
                            {u"scopes"_s, scopes},
                            {u"website"_s, u"https://pelmora.app"_s}};
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    const PelmoraResponse response = co_await http->postForm(target, form, options);
    const Json body = response.jsonMap();
    auto asText = [](const Json& v) { return v.is_string() ? toQString(v.get<std::string>()) : toQString(v.dump()); };
    if (is2xx(response.statusCode) && body.contains("client_id") && !body["client_id"].is_null()
        && body.contains("client_secret") && !body["client_secret"].is_null())
        co_return MastodonClientCredentials{asText(body["client_id"]), asText(body["client_secret"])};
    throw HttpFailure(response);
}

QCoro::Task<void> MastodonApi::revoke(QUrl endpoint, QString clientId, QString clientSecret, QString token)
{
    auto http = m_context.http();
    const TextPairs form = {{u"client_id"_s, clientId}, {u"client_secret"_s, clientSecret}, {u"token"_s, token}};
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    co_await http->postForm(endpoint, form, options);
}

QCoro::Task<Json> MastodonApi::postStatus(TextPairs form, std::optional<QString> idempotencyKey)
{
    auto http = m_context.http();
    const QUrl target = url(u"/api/v1/statuses"_s);
    TextPairs headers = auth();
    headers.append({u"Content-Type"_s, u"application/x-www-form-urlencoded; charset=utf-8"_s});
    if (idempotencyKey)
        headers.append({u"Idempotency-Key"_s, *idempotencyKey});
    SendOptions options;
    options.headers = headers;
    options.bytes = encodeForm(form).toUtf8();
    const QString method = u"POST"_s;
    const PelmoraResponse response = co_await http->send(method, target, options);
    co_return response.jsonMap();
}

QCoro::Task<Json> MastodonApi::accountStatuses(QString accountId, int limit, std::optional<QString> maxId,
                                               bool withToken)
{
    auto http = m_context.http();
    QUrl target = url(u"/api/v1/accounts/"_s + QString::fromLatin1(QUrl::toPercentEncoding(accountId)) + u"/statuses"_s);
    QString query = u"limit="_s + QString::number(limit) + u"&exclude_reblogs=true"_s;
    if (maxId)
        query += u"&max_id="_s + QString::fromLatin1(QUrl::toPercentEncoding(*maxId));
    target.setQuery(query, QUrl::StrictMode);
    SendOptions options;
    options.headers = withToken ? auth() : acceptJson();
    options.answerLimit = listingAnswerLimit;
    const PelmoraResponse response = co_await http->get(target, options);
    co_return response.json().value_or(Json());
}

QCoro::Task<Json> MastodonApi::scheduledStatuses(int limit)
{
    auto http = m_context.http();
    QUrl target = url(u"/api/v1/scheduled_statuses"_s);
    target.setQuery(u"limit="_s + QString::number(limit));
    SendOptions options;
    options.headers = auth();
    options.answerLimit = listingAnswerLimit;
    const PelmoraResponse response = co_await http->get(target, options);
    co_return response.json().value_or(Json());
}

QString MastodonApi::truncateGraphemes(const QString& text, int limit)
{
    // The same cluster rules as every count of the text engine.
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    if (limit < 1 || limit >= boundaries.size())
        return text;
    return text.left(boundaries[limit]);
}

QCoro::Task<QString> MastodonApi::uploadMedia(MediaAttachment attachment, MastodonUploadBody body,
                                             std::optional<QString> description,
                                             std::optional<std::int64_t> descriptionLimit,
                                             std::optional<HttpFilePart> thumbnail)
{
    QString text = description.value_or(attachment.altText.value_or(QString())).trimmed();
    if (descriptionLimit && *descriptionLimit > 0)
        text = truncateGraphemes(text, static_cast<int>(*descriptionLimit));
    TextPairs fields;
    if (!text.isEmpty())
        fields.append({u"description"_s, text});
    HttpFilePart file;
    file.field = u"file"_s;
    file.filename = attachment.fileName.value_or(u"upload."_s + extensionOf(attachment.mimeType));
    file.contentType = attachment.mimeType;
    if (body.streamFrom)
        file.stream = HttpBodyStream::openFile(*body.streamFrom);
    else
        file.bytes = body.bytes;
    QList<HttpFilePart> files{file};
    if (thumbnail)
        files.append(*thumbnail);

    auto http = m_context.http();
    SendOptions options;
    options.headers = auth();
    options.throwOnError = false;
    options.retrySafe = true;
    const QUrl v2 = url(u"/api/v2/media"_s);
    PelmoraResponse response = co_await http->multipart(v2, fields, files, options);
    if (response.statusCode == 404) {
        // The stream is read again from its start on every call.
        if (body.streamFrom)
            files[0].stream = HttpBodyStream::openFile(*body.streamFrom);
        const QUrl v1 = url(u"/api/v1/media"_s);
        response = co_await http->multipart(v1, fields, files, options);
    }
    if (!is2xx(response.statusCode))
        throw HttpFailure(response);
    const Json answer = response.jsonMap();
    const auto id = mastodon_json::idText(mastodon_json::member(answer, "id"));
    if (!id) {
        PublishError error;
        error.kind = PublishErrorKind::platform;
        error.message = u"The server accepted the upload but returned no media id"_s;
        error.raw = response.body();
        throw AdapterException(std::move(error));
    }
    const Json* mediaUrl = mastodon_json::member(answer, "url");
    const bool hasUrl = mediaUrl && !mediaUrl->is_null() && !(mediaUrl->is_string() && mediaUrl->get<std::string>().empty());
    if (response.statusCode == 202 && !hasUrl) {
        const QString mediaId = *id;
        co_await waitForProcessing(mediaId, attachment);
    }
    co_return *id;
}

QCoro::Task<void> MastodonApi::waitForProcessing(QString id, MediaAttachment attachment)
{
    const QString name = attachment.fileName.value_or(QString());
    m_context.serverWait(m_base.host() + u" is processing "_s + (name.isEmpty() ? u"the file"_s : name));
    auto http = m_context.http();
    QUrl target = m_base;
    target.setPath(u"/api/v1/media/"_s + id);
    target.setQuery(QString());
    for (int poll = 0; poll < pollCount; ++poll) {
        co_await m_context.wait(pollInterval, m_delay);
        SendOptions options;
        options.headers = auth();
        options.throwOnError = false;
        const PelmoraResponse response = co_await http->get(target, options);
        if (response.statusCode == 200)
            co_return;
        if (response.statusCode == 206)
            continue;
        if (response.statusCode == 404) {
            m_context.log().warn(u"Cannot poll media "_s + id + u" (HTTP 404); assuming it is ready"_s);
            co_return;
        }
        if (response.statusCode == 422) {
            PublishError error;
            error.kind = PublishErrorKind::validation;
            error.message = u"The server could not process "_s + (name.isEmpty() ? u"the media file"_s : name) + u": "_s
                            + errorText(response).value_or(u"unknown error"_s);
            error.statusCode = 422;
            error.raw = response.body();
            throw AdapterException(std::move(error));
        }
        throw HttpFailure(response);
    }
    PublishError error;
    error.kind = PublishErrorKind::network;
    error.retryable = true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pollInterval * pollCount).count();
    error.message = (name.isEmpty() ? u"Media"_s : name) + u" was still processing on the server after "_s
                    + QString::number(seconds) + u" s; try again later"_s;
    throw AdapterException(std::move(error));
}

QCoro::Task<bool> MastodonApi::deleteScheduledStatus(QString id)
{
    auto http = m_context.http();
    QUrl target = m_base;
    target.setPath(u"/api/v1/scheduled_statuses/"_s + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                   QUrl::TolerantMode);
    target.setQuery(QString());
    SendOptions options;
    options.headers = auth();
    options.throwOnError = false;
    const PelmoraResponse response = co_await http->deleteRequest(target, options);
    if (is2xx(response.statusCode))
        co_return true;
    if (response.statusCode == 404 || response.statusCode == 410)
        co_return false;
    throw HttpFailure(response);
}

std::optional<QString> MastodonApi::errorText(const PelmoraResponse& response)
{
    const Json body = response.jsonMap();
    for (const char* key : {"error_description", "error", "message"}) {
        const Json* value = mastodon_json::member(body, key);
        if (value && value->is_string()) {
            const QString text = toQString(value->get<std::string>()).trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return std::nullopt;
}

PublishError MastodonApi::mapFailure(const HttpFailure& failure, const std::optional<QString>& context,
                                     const DateTime& now)
{
    const PublishError base = failure.toPublishError(context, now);
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const QString p = context ? *context + u": "_s : QString();
    const auto text = errorText(response);
    const QString d = text.value_or(statusLine(status));
    const QString t = d.toLower();
    PublishError e;
    e.raw = base.raw;
    e.statusCode = status;
    e.retryable = false;
    auto set = [&](PublishErrorKind kind, QString message, bool retryable = false) {
        e.kind = kind;
        e.message = std::move(message);
        e.retryable = retryable;
        return e;
    };
    switch (status) {
    case 400:
        if (t.contains(u"idempotency"_s))
            return set(PublishErrorKind::validation, p + u"The server says this post was already submitted in the last "
                                                         "hour. Check your profile before retrying."_s);
        return set(PublishErrorKind::validation, p + d);
    case 401:
        return set(PublishErrorKind::auth, p + u"The server rejected the access token ("_s + d + u"). Reconnect the account."_s);
    case 403:
        if (t.contains(u"empty status"_s))
            return set(PublishErrorKind::validation, p + u"This server (Pixelfed) only accepts posts with at least one image"_s);
        e.notAllowed = true;
        return set(PublishErrorKind::auth,
                   p + d + u". The app may lack permission or the account is restricted; try reconnecting."_s);
    case 404:
        return set(PublishErrorKind::platform,
                   p + response.uri.path() + u" does not exist on "_s + response.uri.host() + u" ("_s + d + u")"_s);
    case 413:
        return set(PublishErrorKind::validation, p + u"The file is larger than the server accepts"_s);
    case 422:
        if (t.contains(u"scheduled"_s) && (t.contains(u"limit"_s) || t.contains(u"exceeded"_s)))
            return set(PublishErrorKind::quota, p + d, true);
        return set(PublishErrorKind::validation, p + d);
    case 429: {
        set(PublishErrorKind::quota, p + u"Rate limited by "_s + response.uri.host() + u": "_s + d, true);
        e.retryAfter = response.retryAfter(now);
        if (!e.retryAfter)
            e.retryAfter = rateLimitReset(response, now);
        return e;
    }
    default:
        break;
    }
    PublishError out = base;
    if (text)
        out.message = p + *text;
    return out;
}

} // namespace pelmora
