#pragma once

#include "settings/setting_enums.h"
#include "theme/pm_color.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pelmora {

/// A linear gradient: from `begin` to `end` (points of the unit square: (0, 0) the top-left corner,
/// (1, 1) the bottom-right one), clamped at the ends.
struct PmGradient {
    struct Stop {
        double position = 0;
        PmColor colour;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    double beginX = 0;
    double beginY = 0;
    double endX = 1;
    double endY = 1;
    std::vector<Stop> stops;

    /// Evenly spaced colours from `begin` to `end`.
    static PmGradient even(double beginX, double beginY, double endX, double endY, std::vector<PmColor> colours);
    /// Interpolates stop by stop when both have as many stops, else jumps at the middle.
    PmGradient lerp(const PmGradient& other, double t) const;

    friend bool operator==(const PmGradient&, const PmGradient&) = default;
};

/// A shadow under a surface.
struct PmShadow {
    PmColor colour;
    double offsetX = 0;
    double offsetY = 0;
    double blurRadius = 0;
    double spread = 0;
};

/// The display label of an accent preset ("PELMORA purple", "Coral", ...).
QString accentLabel(AccentChoice choice);

/// The (dark-theme, light-theme) shades of an accent choice: a custom colour's own shades for `custom`
/// with a colour, the preset's stored pair otherwise.
AccentShades accentShades(AccentChoice choice, std::optional<std::uint32_t> customColour = std::nullopt);

/// The presets a person can pick, without `custom`, in their order.
const std::array<AccentChoice, 6>& accentPresets();

// The 37 colour tokens of the palette, in their order.
// clang-format off
#define PELMORA_PM_COLOR_TOKENS(X)                                                                            \
    X(page) X(surface) X(surfaceRaised) X(well) X(hover) X(border) X(borderStrong) X(divider) X(ink)           \
    X(inkMuted) X(inkFaint) X(accent) X(accentFill) X(accentSoft) X(onAccent) X(brandYellow) X(brandPurple)    \
    X(chrome) X(chromeSelected) X(chromeInk) X(chromeInkMuted) X(chromeBorder) X(chromeAccent)                 \
    X(onChromeAccent) X(chromeIndicator) X(chromeBadge) X(onChromeBadge) X(success) X(successSoft) X(warning)  \
    X(warningSoft) X(danger) X(dangerSoft) X(info) X(infoSoft) X(shadow) X(scrim)
// clang-format on

/// The palette of the design system: every colour a component draws comes from here. A palette is a value
/// that never changes once built; each variant operation returns a new one.
struct PmColors {
#define PELMORA_PM_COLOR_FIELD(name) PmColor name;
    PELMORA_PM_COLOR_TOKENS(PELMORA_PM_COLOR_FIELD)
#undef PELMORA_PM_COLOR_FIELD
    /// Card and panel borders are hidden.
    bool seamless = false;
    /// The main call-to-action on the chrome.
    PmGradient actionGradient;
    /// The main call-to-action on pages.
    PmGradient accentGradient;
    bool isDark = false;

    /// The names of the colour tokens in their order.
    static const std::array<std::string_view, 37>& tokenNames();
    /// The colour of a token by name; none for a name that is not a token.
    std::optional<PmColor> token(std::string_view name) const;

    static PmColors light(AccentChoice accent, std::optional<std::uint32_t> customAccent = std::nullopt);
    static PmColors dark(AccentChoice accent, std::optional<std::uint32_t> customAccent = std::nullopt);

    /// The navigation chrome in the page's own colours.
    PmColors withThemeChrome() const;
    /// The navigation chrome in the accent (darkened in the dark palette).
    PmColors withAccentChrome() const;
    /// The navigation chrome in any colour, with readable ink on it.
    PmColors withColorChrome(const PmColor& colour) const;
    PmColors withHighContrast() const;
    /// The see-through chrome: the theme chrome over a fully transparent tint.
    PmColors withTransparentChrome(std::optional<PmColor> tint = std::nullopt) const;
    /// The tint of the see-through chrome: the colour moved toward `surface` until text stays legible.
    PmColor seeThroughTint(const PmColor& colour) const;
    /// Borders of cards and of the chrome fully transparent.
    PmColors withSeamless() const;

    /// One glowing shadow for a button of the colour.
    std::vector<PmShadow> glow(const PmColor& colour, double intensity = 1.0) const;
    /// The palette between this one (t = 0) and another (t = 1), as a theme animation shows it.
    PmColors lerp(const PmColors& other, double t) const;

    /// Equal colours, gradients and flags (the memo of the selected fill is not compared).
    friend bool operator==(const PmColors& a, const PmColors& b);

private:
    friend struct PmSelection;
    /// A fresh memo for a palette that may differ from the one it was copied from.
    PmColors renewed() const;
    // The selected fill, computed once per palette; copies that are equal share it.
    std::shared_ptr<std::optional<PmColor>> m_selectedFill = std::make_shared<std::optional<PmColor>>();
};

/// The yellow gradient of the chrome's call-to-action.
PmGradient yellowActionGradient();
/// The page call-to-action gradient of a shade.
PmGradient accentGradientOf(const PmColor& shade);

} // namespace pelmora
