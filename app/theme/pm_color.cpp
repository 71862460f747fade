/*
 * Converts colours and does the contrast arithmetic behind readable text and accent shades.
 * Luminance feeds the contrast ratio, which in turn decides between the two text colours and ends
 * the search for a shade. Channels stay real numbers throughout and are rounded only when written
 * as 32-bit ARGB.
 */
#include "theme/pm_color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace pelmora {

namespace {

// Clamps before scaling, so that a channel out of range cannot spill into its neighbour's bits in
// toArgb.
std::uint32_t channelByte(double c)
{
    return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

double linearised(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The first of 25 steps from the colour toward a target whose contrast with the reference reaches 4.5.
PmColor firstReadableStep(const PmColor& colour, const PmColor& toward, const PmColor& reference)
{
    // Step 0 is the colour itself, so one that is already readable comes back unchanged; the last
    // step tried is 24/25, after which the target is returned.
    for (int i = 0; i < 25; ++i) {
        const PmColor candidate = lerpColor(colour, toward, i / 25.0);
        if (contrastRatio(candidate, reference) >= 4.5)
            return candidate;
    }
    return toward;
}

} // namespace

std::uint32_t PmColor::toArgb() const
{
    return (channelByte(a) << 24) | (channelByte(r) << 16) | (channelByte(g) << 8) | channelByte(b);
}

QColor PmColor::toQColor() const
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

std::string toString(const PmColor& colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(colour.toArgb()));
    return text;
}

std::ostream& operator<<(std::ostream& out, const PmColor& colour)
{
    return out << toString(colour);
}

double relativeLuminance(const PmColor& colour)
{
    return 0.2126 * linearised(colour.r) + 0.7152 * linearised(colour.g) + 0.0722 * linearised(colour.b);
}

double contrastRatio(const PmColor& a, const PmColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // White on black gives 1.05 / 0.05 = 21; the order of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

PmColor readableOn(const PmColor& background)
{
    return contrastRatio(pmWhite, background) >= contrastRatio(pmBrandPurple, background) ? pmWhite : pmBrandPurple;
}

PmColor lerpColor(const PmColor& from, const PmColor& to, double p)
{
    // p is not clamped, so values outside 0 to 1 go past the end colours.
    return PmColor { from.a + (to.a - from.a) * p, from.r + (to.r - from.r) * p, from.g + (to.g - from.g) * p,
        from.b + (to.b - from.b) * p };
}

PmColor compositeOver(const PmColor& top, const PmColor& bottom)
{
    const double alpha = top.a + bottom.a * (1.0 - top.a);
    // Avoids a division by zero when both colours are fully transparent.
    if (alpha <= 0.0)
        return pmTransparent;
    const auto channel = [&](double t, double u) { return (t * top.a + u * bottom.a * (1.0 - top.a)) / alpha; };
    return PmColor { alpha, channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b) };
}

AccentShades accentShadesOf(const PmColor& colour)
{
    // Contrast ignores alpha, so the search runs on the opaque colour.
    const PmColor base = colour.opaque();
    return AccentShades { firstReadableStep(base, pmWhite, pmDarkSurface), firstReadableStep(base, pmBlack, pmWhite) };
}

} // namespace pelmora
