#include "adapters/micropub/micropub_api.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/connect_spec.h"
#include "util/exceptions.h"
#include "util/html_entities.h"
#include "util/redaction.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace pelmora {

const QString MicroblogService::name = QStringLiteral("Micro.blog");
const QString MicroblogService::host = QStringLiteral("micro.blog");
const QString MicroblogService::micropubEndpoint = QStringLiteral("https://micro.blog/micropub");

bool MicroblogService::hosts(const QUrl& site)
{
    const QString h = site.host().toLower();
    return h == host || h.endsWith(u'.' + host);
}

namespace {

const QString siteField = QStringLiteral("me");

QString hostOf(const QUrl& address)
{
    return address.host().isEmpty() ? address.toString() : address.host();
}

// A target resolved against a base address (RFC 3986, section 5); none when it does not parse.
std::optional<QUrl> resolvedTarget(const QString& target, const QUrl& base)
{
    if (target.trimmed().isEmpty()) {
        QUrl same = base;
        same.setFragment(QString());
        return same;
    }
    const QUrl reference(target.trimmed(), QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    return base.resolved(reference);
}

void addRels(QList<RelLink>& out, const QString& rels, const QUrl& target)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& rel : rels.toLower().split(space, Qt::SkipEmptyParts))
        out.append(RelLink { rel, target });
}

// The page without its comments and the contents of its scripts and styles, where a "<link" is no element.
QString withoutInertText(const QString& html)
{
    static const QRegularExpression inert(QStringLiteral("<!--.*?(?:-->|$)|<(script|style|template|textarea|title)"
                                                         "\\b[^>]*>.*?(?:</\\1\\s*>|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out = html;
    out.replace(inert, QStringLiteral(" "));
    return out;
}

std::optional<QString> attributeOf(const QString& tag, const QString& name)
{
    const QRegularExpression attribute(QStringLiteral("\\s") + QRegularExpression::escape(name)
            + QStringLiteral("\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = attribute.match(tag);
    if (!match.hasMatch())
        return std::nullopt;
    for (int group = 1; group <= 3; ++group)
        if (match.capturedStart(group) >= 0)
            return match.captured(group);
    return std::nullopt;
}

std::optional<QUrl> optionalUrl(const Json& document, const char* key, const QUrl& base)
{
    const std::optional<QString> text = blogs_b::blogStr(answer::member(document, key));
    return text ? resolvedTarget(*text, base) : std::nullopt;
}

std::optional<QUrl> firstOf(const QList<RelLink>& links, QStringView rel)
{
    for (const RelLink& link : links)
        if (link.rel == rel)
            return link.target;
    return std::nullopt;
}

QList<MicropubTarget> targetsOf(const Json* list)
{
    QList<MicropubTarget> out;
    for (const Json& entry : blogs_b::blogList(list)) {
        const std::optional<QString> uid = blogs_b::blogStr(answer::member(blogs_b::blogMap(&entry), "uid"));
        if (!uid)
            continue;
        const Json map = blogs_b::blogMap(&entry);
        out.append(MicropubTarget { *uid, blogs_b::blogStr(answer::member(map, "name")).value_or(*uid) });
    }
    return out;
}

// What a page fetch ended with: its answer, or a ConnectException worded by `unreachable` for a failure of
// the transport. A cancellation and a bug pass on.
QCoro::Task<PelmoraResponse> fetched(
    AdapterContext& context, QUrl address, QString accept, std::function<ConnectException(const QString&)> unreachable)
{
    SendOptions options;
    options.headers = TextPairs { { QStringLiteral("Accept"), accept } };
    options.throwOnError = false;
    options.retrySafe = true;
    std::optional<PelmoraResponse> answer;
    auto http = context.http();
    const StepFailure failed
        = co_await bestEffort([&]() -> QCoro::Task<void> { answer = co_await http->get(address, options); });
    if (failed)
        throw unreachable(exceptionMessage(failed.error));
    co_return std::move(*answer);
}

} // namespace

bool micropubAddressSafe(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLocalDevHost(address.host()));
}

QUrl canonicalMe(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter your site address, e.g. https://yourname.") + MicroblogService::host + u'/',
            siteField);
    const QUrl parsed(
        text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"https" && scheme != u"http")
        || !parsed.userInfo().isEmpty())
        throw ConnectException(QStringLiteral("\"%1\" is not a valid site address").arg(typed), siteField);
    QUrl out = parsed;
    out.setScheme(scheme);
    out.setFragment(QString());
    if (out.path().isEmpty())
        out.setPath(QStringLiteral("/"));
    if (!micropubAddressSafe(out))
        throw ConnectException(QStringLiteral("PELMORA signs in to %1 only over https://, which keeps your sign-in "
                                              "private. Enter your site's https:// address.")
                                   .arg(out.host()),
            siteField);
    return out;
}

