#pragma once

// What joining a sync file would do, found by a dry pass over copies of both sides.

#include "storage/ordered_map.h"
#include "sync/sync_identity.h"
#include "util/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// The result of a dry pass. Record keys are "<prefix>:<id>".
struct SyncPreview {
    /// The side whose setup wins where both hold a record; none when it was not a first join.
    std::optional<SyncSeed> seed;
    SyncSideSummary deviceSummary; ///< this device's accounts
    SyncSideSummary fileSummary; ///< the file's accounts, twins counted once
    /// The value this device would hold after joining, for each key it would hold with another value.
    OrderedMap<Json> received;
    /// What this device holds now for the same keys (none where it holds nothing).
    OrderedMap<std::optional<Json>> receivedBefore;
    /// The keys whose value in the file would change because of this device.
    QStringList sentKeys;
    /// The value the file would hold for each sent key (null for a deletion).
    OrderedMap<Json> sent;
    /// The file's value now for each sent key (none for a new record).
    OrderedMap<std::optional<Json>> sentBefore;
    /// The duplicate accounts the pass joined: dropped id → kept id.
    OrderedMap<QString> merged;
    /// The dropped ids of pairs in which neither account is one of this device's.
    QSet<QString> mergedInFile;
    /// The devices that last wrote the received records, most records first.
    QStringList fromDevices;

    /// How many sent keys start with "<prefix>:".
    int sentOf(const QString& prefix) const;
    /// How many received keys start with "<prefix>:".
    int receivedOf(const QString& prefix) const;
};

} // namespace pelmora
