#include "http/is_connect_failure.h"

#include "http/transport.h"

namespace pelmora {

bool isConnectFailure(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TransportException& e) {
        switch (e.kind()) {
        case TransportErrorKind::refused:
        case TransportErrorKind::hostNotFound:
        case TransportErrorKind::unreachable:
        case TransportErrorKind::tls:
            return true;
        case TransportErrorKind::timedOut:
        case TransportErrorKind::remoteClosed:
        case TransportErrorKind::protocol:
        case TransportErrorKind::aborted:
        case TransportErrorKind::closed:
        case TransportErrorKind::other:
            return false;
        }
    } catch (...) { }
    return false;
}

} // namespace pelmora
