#pragma once

// What the classic card's painter decides about colour on its own, apart from any canvas.

#include <cstdint>

namespace pelmora {

/// The colour around a quote card's panel of card colour `card` (ARGB): a light card colour (relative
/// luminance above 0.5) blended 9 % toward black, a dark one 14 % toward white, each channel rounded
/// halves away from zero.
std::uint32_t textCardSurroundColour(std::uint32_t card);

} // namespace pelmora
