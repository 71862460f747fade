#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// Micropub as data: its descriptor, the connect form (the site's address, an optional app token and client
/// id) and the checks of a post and the hand-off plan it names (code, micropub_adapter.cpp).
FamilySpec micropubFamily();

} // namespace pelmora