QList<RelLink> parseLinkHeader(const std::optional<QString>& header, const QUrl& base)
{
    QList<RelLink> out;
    if (!header || header->trimmed().isEmpty())
        return out;
    static const QRegularExpression link(
        QStringLiteral("<([^>]*)>((?:\\s*;\\s*[^;,\"=\\s]+\\s*(?:=\\s*(?:\"(?:[^\"\\\\]|\\\\.)*\"|[^;,]*))?)*)"));
    static const QRegularExpression rel(
        QStringLiteral("(?:^|;)\\s*rel\\s*=\\s*(?:\"((?:[^\"\\\\]|\\\\.)*)\"|([^;,\\s]+))"),
        QRegularExpression::CaseInsensitiveOption);
    auto links = link.globalMatch(*header);
    while (links.hasNext()) {
        const QRegularExpressionMatch match = links.next();
        const std::optional<QUrl> target = resolvedTarget(match.captured(1), base);
        if (!target)
            continue;
        const QRegularExpressionMatch relation = rel.match(match.captured(2));
        if (!relation.hasMatch())
            continue;
        QString value = relation.capturedStart(1) >= 0 ? relation.captured(1) : relation.captured(2);
        static const QRegularExpression escaped(QStringLiteral("\\\\(.)"));
        value.replace(escaped, QStringLiteral("\\1"));
        addRels(out, value, *target);
    }
    return out;
}

