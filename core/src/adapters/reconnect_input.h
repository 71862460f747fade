#pragma once

#include "adapters/platform_adapter.h"

namespace pelmora {

/// The connect form's answers rebuilt from what an account stored, for a browser reconnect without the
/// form; none when the form is needed (hand-off, no browser sign-in for the tier, an account connected
/// without one, or a required answer that cannot be rebuilt). Tokens, passwords and chosen redirects
/// are never refilled.
std::optional<ConnectInput> browserReconnectInput(const QList<ConnectSpec>& specs, const ConnectedAccount& account,
    const SecretMap& secrets, const QMap<QString, QString>& fieldSources);

/// The connect-form fields a person may change on a connected account of the network and tier; every other
/// answer keeps what the account stored. Empty: only a fresh connect changes the account's settings.
QStringList editableConnectFields(const QString& platformId, PlatformTier tier);

/// Every answer of `spec`'s form as the account stored it, for the form that changes the account's settings:
/// a stored list of texts is one answer per line, a stored blank text is an empty answer (distinct from a
/// missing one, which the form fills with the field's default), a secret is taken as it is. Fields with
/// nothing stored are left out. Looked up as `browserReconnectInput` does (field sources, then the config
/// and the secrets under the same key, ignoring case, "_" and "-").
ConnectInput storedConnectAnswers(const ConnectSpec& spec, const ConnectedAccount& account, const SecretMap& secrets,
    const QMap<QString, QString>& fieldSources);

} // namespace pelmora
