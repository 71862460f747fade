#pragma once

#include <optional>

namespace pelmora {

/// The platform's code for why the previous process of the application ended, where the platform keeps
/// one. A desktop keeps none: the answer is always none.
std::optional<int> readLastExitReason();

} // namespace pelmora
