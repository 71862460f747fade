/*
 * Builds the starting progress of a feed post, its story frames or both, with nothing done yet.
 */
#include "adapters/graph/graph_progress.h"

#include <QSet>
#include <QString>

namespace pelmora {

ProgressShape feedAndStoryProgress(ProgressFamily family, const QList<ProgressSlot>& slots, int frames, bool feedStep)
{
    ProgressShape shape;
    shape.family = family;
    QSet<QString> keys;
    // The first slot of a key wins: keys a, b, a leave a, b.
    for (const ProgressSlot& slot : slots)
        if (!keys.contains(slot.key)) {
            keys.insert(slot.key);
            shape.slots.append(slot);
        }
    shape.steps = frames + (feedStep ? 1 : 0);
    shape.done = 0;
    shape.interleaved = frames > 0;
    return shape;
}

} // namespace pelmora
