#pragma once

#include "theme/pm_colors.h"
#include "theme/pm_selection.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace pelmora {

enum class Brightness { light, dark };

/// A text style of the type scale. Sizes and letter spacing are logical pixels; `lineHeight` is a factor of
/// the size.
struct PmTextStyle {
    QString family;
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    double lineHeight = 1.0;
    PmColor colour;
    /// OpenType "tnum" (tabular figures).
    bool tabularFigures = false;

    friend bool operator==(const PmTextStyle&, const PmTextStyle&) = default;
};

// The roles of the type scale, in their order.
// clang-format off
#define PELMORA_PM_TEXT_ROLES(X)                                                                              \
    X(displayLarge) X(displayMedium) X(displaySmall) X(headlineLarge) X(headlineMedium) X(headlineSmall)       \
    X(titleLarge) X(titleMedium) X(titleSmall) X(bodyLarge) X(bodyMedium) X(bodySmall) X(labelLarge)           \
    X(labelMedium) X(labelSmall)
// clang-format on

struct PmTypeScale {
#define PELMORA_PM_TEXT_FIELD(name) PmTextStyle name;
    PELMORA_PM_TEXT_ROLES(PELMORA_PM_TEXT_FIELD)
#undef PELMORA_PM_TEXT_FIELD
};

/// The font families the application ships.
inline const QString pmDisplayFamily = QStringLiteral("Bricolage");
inline const QString pmTextFamily = QStringLiteral("Inter");
inline const QString pmMonoFamily = QStringLiteral("JetBrainsMono");

/// The colour roles of the toolkit's colour scheme.
struct PmColorRoles {
    PmColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    PmColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    PmColor tertiary, onTertiary;
    PmColor error, onError, errorContainer, onErrorContainer;
    PmColor surface, onSurface, onSurfaceVariant, surfaceContainerLowest, surfaceContainerLow, surfaceContainer,
        surfaceContainerHigh, surfaceContainerHighest, inverseSurface, inverseOnSurface, surfaceTint;
    PmColor outline, outlineVariant, shadow, scrim;
};

/// Corner radii of the control families; every one is zero with square corners.
struct PmShapeRadii {
    double card = 20;
    /// Filled and outlined buttons, input fields, list tiles, snack bars, popup menus, menus, the time
    /// picker's hour and minute boxes.
    double control = 14;
    /// Text and icon buttons, tooltips, the time picker's day-period box.
    double small = 10;
    double checkbox = 6;
    /// Dialogs, date and time pickers.
    double dialog = 28;
    /// The two top corners of bottom sheets (the bottom ones are square).
    double sheetTop = 28;
    double scrollbarThumb = 8;
    /// The navigation indicator and the date picker's day marks: a stadium or a circle, else a rectangle.
    bool roundMarks = true;
};

/// Measures that follow the interface density.
struct PmDensityMeasures {
    double filledButtonPaddingH = 20, filledButtonPaddingV = 14, filledButtonMinWidth = 64, filledButtonMinHeight = 44;
    double outlinedButtonPaddingH = 18, outlinedButtonPaddingV = 14, outlinedButtonMinWidth = 48,
           outlinedButtonMinHeight = 44;
    double textButtonPaddingH = 12, textButtonPaddingV = 10;
    double inputPaddingH = 16, inputPaddingV = 14;
    bool inputDense = false;
    double listTilePaddingH = 16, listTilePaddingV = 4, listTileMinVerticalPadding = 12;
    double navigationBarHeight = 68;
};

/// Page transitions by platform.
// (`linux` is a predefined macro under GNU extensions.)
enum class PagePlatform { android, fuchsia, iOS, linuxDesktop, macOS, windows };
enum class PageTransition { horizontalSlide, forwardFade, immediate };

/// The complete look of the application for one brightness: palette, colour roles, type scale and the
/// shapes, measures and state colours of the control families.
struct PmTheme {
    Brightness brightness = Brightness::light;
    PmColors palette;
    PmColorRoles roles;
    PmTypeScale text;
    PmShapeRadii radii;
    PmDensityMeasures measures;
    /// Compact visual density (horizontal and vertical -2).
    bool dense = false;
    bool squareCorners = false;
    SegmentedButtonTheme segmentedButton;
    ChipTheme chip;

    PmColor hoverColour, focusColour, splashColour, highlightColour, dividerColour, disabledColour;
    /// Popup menus and anchored menus: raised with a shadow only on seamless surfaces.
    double menuElevation = 0;
    PmColor menuShadow;

    /// Page transitions on each platform, indexed by `PagePlatform`.
    std::array<PageTransition, 6> pageTransitions {};
    PageTransition pageTransitionOn(PagePlatform platform) const
    {
        return pageTransitions[static_cast<std::size_t>(platform)];
    }
};

/// The options of a theme beyond brightness, accent and corner style.
struct ThemeOptions {
    NavigationChromeStyle chrome = NavigationChromeStyle::brand;
    std::optional<std::uint32_t> chromeColor;
    std::optional<std::uint32_t> chromeTint;
    std::optional<std::uint32_t> customAccent;
    InterfaceDensity density = InterfaceDensity::comfortable;
    bool highContrast = false;
    bool seamless = false;
    friend bool operator==(const ThemeOptions&, const ThemeOptions&) = default;
};

/// Builds one theme. Sets the process-wide square-corner flag first, so that everything built with the
/// theme agrees with it.
PmTheme buildTheme(
    Brightness brightness, AccentChoice accent, CornerStyle cornerStyle, const ThemeOptions& options = {});

/// Only the palette of `buildTheme` (without touching the corner flag).
PmColors buildPalette(Brightness brightness, AccentChoice accent, const ThemeOptions& options = {});

/// The theme with immediate page transitions on every platform.
PmTheme withReducedMotion(PmTheme theme);

/// The type scale in a palette's ink.
PmTypeScale pmTypeScale(const PmColors& palette);

/// The monospaced style of ids, codes, counters and numbers; colour `inkMuted` unless given.
PmTextStyle monoStyle(
    const PmColors& palette, std::optional<PmColor> colour = std::nullopt, double size = 12.5, int weight = 400);

/// The duration of a feedback animation and of a larger transition, in milliseconds.
inline constexpr int pmFeedbackMs = 140;
inline constexpr int pmTransitionMs = 240;

} // namespace pelmora
