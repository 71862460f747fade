#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// Nostr as data: its descriptor and the connect forms (a pasted key with relays and a media server, the
/// hand-off). The hand-off account is named in code.
FamilySpec nostrFamily();

} // namespace pelmora
