#pragma once

#include "model/connected_account.h"
#include "model/poll.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora {

class AdapterRegistry;
struct AppSettings;

/// The account's network is an art network; false for a network that is not registered.
bool isArtAccount(const AdapterRegistry& registry, const ConnectedAccount& account);

/// The accounts a new post goes to, without repeats: for a plain post the ids of "defaultTargetIds" of
/// that kind (enabled or not), for an artwork post its enabled listed art accounts; when that gives none,
/// every enabled account of the kind.
QStringList defaultPostTargets(const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry,
    const AppSettings& settings, bool artwork = false);

/// Whether the account is among the default targets of a new post of its own kind.
bool includedInNewPosts(const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry,
    const AppSettings& settings, const ConnectedAccount& account);

/// The list to store as "defaultTargetIds" when the account is switched into or out of new posts; an
/// empty list when every enabled account is in.
QStringList defaultTargetIdsWith(const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry,
    const AppSettings& settings, const ConnectedAccount& account, bool included);

/// Fresh artwork details from the settings: their maturity and AI-training refusal, not AI-generated.
ArtworkDetails newArtworkDetails(const AppSettings& settings);

} // namespace pelmora
