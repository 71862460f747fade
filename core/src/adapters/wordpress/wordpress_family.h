#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// WordPress as data: its descriptor and the connect forms (the application password, the hand-off). The
/// checks of a post, the hand-off plan and the accounts are code (wordpress_adapter.cpp).
FamilySpec wordPressFamily();

} // namespace pelmora
