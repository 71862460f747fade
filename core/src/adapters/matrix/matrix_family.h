#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// Matrix as data: its descriptor and the connect form (an access token or a password, and the room).
FamilySpec matrixFamily();

} // namespace pelmora
