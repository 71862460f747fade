#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace pelmora {

/// A host that is this computer: "localhost" and names under ".localhost", which resolvers answer with a
/// loopback address themselves, and loopback addresses. Only these may be reached over plain http. Names
/// under ".test" or ".local" are not among them: a resolver or a device of the network answers for those,
/// and plain http would carry what it sends across that network.
bool isLocalHost(const QString& host);

/// Whether credentials may travel to `address`: https, or plain http to a local host.
bool carriesCredentialsSafely(const QUrl& address);

/// The sentence that refuses a credentialed address the person gave as plain http to another host.
QString plainHttpRefusal(const QString& label, const QUrl& address);

/// Whether an address a server handed back (upload, media, paging, delete, "next") belongs to the network
/// reached at `base`, so that it may carry the account's credentials: the base's own origin, or https on
/// the base's host or on one of `ownDomains` or a name under one. When the network itself answers on a
/// local or test host (the tests), https on any local or test host.
bool isNetworksOwnAddress(const QUrl& address, const QUrl& base, const QStringList& ownDomains = {});

} // namespace pelmora
