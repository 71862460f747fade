/*
 * Copies the emoji and font records a layout needs into one value, and lets a scope point its
 * thread at such a copy until the scope ends and restores the earlier pointer.
 */
#include "media/layout_snapshot.h"

#include "media/custom_fonts.h"

namespace pelmora {

namespace {

thread_local const LayoutSnapshot* t_layoutSnapshot = nullptr;

} // namespace

LayoutSnapshot takeLayoutSnapshot(const QStringList& texts, const QStringList& families)
{
    LayoutSnapshot out;
    for (const QString& text : texts) {
        for (const QString& cluster : emojiClustersOf(text)) {
            if (!out.emojiDraws.contains(cluster))
                out.emojiDraws.insert(cluster, EmojiSupport::probe(cluster));
        }
    }
    for (const QString& family : families) {
        if (const auto alias = CustomFontRegistry::registeredAlias(family))
            out.fontAliases.insert(family, *alias);
        out.fontSubsets.insert(family, CustomFontRegistry::subsetAliases(family));
    }
    return out;
}

LayoutSnapshotScope::LayoutSnapshotScope(const LayoutSnapshot& snapshot)
    : m_previous(t_layoutSnapshot)
{
    t_layoutSnapshot = &snapshot;
}

LayoutSnapshotScope::~LayoutSnapshotScope()
{
    // Nested scopes have to end in the reverse order of their making, on the same thread, or a
    // stale pointer stays current.
    t_layoutSnapshot = m_previous;
}

const LayoutSnapshot* LayoutSnapshotScope::current()
{
    return t_layoutSnapshot;
}

} // namespace pelmora
