#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// Lemmy as data: its descriptor and the connect forms (the password login, the hand-off). The hand-off
/// account is named in code, from the instance it checks.
FamilySpec lemmyFamily();

} // namespace pelmora
