#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// Misskey as data: its descriptor (the defaults a server's own limits replace) and the connect forms (MiAuth
/// or a pasted token, the hand-off). The hand-off account is named in code, from the server it checks.
FamilySpec misskeyFamily();

} // namespace pelmora
