#pragma once

#include <exception>

namespace pelmora {

/// True when the error proves that no connection to the server was made: a TLS handshake failure, a host
/// name that did not resolve, or a connection refused or without a route to the network or host.
bool isConnectFailure(const std::exception_ptr& error);

} // namespace pelmora
