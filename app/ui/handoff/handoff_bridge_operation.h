#pragma once

// The hand-off sheet's operation over the workspace's browser bridge.

#include "ui/handoff/handoff_extension_fill.h"

#include <functional>
#include <memory>

namespace pelmora {

class IoBrowserBridge;

/// The sheet's jobs go to `bridge`, its reports and fetches come from it; pages open in the chosen browser
/// program. `fills` says whether the workspace lets the extension fill hand-offs (outside demo mode, listening,
/// a browser paired).
std::shared_ptr<HandoffExtensionOperation> bridgeExtensionOperation(
    std::shared_ptr<IoBrowserBridge> bridge, std::function<bool()> fills);

} // namespace pelmora
