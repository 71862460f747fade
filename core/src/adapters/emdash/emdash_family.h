#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// EmDash as data: its descriptor and the connect forms (a personal API token of the site, the hand-off).
/// The checks of a post and the hand-off plan it names are code, as are the accounts (emdash_adapter.cpp).
FamilySpec emdashFamily();

} // namespace pelmora
