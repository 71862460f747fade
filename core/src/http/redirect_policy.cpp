#include "http/redirect_policy.h"

#include "http/network_transport.h"

namespace pelmora {

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

/// Scheme, host and port: what a redirect message may name (never a path, a query or a user).
QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

/// The request headers that say only how to answer and what the body is, never who is asking: the ones a
/// redirect to another origin may carry. Any other header (Authorization, Cookie, an API key, a signature,
/// a network's own session header) may be a credential and stays with the origin it was meant for.
constexpr QLatin1StringView headersSafeAcrossOrigins[] = {
    QLatin1StringView("accept"),
    QLatin1StringView("accept-encoding"),
    QLatin1StringView("accept-language"),
    QLatin1StringView("cache-control"),
    QLatin1StringView("content-language"),
    QLatin1StringView("content-length"),
    QLatin1StringView("content-range"),
    QLatin1StringView("content-type"),
    QLatin1StringView("if-match"),
    QLatin1StringView("if-modified-since"),
    QLatin1StringView("if-none-match"),
    QLatin1StringView("if-unmodified-since"),
    QLatin1StringView("pragma"),
    QLatin1StringView("range"),
    QLatin1StringView("user-agent"),
};

bool isSafeAcrossOrigins(const QString& name)
{
    for (const QLatin1StringView safe : headersSafeAcrossOrigins)
        if (name.trimmed().compare(safe, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isBodyHeader(const QString& name)
{
    return name.compare(u"content-type", Qt::CaseInsensitive) == 0
        || name.compare(u"content-length", Qt::CaseInsensitive) == 0;
}

/// A body of at least one byte goes with the request (every body is a device once the request was sent).
bool carriesBody(const TransportRequest& request)
{
    return request.streamedBody ? request.contentLength > 0 : request.hasBody && !request.body.isEmpty();
}

} // namespace

bool isRedirectStatus(int code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

RedirectStep redirectStep(
    TransportRequest& request, const QUrl& from, const QByteArray& location, int code, int& redirects)
{
    const QUrl to = from.resolved(QUrl::fromEncoded(location));
    auto refuse = [](const QString& text) { return RedirectStep { QUrl(), text }; };
    if (++redirects > NetworkTransport::maximumRedirects)
        return refuse(QStringLiteral("Too many redirects"));
    if (!to.isValid() || (to.scheme() != u"https" && to.scheme() != u"http"))
        return refuse(QStringLiteral("Redirect to an address that is not HTTP"));
    if (from.scheme() == u"https" && to.scheme() == u"http")
        return refuse(QStringLiteral("Insecure redirect from https to http"));
    const bool toGet = code == 303 || ((code == 301 || code == 302) && request.method == "POST");
    QUrl next = to;
    if (!sameOrigin(from, to)) {
        // Bodies carry credentials too (passwords, session keys, token forms): a redirect that would send
        // the body again goes only back to the origin it was meant for.
        if (!toGet && carriesBody(request))
            return refuse(
                QStringLiteral("Refused a redirect (HTTP %1) from %2 to %3 that would send the request body there")
                    .arg(QString::number(code), originOf(from), originOf(to)));
        // Credentials are for the server they were given to, never for the one it sends us on to: only
        // the headers known to carry none go on.
        next.setUserInfo(QString());
        request.headers.removeIf([](const auto& h) { return !isSafeAcrossOrigins(h.first); });
    }
    if (toGet) {
        request.method = request.method == "HEAD" ? QByteArray("HEAD") : QByteArray("GET");
        request.hasBody = false;
        request.body.clear();
        request.contentLength = 0;
        request.streamedBody.reset();
        request.headers.removeIf([](const auto& h) { return isBodyHeader(h.first); });
    }
    return RedirectStep { next, QString() };
}

} // namespace pelmora
