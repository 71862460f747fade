#include "http/local_host.h"

#include <QHostAddress>

namespace pelmora {

bool isLocalHost(const QString& host)
{
    const QString lower = host.toLower();
    if (lower == u"localhost" || lower.endsWith(u".localhost"))
        return true;
    const QHostAddress address(lower);
    return !address.isNull() && address.isLoopback();
}

namespace {

// A local host or a name of a test network: over https, the certificate vouches for the name.
bool isLocalOrTestNetworkHost(const QString& host)
{
    return isLocalHost(host) || host.toLower().endsWith(u".test");
}

} // namespace

bool carriesCredentialsSafely(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLocalHost(address.host()));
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
    if (isLocalOrTestNetworkHost(base.host()))
        return isLocalOrTestNetworkHost(host);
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
