#pragma once

#include <QColor>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

namespace pelmora {

/// An sRGB colour with real-valued channels from 0 to 1. The colour maths of the design system work on
/// these without reducing to 8 bits in between; 32-bit ARGB is only how colours are written down.
struct PmColor {
    double a = 0;
    double r = 0;
    double g = 0;
    double b = 0;

    static constexpr PmColor fromArgb(std::uint32_t argb)
    {
        return PmColor { ((argb >> 24) & 0xFF) / 255.0, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
            (argb & 0xFF) / 255.0 };
    }
    /// The nearest 32-bit ARGB value (each channel rounded to the nearest of 256 steps).
    std::uint32_t toArgb() const;
    QColor toQColor() const;

    PmColor withAlpha(double alpha) const { return PmColor { alpha, r, g, b }; }
    PmColor opaque() const { return withAlpha(1.0); }
    bool isFullyTransparent() const { return a <= 0.0; }

    friend bool operator==(const PmColor&, const PmColor&) = default;
};

/// Writes colours as 0xAARRGGBB (test messages).
std::string toString(const PmColor& colour);
std::ostream& operator<<(std::ostream& out, const PmColor& colour);

inline constexpr PmColor pmWhite = PmColor::fromArgb(0xFFFFFFFF);
inline constexpr PmColor pmBlack = PmColor::fromArgb(0xFF000000);
inline constexpr PmColor pmTransparent = PmColor::fromArgb(0x00000000);
/// The brand's deep purple: the dark choice of `readableOn`.
inline constexpr PmColor pmBrandPurple = PmColor::fromArgb(0xFF120424);
/// The dark palette's surface, against which dark-theme accent shades must be readable.
inline constexpr PmColor pmDarkSurface = PmColor::fromArgb(0xFF15101F);

/// WCAG 2 relative luminance; alpha is ignored.
double relativeLuminance(const PmColor& colour);

/// WCAG 2 contrast ratio of two colours, from 1 to 21.
double contrastRatio(const PmColor& a, const PmColor& b);

/// White or the brand purple, whichever contrasts more with the background; a tie gives white.
PmColor readableOn(const PmColor& background);

/// Moves a colour by the fraction p toward another, channel by channel on all four channels.
PmColor lerpColor(const PmColor& from, const PmColor& to, double p);

/// Source-over compositing of a colour over another.
PmColor compositeOver(const PmColor& top, const PmColor& bottom);

/// The colour with its alpha set to alpha, composited over the background.
inline PmColor alphaOver(const PmColor& colour, double alpha, const PmColor& background)
{
    return compositeOver(colour.withAlpha(alpha), background);
}

/// Readable shades of a colour: `dark` is readable on the dark surface, `light` on white.
struct AccentShades {
    PmColor dark;
    PmColor light;
    friend bool operator==(const AccentShades&, const AccentShades&) = default;
};

/// The shades of any colour: the least step of 25 toward black (light theme) or white (dark theme) that
/// reaches a contrast of 4.5.
AccentShades accentShadesOf(const PmColor& colour);

} // namespace pelmora
