#pragma once

#include "model/platform_descriptor.h"

namespace pelmora {

/// "placement": a post, a story or both, as Meta's networks offer them.
PostOption graphPlacementOption(PlatformTiers tiers);
/// "storyMode": the older toggle written beside "placement" for a story, so that older versions agree.
PostOption graphStoryModeOption(PlatformTiers tiers);

} // namespace pelmora
