#pragma once

#include "adapters/family_spec.h"
#include "adapters/threads/threads_api.h"

namespace pelmora {

/// Threads as data: its descriptor and the connect forms (your own Meta app, by token or browser sign-in; the
/// hand-off). `hosts` place the descriptor's homepage. A hand-off account is named from its username in code.
FamilySpec threadsFamily(const ThreadsHosts& hosts);

} // namespace pelmora
