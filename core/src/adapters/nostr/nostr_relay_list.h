#pragma once

#include "adapters/nostr/nostr_relay.h"

#include <QStringList>

#include <optional>

namespace pelmora {

/// The normalised relay address (ws or wss, a host, scheme and host in lower case, no lone "/" path), or
/// nothing when the text is not a usable relay address.
std::optional<QString> normaliseRelayUrl(const QString& text);

/// The write relays of a kind 10002 relay list (NIP-65): "r" tags without a marker or marked "write", in tag
/// order, normalised, each once.
QStringList writeRelaysOf(const NostrEvent& event);

/// Asks the relays for the key's newest relay list whose signature holds, within 5 s, and answers its write
/// relays (possibly none). Never fails; every session it opened is closed before it answers.
QCoro::Task<QStringList> fetchWriteRelays(QStringList relays, Logger logger, QString pubkey, RelayAuthSigner signer,
    RelayConnector connector = webSocketRelayConnector, Delay delay = {});

} // namespace pelmora
