#pragma once

// The storage services a person can pick for device sync, each on one of the four kinds of sync
// storage, with the help texts the sync set-up shows for them.

#include "sync/sync_backend.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

/// One row of the sync provider table.
struct SyncProvider {
    QString id; ///< stored as the setting "syncProviderId"
    QString name; ///< also the label of a Files-app place when the config names none
    SyncBackendKind kind = SyncBackendKind::folder;
    QString hint; ///< desktops, and phones whose own hint is missing
    std::optional<QString> iosHint; ///< for a folder row, none: not offered on iPhone and iPad
    std::optional<QString> androidHint; ///< for a folder row, none: not offered on Android
    std::optional<QString> urlExample; ///< shown in the address field of WebDAV and S3 rows
    std::optional<QString> defaultRegion; ///< the S3 region when the person gives none

    /// Whether the set-up offers the row on the platform: rows of other kinds than folder everywhere,
    /// folder rows on a phone only when they have a hint for it.
    bool availableOn(bool android, bool ios) const;
    /// The help for the platform: the phone's own hint where the row has one, else `hint`.
    QString hintFor(bool android, bool ios) const;
};

/// Every row, in the order the set-up lists them.
const QList<SyncProvider>& syncProviders();

/// The row whose id is exactly the given text (case-sensitive), or none.
const SyncProvider* syncProviderById(const std::optional<QString>& id);

} // namespace pelmora
