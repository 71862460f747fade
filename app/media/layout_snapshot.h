#pragma once

// What laying text out reads of this process's main-thread records (how the device draws each emoji, which
// custom fonts are registered), copied for a layout that runs on a worker. The records stay on the main
// thread; a worker reads only the copy its job carries.

#include "media/emoji_support.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace pelmora {

struct LayoutSnapshot {
    /// How the device draws each emoji cluster of the texts the snapshot was taken for.
    QHash<QString, EmojiDraw> emojiDraws;
    /// The registered engine family of each custom font family asked for, when registered.
    QHash<QString, QString> fontAliases;
    /// The registered subset families of each custom font family asked for.
    QHash<QString, QStringList> fontSubsets;
};

/// Taken on the main thread for laying out `texts` in the custom font `families`: every emoji cluster of
/// the texts is probed first (as before a drawing), so that the layout leaves out the same ones.
LayoutSnapshot takeLayoutSnapshot(const QStringList& texts, const QStringList& families);

/// While it lives, the emoji and font lookups of the thread it was made on read `snapshot` (which must
/// outlive it) instead of the main thread's records. Scopes nest.
class LayoutSnapshotScope {
public:
    explicit LayoutSnapshotScope(const LayoutSnapshot& snapshot);
    ~LayoutSnapshotScope();
    LayoutSnapshotScope(const LayoutSnapshotScope&) = delete;
    LayoutSnapshotScope& operator=(const LayoutSnapshotScope&) = delete;

    /// The snapshot this thread reads, if any.
    static const LayoutSnapshot* current();

private:
    const LayoutSnapshot* m_previous;
};

} // namespace pelmora
