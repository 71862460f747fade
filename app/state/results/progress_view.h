#pragma once

#include "publish/publish_journal.h"
#include "publish/publish_progress.h"
#include "util/date_time.h"

#include <QString>

#include <chrono>
#include <optional>

namespace pelmora {

/// One target's row in the publish progress sheet.
struct TargetRowView {
    QString text;
    /// A whole percentage followed by "%".
    std::optional<QString> percentText {};
    /// 0 to 1, for the bar.
    std::optional<double> fraction {};
    /// Show activity without a measured amount.
    bool indeterminate = false;

    friend bool operator==(const TargetRowView&, const TargetRowView&) = default;
};

/// The row of a target. `snapshotAt`: when the post's latest progress snapshot was taken; a speed and a
/// time left older than 20 s are not shown.
TargetRowView targetRowView(const TargetProgress& target, DateTime now, std::optional<DateTime> snapshotAt = {});

/// How often the row of a working target is built again while nothing new is heard from the run.
inline constexpr std::chrono::seconds targetRowTickInterval { 1 };
/// Whether a target's row changes with the clock alone: the network works on it (a stage other than the
/// hand-off, and no outcome yet), so its elapsed time moves and its speed grows stale.
bool targetRowTicks(const TargetProgress& target);

/// "<p>%", p the whole per cent of a per-mille value (999 gives "99%").
QString percentLabel(int permille);
/// "m:ss" below an hour, else "h:mm:ss"; a negative duration is 0.
QString elapsedLabel(std::chrono::microseconds duration);
/// Words for the time left, a started minute counting as whole.
QString timeLeftLabel(std::chrono::microseconds duration);
/// "Posted to <posted> of <total>".
QString postedLabel(const PostProgress& progress);

/// Whether another process runs the post now: its journal entry is not this process's and its heartbeat
/// is at most 120 s old.
bool isBackgroundRun(const std::optional<PublishJournalEntry>& entry, const PublishJournal& journal, DateTime now);

} // namespace pelmora
