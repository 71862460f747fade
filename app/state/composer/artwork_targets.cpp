/*
 * Decides which accounts a new post starts with and what list to store when one account is
 * switched in or out. isArtAccount splits accounts into two kinds, and defaults are worked out
 * within one kind. An empty stored list stands for every enabled account, a meaning that both
 * defaultPostTargets and defaultTargetIdsWith rely on.
 */
#include "state/composer/artwork_targets.h"

#include "adapters/adapter_registry.h"
#include "settings/app_settings.h"

namespace pelmora {

bool isArtAccount(const AdapterRegistry& registry, const ConnectedAccount& account)
{
    const auto descriptor = registry.descriptor(account.platformId);
    return descriptor && descriptor->isArtPlatform();
}

QStringList defaultPostTargets(
    const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry, const AppSettings& settings, bool artwork)
{
    QList<ConnectedAccount> kind;
    for (const auto& a : accounts) {
        if (isArtAccount(registry, a) == artwork)
            kind.append(a);
    }
    // The returned pointer points into "kind", which must therefore not change after this.
    auto ofKind = [&kind](const QString& id) -> const ConnectedAccount* {
        for (const auto& a : kind) {
            if (a.id == id)
                return &a;
        }
        return nullptr;
    };
    QStringList out;
    if (!artwork) {
        for (const auto& id : settings.defaultTargetIds) {
            if (ofKind(id) && !out.contains(id))
                out.append(id);
        }
    } else {
        for (const auto& a : kind) {
            if (a.enabled && settings.defaultTargetIds.contains(a.id) && !out.contains(a.id))
                out.append(a.id);
        }
    }
    // Also reached when the stored list names accounts of the other kind alone: with just an art
    // account listed, a plain post goes to every enabled plain account.
    if (out.isEmpty()) {
        for (const auto& a : kind) {
            if (a.enabled && !out.contains(a.id))
                out.append(a.id);
        }
    }
    return out;
}

bool includedInNewPosts(const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry,
    const AppSettings& settings, const ConnectedAccount& account)
{
    return defaultPostTargets(accounts, registry, settings, isArtAccount(registry, account)).contains(account.id);
}

QStringList defaultTargetIdsWith(const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry,
    const AppSettings& settings, const ConnectedAccount& account, bool included)
{
    QStringList enabled;
    for (const auto& a : accounts) {
        if (a.enabled)
            enabled.append(a.id);
    }
    // The kind's current defaults are added because they may come from the fallback and not be
    // listed. With list [p1] and enabled art accounts a1 and a2, switching a2 out must store [p1,
    // a1]; without the addition a1 would be missing from the list.
    QStringList base;
    if (settings.defaultTargetIds.isEmpty())
        base = enabled;
    else
        base = settings.defaultTargetIds
            + defaultPostTargets(accounts, registry, settings, isArtAccount(registry, account));
    QStringList set;
    for (const auto& id : base) {
        if (!set.contains(id))
            set.append(id);
    }
    if (!set.contains(account.id))
        set.append(account.id);
    if (!included)
        set.removeAll(account.id);
    const bool everyone
        = std::all_of(enabled.begin(), enabled.end(), [&set](const QString& id) { return set.contains(id); });
    return everyone ? QStringList {} : set;
}

ArtworkDetails newArtworkDetails(const AppSettings& settings)
{
    ArtworkDetails details;
    details.maturity = settings.artworkMaturity;
    details.aiGenerated = false;
    details.disallowAiTraining = settings.artworkDisallowAiTraining;
    return details;
}

} // namespace pelmora
