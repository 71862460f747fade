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

} // namespace pelmora
