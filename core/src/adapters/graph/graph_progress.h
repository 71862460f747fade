#pragma once

#include "publish/publish_progress.h"

#include <QList>

namespace pelmora {

/// The progress of a post in the feed, as story frames or both, as Meta's networks publish it: one step for the
/// feed post where there is one (`feedStep`) and one for each of the `frames` story frames, interleaved when there
/// are frames; one slot for each distinct key among `slots` (the media as the network uploads them), in their order.
ProgressShape feedAndStoryProgress(ProgressFamily family, const QList<ProgressSlot>& slots, int frames, bool feedStep);

} // namespace pelmora
