#pragma once

// Which page hosts a hand-off job lets the browser extension fill, and whether the extension works on a page.

#include <QString>
#include <QStringList>

namespace pelmora {

/// The host trimmed, in lower case, without a leading "www.".
QString bareHost(const QString& host);

/// The hosts the extension may fill for a job on this address: the address's own host, then every host under
/// which the same network serves its pages, then the network's second site where it has one. Empty when the
/// address has no host.
QStringList browserJobHosts(const QString& address, const QString& platformId);

/// Whether the extension knows how to fill the network's page at this address.
bool extensionFillsPage(const QString& address, const QString& platformId);

} // namespace pelmora
