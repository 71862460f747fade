#include "http/local_host.h"

#include <QHostAddress>

namespace pelmora {

bool isLocalOrTestHost(const QString& host)
{
    const QString lower = host.toLower();
    if (lower == u"localhost" || lower.endsWith(u".localhost") || lower.endsWith(u".test"))
        return true;
    const QHostAddress address(lower);
    return !address.isNull() && address.isLoopback();
}

bool carriesCredentialsSafely(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLocalOrTestHost(address.host()));
}

QString plainHttpRefusal(const QString& label, const QUrl& address)
{
    return u'"' + label + QStringLiteral("\" must start with https:// (") + address.host()
        + QStringLiteral(" would receive your password unencrypted); plain http is only for this computer's "
                         "own addresses such as localhost.");
}

bool isNetworksOwnAddress(const QUrl& address, const QUrl& base, const QStringList& ownDomains)
{
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    const QString host = address.host().toLower();
    // The API's own origin already has the token.
    if (scheme == base.scheme().toLower() && host == base.host().toLower() && address.port() == base.port())
        return true;
    if (scheme != u"https")
        return false;
    if (isLocalOrTestHost(base.host()))
        return isLocalOrTestHost(host);
    if (host == base.host().toLower())
        return true;
    for (const QString& domain : ownDomains) {
        const QString own = domain.toLower();
        if (host == own || host.endsWith(u'.' + own))
            return true;
    }
    return false;
}

} // namespace pelmora
