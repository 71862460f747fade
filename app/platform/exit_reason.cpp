#include "platform/exit_reason.h"

namespace pelmora {

std::optional<int> readLastExitReason()
{
    return std::nullopt;
}

} // namespace pelmora
