/*
 * Moves story placements between a post's per-account overrides and the placements remembered in
 * the settings. Feed is the default and is remembered as a missing entry, so
 * withRememberedPlacement stores nothing for it and a failed lookup reads as feed. The functions
 * return changed copies and leave their arguments as they were.
 */
#include "state/composer/story_placements.h"

#include "adapters/adapter_registry.h"
#include "settings/app_settings.h"
#include "state/account_store.h"

namespace pelmora {

bool hasOwnPlacement(const PostOverrides& overrides)
{
    return overrides.extra.is_object()
        && (overrides.extra.contains("placement") || overrides.extra.contains("storyMode"));
}

PostOverrides withoutPlacement(const PostOverrides& overrides)
{
    if (!hasOwnPlacement(overrides))
        return overrides;
    auto copy = overrides;
    copy.extra.erase("placement");
    copy.extra.erase("storyMode");
    return copy;
}

PostOverrides placementOnly(const PostOverrides& overrides)
{
    PostOverrides out;
    // Building on an empty object leaves out the other extra keys, and the remaining fields of the
    // result keep their defaults.
    out.extra = extraWithPlacement(Json::object(), placementOfExtra(overrides.extra));
    return out;
}

PlacementMap withRememberedPlacement(const PlacementMap& remembered, const QString& accountId, PostPlacement placement)
{
    PlacementMap out = remembered;
    // The old entry goes in both cases, so choosing feed simply leaves the account out.
    out.take(accountId);
    if (placement != PostPlacement::feed)
        out.insert(accountId, placement);
    return out;
}

OverridesMap withRememberedPlacements(const OverridesMap& overrides, const QStringList& accountIds,
    const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry, const AppSettings& settings)
{
    if (settings.defaultPlacements.isEmpty())
        return overrides;
    std::optional<OverridesMap> out;
    for (const auto& id : accountIds) {
        const auto account = accountById(accounts, id);
        if (!account)
            continue;
        const auto adapter = registry.byId(account->platformId);
        if (!adapter || !adapter->supportsStories(*account))
            continue;
        const PostPlacement placement = settings.defaultPlacements.value(id).value_or(PostPlacement::feed);
        if (placement == PostPlacement::feed)
            continue;
        // Once a copy exists, reads go to it, so an account id listed twice sees what its first
        // pass added.
        const OverridesMap& current = out ? *out : overrides;
        const auto* own = current.find(id);
        if (own && hasOwnPlacement(*own))
            continue;
        auto next = own ? *own : PostOverrides {};
        next.extra = extraWithPlacement(next.extra, placement);
        // The map is copied at the first real addition; later additions go into that same copy.
        if (!out)
            out = overrides;
        out->insert(id, next);
    }
    return out ? *out : overrides;
}

} // namespace pelmora
