#pragma once

#include "model/platform_tier.h"

#include <QString>

namespace pelmora {

/// The one sentence that says how a tier posts, shown wherever a tier is explained.
QString tierDescription(PlatformTier tier);

} // namespace pelmora
