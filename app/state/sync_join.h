#pragma once

// The join dialog's side of a first join: a dry-run engine for the storage the person chose, and the
// English summary of what joining would do.

#include "sync/sync_engine.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace pelmora {

/// The texts of the choice between joining and swapping the side that wins.
struct SyncJoinSummary {
    QString headline;
    QStringList lines;
    QString alternative; ///< the label of the other choice
};

/// What a preview would do: the headline, the lines and the other choice. `chosen`: the person picked
/// the winning side themselves.
SyncJoinSummary describeJoinPreview(const SyncPreview& preview, bool chosen);

/// An engine built for join previews of one storage and pass phrase, over a state held in memory. Set
/// the state for the seed wanted (SyncEngine::joinState) before each preview.
struct SyncJoinPlanner {
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<MemorySyncStateStore> state;

    /// Previews the join with the given seed (none: the pass chooses).
    QCoro::Task<SyncPreview> preview(std::optional<SyncSeed> seed);
};

} // namespace pelmora
