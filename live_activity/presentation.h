#pragma once

// What a live activity shows of a content state, whatever draws it: a pure function of the state and of
// the activity's stale flag (set once the moment the host gave an update to go out of date has passed).

#include "live_activity.h"

#include <QString>

#include <optional>

namespace pelmora::live_activity {

/// The colour a symbol is tinted with.
enum class Tint {
    /// The system's accent colour.
    accent,
    orange,
};

/// The run's symbol, by the phone system's symbol name.
struct Mark {
    /// "paperplane.fill", "pause.fill" or "pause.circle.fill".
    QString symbol;
    Tint tint = Tint::accent;
    friend bool operator==(const Mark&, const Mark&) = default;
};

/// The failure symbol: white on red.
inline constexpr const char* failureBadgeSymbol = "exclamationmark.circle.fill";

/// Everything the lock screen, the expanded island, the compact island and the minimal view show.
struct Presentation {
    /// Stale, or the state says paused; an absent `paused` is not paused.
    bool effectivePause = false;
    /// Beside the headline and in the expanded island's leading region.
    Mark mark;
    /// Inside the progress ring.
    Mark ringMark;
    /// `pausedLabel` while stale, else `label`; also the minimal view's accessibility label.
    QString headline;
    /// `pausedShortLabel` while stale, else `shortLabel`.
    QString count;
    /// How much of the ring the arc covers, 0 to 1; none when no arc is drawn (stale, no permille, or 0).
    std::optional<double> arcFraction;
    /// The stage line under the headline; none while stale. An empty stage counts as present.
    std::optional<QString> stageLine;
    /// The failure line, which is also the badge's accessibility label; none when the label is absent or
    /// empty. Shown also while stale.
    std::optional<QString> failureLine;
    /// The progress bar's value of 1000, as the state gives it; none while stale or without permille.
    std::optional<qint64> progressValue;

    /// The count carries the failure badge exactly when there is a failure line.
    bool failureBadge() const { return failureLine.has_value(); }

    friend bool operator==(const Presentation&, const Presentation&) = default;
};

/// The progress bar's total.
inline constexpr qint64 progressTotal = 1000;

/// The symbol for the pause state, in the ring or beside the headline.
Mark markOf(bool isPaused, bool inRing);

/// What every view shows for the state.
Presentation present(const ContentState& state, bool isStale);

} // namespace pelmora::live_activity