QList<RelLink> parseHtmlLinks(const QString& html, const QUrl& page)
{
    QList<RelLink> out;
    const QString text = withoutInertText(html);
    QUrl base = page;
    static const QRegularExpression baseTag(
        QStringLiteral("<base\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    auto bases = baseTag.globalMatch(text);
    while (bases.hasNext()) {
        const std::optional<QString> href = attributeOf(bases.next().captured(0), QStringLiteral("href"));
        if (!href)
            continue;
        if (const std::optional<QUrl> resolved = resolvedTarget(decodeHtmlEntities(href->trimmed()), page))
            base = *resolved;
        break;
    }
    static const QRegularExpression linkTag(
        QStringLiteral("<link\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    auto tags = linkTag.globalMatch(text);
    while (tags.hasNext()) {
        const QString tag = tags.next().captured(0);
        const std::optional<QString> rels = attributeOf(tag, QStringLiteral("rel"));
        const std::optional<QString> href = attributeOf(tag, QStringLiteral("href"));
        if (!rels || !href)
            continue;
        if (const std::optional<QUrl> target = resolvedTarget(decodeHtmlEntities(href->trimmed()), base))
            addRels(out, decodeHtmlEntities(*rels), *target);
    }
    return out;
}

MicropubDiscovery discoveryOfLinks(const QUrl& me, const QList<RelLink>& links)
{
    return MicropubDiscovery {
        .me = me,
        .authorizationEndpoint = firstOf(links, u"authorization_endpoint"),
        .tokenEndpoint = firstOf(links, u"token_endpoint"),
        .micropubEndpoint = firstOf(links, u"micropub"),
    };
}

MicropubDiscovery discoveryWithMetadata(
    const QUrl& me, const QList<RelLink>& links, const Json& document, const QUrl& address)
{
    if (!document.is_object() || document.empty())
        throw ConnectException(
            QStringLiteral("Your IndieAuth metadata at %1 is not valid JSON.").arg(address.toString()));
    const Json* iss = answer::member(document, "authorization_response_iss_parameter_supported");
    return MicropubDiscovery {
        .me = me,
        .issuer = blogs_b::blogStr(answer::member(document, "issuer")),
        .authorizationEndpoint = optionalUrl(document, "authorization_endpoint", address),
        .tokenEndpoint = optionalUrl(document, "token_endpoint", address),
        .revocationEndpoint = optionalUrl(document, "revocation_endpoint", address),
        .micropubEndpoint = firstOf(links, u"micropub"),
        .issParameterSupported = iss && iss->is_boolean() && iss->get<bool>(),
    };
}

namespace {

struct NamedEndpoint {
    const char* what;
    const std::optional<QUrl>* address;
};

QList<NamedEndpoint> endpointsOf(const MicropubDiscovery& d)
{
    return { { "sign-in page", &d.authorizationEndpoint }, { "token endpoint", &d.tokenEndpoint },
        { "revocation endpoint", &d.revocationEndpoint }, { "Micropub endpoint", &d.micropubEndpoint } };
}

} // namespace

void requireSafeEndpoints(const MicropubDiscovery& discovery)
{
    for (const NamedEndpoint& endpoint : endpointsOf(discovery))
        if (*endpoint.address && !micropubAddressSafe(**endpoint.address))
            throw ConnectException(QStringLiteral("%1 names a %2 that is not secure (%3). PELMORA sends sign-in "
                                                  "codes and tokens only over https://; fix the address on your site.")
                                       .arg(hostOf(discovery.me), QString::fromLatin1(endpoint.what),
                                           (*endpoint.address)->toString().left(200)),
                siteField);
}

QString foreignEndpoints(const MicropubDiscovery& discovery)
{
    QStringList out;
    for (const NamedEndpoint& endpoint : endpointsOf(discovery))
        if (*endpoint.address && (*endpoint.address)->host().toLower() != discovery.me.host().toLower())
            out << QStringLiteral("%1 at %2").arg(QString::fromLatin1(endpoint.what), (*endpoint.address)->host());
    return out.join(QStringLiteral(", "));
}

QCoro::Task<MicropubDiscovery> discoverMicropub(QUrl me, AdapterContext& context)
{
    const QString host = hostOf(me);
    context.progress(QStringLiteral("Looking up ") + host);
    QString pageTypes = QStringLiteral("text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
    std::function<ConnectException(const QString&)> unreachable = [host](const QString& error) {
        return ConnectException(QStringLiteral("Could not reach %1: %2").arg(host, error), siteField);
    };
    const PelmoraResponse page = co_await fetched(context, me, std::move(pageTypes), std::move(unreachable));
    if (!JsonApi::succeeded(page))
        throw ConnectException(
            QStringLiteral("%1 answered HTTP %2. Check your site address.").arg(host).arg(page.statusCode), siteField);
    QList<RelLink> links = parseLinkHeader(page.headers.value(QStringLiteral("link")), me);
    const QString type = page.headers.value(QStringLiteral("content-type"));
    if (type.isEmpty() || type.contains(QStringLiteral("html"), Qt::CaseInsensitive))
        links += parseHtmlLinks(page.body(), me);

    const std::optional<QUrl> metadata = firstOf(links, u"indieauth-metadata");
    if (!metadata) {
        MicropubDiscovery discovery = discoveryOfLinks(me, links);
        requireSafeEndpoints(discovery);
        co_return discovery;
    }
    const QUrl address = *metadata;
    if (!micropubAddressSafe(address))
        throw ConnectException(QStringLiteral("%1 names IndieAuth metadata that is not secure (%2). PELMORA "
                                              "signs in only over https://; fix the address on your site.")
                                   .arg(host, address.toString(QUrl::FullyEncoded).left(200)),
            siteField);
    QString jsonType = QStringLiteral("application/json");
    std::function<ConnectException(const QString&)> unreadable = [address](const QString& error) {
        return ConnectException(QStringLiteral("Could not read your IndieAuth metadata at %1: %2")
                                    .arg(address.toString(QUrl::FullyEncoded), error));
    };
    const PelmoraResponse answer = co_await fetched(context, address, std::move(jsonType), std::move(unreadable));
    if (!JsonApi::succeeded(answer))
        throw ConnectException(QStringLiteral("Your IndieAuth metadata at %1 answered HTTP %2.")
                                   .arg(address.toString(QUrl::FullyEncoded))
                                   .arg(answer.statusCode));
    MicropubDiscovery discovery = discoveryWithMetadata(me, links, answer.json().value_or(Json()), address);
    requireSafeEndpoints(discovery);
    co_return discovery;
}

MicropubConfig readMicropubConfig(const Json& config, const QUrl& micropubEndpoint)
{
    MicropubConfig out;
    if (const std::optional<QString> media = blogs_b::blogStr(answer::member(config, "media-endpoint")))
        out.mediaEndpoint = resolvedTarget(*media, micropubEndpoint);
    out.syndicateTo = targetsOf(answer::member(config, "syndicate-to"));
    out.destinations = targetsOf(answer::member(config, "destination"));
    const Json* types = answer::member(config, "post-types");
    if (types && types->is_array()) {
        QStringList names;
        for (const Json& entry : *types) {
            const Json map = blogs_b::blogMap(&entry);
            if (const std::optional<QString> type = blogs_b::blogStr(answer::member(map, "type")))
                names << *type;
        }
        out.postTypes = names;
    }
    return out;
}

QString encodeFormPairs(const TextPairs& pairs)
{
    QStringList items;
    items.reserve(pairs.size());
    for (const auto& [name, value] : pairs)
        items << percentEncodeComponent(name, true) + u'=' + percentEncodeComponent(value, true);
    return items.join(u'&');
}

namespace {

std::optional<QString> resolvedAddress(const std::optional<QString>& text, const QUrl& base)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const std::optional<QUrl> resolved = resolvedTarget(*text, base);
    return resolved ? std::optional(resolved->toString(QUrl::FullyEncoded)) : std::nullopt;
}

} // namespace

std::optional<QString> createdAddress(const PelmoraResponse& response, const QUrl& endpoint)
{
    if (auto location = resolvedAddress(response.headers.value(QStringLiteral("location")), endpoint))
        return location;
    const Json body = response.jsonMap();
    if (auto url = blogs_b::blogStr(answer::member(body, "url")))
        return url;
    return blogs_b::blogStr(answer::member(body, "preview"));
}

std::optional<QString> uploadedAddress(const PelmoraResponse& response, const QUrl& endpoint)
{
    if (auto location = resolvedAddress(response.headers.value(QStringLiteral("location")), endpoint))
        return location;
    return resolvedAddress(blogs_b::blogStr(answer::member(response.jsonMap(), "url")), endpoint);
}

// ---- refusals ----

namespace {

const ErrorTable& micropubTable()
{
    static const ErrorTable table {
        ErrorRow { .statuses = { 429 },
            .kind = PublishErrorKind::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: rate limited{suffix}"),
            .waits = true },
        ErrorRow { .codes = { QStringLiteral("unauthorized"), QStringLiteral("invalid_token") },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("{label}: your site rejected the access token; reconnect the account{suffix}") },
        ErrorRow { .codes = { QStringLiteral("insufficient_scope") },
            .kind = PublishErrorKind::auth,
            .notAllowed = true,
            .message = QStringLiteral(
                "{label}: the token lacks the needed permission (scope \"create\"/\"media\"); reconnect{suffix}") },
        ErrorRow { .codes = { QStringLiteral("forbidden") },
            .kind = PublishErrorKind::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: your site says this account may not post here{suffix}") },
        ErrorRow { .codes = { QStringLiteral("invalid_request") },
            .kind = PublishErrorKind::validation,
            .message = QStringLiteral("{label}: your site rejected the post{suffix}") },
    };
    return table;
}

} // namespace

PublishError micropubError(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    PublishError generic = failure.toPublishError(label, now);
    const Json body = response.jsonMap();
    const std::optional<QString> code = blogs_b::blogStr(answer::member(body, "error"));
    const std::optional<QString> description = blogs_b::blogStr(answer::member(body, "error_description"));
    const QString suffix = description ? QStringLiteral(" (") + redactSecrets(*description) + u')' : QString();
    if (const ErrorRow* row = micropubTable().match(code, response.statusCode)) {
        PublishError e = blogRowError(
            *row, fillIn(row->message, { { u"label", label }, { u"suffix", suffix } }), response, now, false);
        e.raw = generic.raw;
        return e;
    }
    if (!description || serverErrorStatuses().contains(response.statusCode))
        return generic;
    generic.message += suffix;
    return generic;
}

const NetworkErrors& micropubErrors()
{
    static const StepNamedErrors errors(micropubError);
    return errors;
}

// ---- the client ----

MicropubApi::MicropubApi(AdapterContext& context, QUrl micropubEndpoint, QString token)
    : JsonApi(context, std::move(micropubEndpoint), std::move(token),
        Setup { .auth = ApiAuth::bearer, .acceptsJson = true, .network = QStringLiteral("Your site") })
{ }

QUrl MicropubApi::checked(const QUrl& address) const
{
    if (!micropubAddressSafe(address))
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("The stored address %1 is not secure, so PELMORA did not send your sign-in there. "
                           "Reconnect the account.")
                .arg(address.toString().left(200))));
    return address;
}

SendOptions MicropubApi::options(bool json) const
{
    SendOptions options;
    options.headers = headers();
    if (json)
        options.headers->append({ QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8") });
    return options;
}

QCoro::Task<PelmoraResponse> MicropubApi::queryConfig()
{
    return querySource({ { QStringLiteral("q"), QStringLiteral("config") } });
}

QCoro::Task<PelmoraResponse> MicropubApi::querySource(TextPairs query)
{
    QUrl address = checked(base());
    QUrlQuery merged(address);
    for (const auto& [name, value] : query) {
        merged.removeAllQueryItems(name);
    }
    for (const auto& [name, value] : query)
        merged.addQueryItem(name, value);
    address.setQuery(merged);
    SendOptions sending = options(false);
    sending.retrySafe = true;
    sending.throwOnError = false;
    co_return co_await http()->get(address, sending);
}

QCoro::Task<PelmoraResponse> MicropubApi::postForm(TextPairs pairs)
{
    SendOptions sending = options(false);
    sending.headers->append(
        { QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded; charset=utf-8") });
    sending.bytes = encodeFormPairs(pairs).toUtf8();
    co_return co_await http()->send(QStringLiteral("POST"), checked(base()), sending);
}

QCoro::Task<PelmoraResponse> MicropubApi::postMultipart(TextPairs pairs, QList<HttpFilePart> files)
{
    SendOptions sending = options(false);
    sending.timeout = uploadTimeout;
    co_return co_await http()->multipart(checked(base()), std::move(pairs), std::move(files), sending);
}

QCoro::Task<PelmoraResponse> MicropubApi::postJson(Json entry)
{
    co_return co_await http()->postJson(checked(base()), std::move(entry), options(true));
}

QCoro::Task<PelmoraResponse> MicropubApi::revoke(QUrl endpoint, TextPairs form)
{
    SendOptions sending = options(false);
    sending.throwOnError = false;
    co_return co_await http()->postForm(checked(endpoint), std::move(form), sending);
}

QCoro::Task<PelmoraResponse> MicropubApi::uploadMedia(QUrl mediaEndpoint, HttpFilePart file)
{
    SendOptions sending = options(false);
    sending.timeout = uploadTimeout;
    QList<HttpFilePart> files;
    files.append(std::move(file));
    co_return co_await http()->multipart(checked(mediaEndpoint), TextPairs(), std::move(files), sending);
}

} // namespace pelmora
