#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// Ghost as data: its descriptor and the connect forms (the Admin API key of a custom integration, the
/// hand-off). The checks of a post and the hand-off plan it names are code, as are the accounts (ghost_adapter.cpp).
FamilySpec ghostFamily();

} // namespace pelmora
