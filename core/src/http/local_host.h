#pragma once

#include <QString>

namespace pelmora {

/// A host that never leaves this machine or a test network: localhost and its subdomains, names under
/// ".test", and loopback addresses. Only these may be reached over plain http.
bool isLocalOrTestHost(const QString& host);

} // namespace pelmora
