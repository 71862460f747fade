#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// WordPress as data: its descriptor and the connect forms (the application password, the hand-off). The
/// checks of a post and the hand-off plan it names are code, as are the accounts (wordpress_adapter.cpp).
FamilySpec wordPressFamily();

} // namespace pelmora
