#include "media/text_card_painting.h"

#include "media/text_card_style.h"

#include <cmath>

namespace pelmora {

namespace {

std::uint32_t blendToward(std::uint32_t from, std::uint32_t to, double t)
{
    std::uint32_t out = 0;
    for (const int shift : { 24, 16, 8, 0 }) {
        const double a = (from >> shift) & 0xFFu;
        const double b = (to >> shift) & 0xFFu;
        out |= static_cast<std::uint32_t>(std::round(a + (b - a) * t)) << shift;
    }
    return out;
}

} // namespace

std::uint32_t textCardSurroundColour(std::uint32_t card)
{
    // The contrast with black is (L + 0.05) / 0.05, which gives back the card colour's relative luminance L.
    const double luminance = textCardContrast(card, 0xFF000000u) * 0.05 - 0.05;
    if (luminance > 0.5)
        return blendToward(card, 0xFF000000u, 0.09);
    return blendToward(card, 0xFFFFFFFFu, 0.14);
}

} // namespace pelmora
