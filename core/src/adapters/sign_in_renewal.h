#pragma once

#include "model/publish_result.h"

#include <optional>

namespace pelmora {

/// The outcome of renewing an account's sign-in now with its stored keys (the publishing engine's
/// renewal): `renewed` when new keys came back that differ from the stored ones, else the error, if any.
struct SignInRenewalOutcome {
    bool renewed = false;
    std::optional<PublishError> error {};
};

} // namespace pelmora
