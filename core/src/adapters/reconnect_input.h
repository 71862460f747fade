#pragma once

#include "adapters/platform_adapter.h"

namespace pelmora {

/// The connect form's answers rebuilt from what an account stored, for a browser reconnect without the
/// form; none when the form is needed (hand-off, no browser sign-in for the tier, an account connected
/// without one, or a required answer that cannot be rebuilt). Tokens, passwords and chosen redirects
/// are never refilled.
std::optional<ConnectInput> browserReconnectInput(const QList<ConnectSpec>& specs, const ConnectedAccount& account,
    const SecretMap& secrets, const QMap<QString, QString>& fieldSources);

} // namespace pelmora
