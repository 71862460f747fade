#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// Hashnode as data: its descriptor (Markdown articles with a title and up to 15 tags, images on Hashnode's
/// store) and the connect forms (a personal access token and the blog, or the hand-off). The checks of a post
/// and the hand-off plan are code (hashnode_adapter.cpp).
FamilySpec hashnodeFamily();

} // namespace pelmora
