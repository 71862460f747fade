#pragma once

#include <memory>

namespace pelmora {

class AuthBroker;
class CancellationSignal;
class PelmoraHttp;

/// The services handed to an adapter for one call (one attempt at one target, or one connect). The
/// publishing engine builds it; the services below it only pass it through or read these items.
struct AdapterContext {
    /// The engine's HTTP client as the adapter sees it during this call.
    std::shared_ptr<PelmoraHttp> http;
    /// The interactive sign-in broker of a connect or reconnect.
    std::shared_ptr<AuthBroker> authBroker;
    /// The run's cancellation.
    std::shared_ptr<CancellationSignal> cancellation;
};

} // namespace pelmora
