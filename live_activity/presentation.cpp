/*
 * Turns a content state and the stale flag into the values the views draw, keeping nothing between
 * calls. present() makes one pause decision and passes it to markOf() twice, so both symbols
 * agree.
 */
#include "presentation.h"

#include <algorithm>

namespace pelmora::live_activity {

Mark markOf(bool isPaused, bool inRing)
{
    if (!isPaused)
        return { QStringLiteral("paperplane.fill"), Tint::accent };
    return { inRing ? QStringLiteral("pause.fill") : QStringLiteral("pause.circle.fill"), Tint::orange };
}

Presentation present(const ContentState& state, bool isStale)
{
    Presentation shown;
    shown.effectivePause = isStale || state.paused.value_or(false);
    shown.mark = markOf(shown.effectivePause, false);
    shown.ringMark = markOf(shown.effectivePause, true);
    shown.headline = isStale ? state.pausedLabel : state.label;
    shown.count = isStale ? state.pausedShortLabel : state.shortLabel;
    if (!isStale && state.permille) {
        // Permille 420 gives 0.42 and 2500 is clamped to 1.0, while 0 and -30 leave the arc unset;
        // progressValue keeps the raw number.
        const double fraction = std::clamp(double(*state.permille) / double(progressTotal), 0.0, 1.0);
        if (fraction > 0)
            shown.arcFraction = fraction;
        shown.progressValue = *state.permille;
    }
    if (!isStale && state.stageLabel)
        shown.stageLine = *state.stageLabel;
    if (state.failedLabel && !state.failedLabel->isEmpty())
        shown.failureLine = *state.failedLabel;
    return shown;
}

} // namespace pelmora::live_activity
