#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// DEV and the other Forem communities as data: the descriptor (Markdown articles with a title and up to 4
/// tags, images on the person's media host) and the connect forms (a personal API key, or the hand-off to
/// the community's editor). The checks of a post and the hand-off plan are code (devto_adapter.cpp).
FamilySpec devtoFamily();

} // namespace pelmora
