#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// Instagram as data: its descriptor and the connect forms (the hand-off; your own Meta app, by token or
/// browser sign-in). A hand-off account is named from its username in code.
FamilySpec instagramFamily();

} // namespace pelmora
