#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "model/post_placement.h"
#include "settings/app_settings.h"
#include "state/composer/composer_state.h"

#include <QList>
#include <QStringList>

namespace pelmora {

class AdapterRegistry;

/// The overrides hold a placement of their own ("placement" or "storyMode" in their extra map).
bool hasOwnPlacement(const PostOverrides& overrides);
/// The overrides without the placement keys of their extra map.
PostOverrides withoutPlacement(const PostOverrides& overrides);
/// New overrides holding only the placement read from these (empty for feed).
PostOverrides placementOnly(const PostOverrides& overrides);
/// The remembered placements with the account's entry replaced, or removed for feed.
PlacementMap withRememberedPlacement(const PlacementMap& remembered, const QString& accountId, PostPlacement placement);

/// Adds the remembered story placements of the accounts to their overrides, where the network offers
/// stories for the account and the override has no placement of its own. The very same map when nothing
/// was added.
OverridesMap withRememberedPlacements(const OverridesMap& overrides, const QStringList& accountIds,
    const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry, const AppSettings& settings);

} // namespace pelmora
