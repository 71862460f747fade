/*
 * Turns a brightness, an accent, a corner style and a set of options into one complete theme
 * value. buildTheme first sets the shared corner flag, then builds the palette, and derives colour
 * roles, type scale, radii, measures and control themes from those two. Colours and radii are
 * stored as results, so a changed setting takes effect only in a newly built theme. Reduced motion
 * is a separate last step applied to a finished theme.
 */
#include "theme/pm_theme.h"

#include "theme/radii.h"

namespace pelmora {

namespace {

PmTextStyle style(
    const QString& family, double size, int weight, double letterSpacing, double lineHeight, const PmColor& colour)
{
    return PmTextStyle { family, size, weight, letterSpacing, lineHeight, colour, false };
}

// Maps the palette onto the wider set of roles, several of which share one palette colour. Only
// onError and surfaceTint are fixed, so they stay the same in light and dark.
PmColorRoles colourRoles(const PmColors& p)
{
    PmColorRoles r;
    r.primary = r.inversePrimary = r.onPrimaryContainer = p.accent;
    r.onPrimary = p.onAccent;
    r.primaryContainer = p.accentSoft;
    r.secondary = r.onSurface = r.onSecondaryContainer = r.inverseSurface = p.ink;
    r.onSecondary = r.surfaceContainerLowest = r.inverseOnSurface = p.page;
    r.secondaryContainer = r.surfaceContainerHighest = p.well;
    r.tertiary = p.brandYellow;
    r.onTertiary = p.brandPurple;
    r.error = r.onErrorContainer = p.danger;
    r.onError = pmWhite;
    r.errorContainer = p.dangerSoft;
    r.surface = r.surfaceContainerLow = r.surfaceContainer = p.surface;
    r.surfaceContainerHigh = p.surfaceRaised;
    r.onSurfaceVariant = p.inkMuted;
    r.outline = p.borderStrong;
    r.outlineVariant = p.divider;
    r.shadow = p.shadow;
    r.scrim = p.scrim;
    r.surfaceTint = pmTransparent;
    return r;
}

// Each radius passes through Radii::circular, which follows the shared corner flag, so the flag
// must be set before this runs. roundMarks is simply the inverse of that flag.
PmShapeRadii shapeRadii()
{
    PmShapeRadii radii;
    radii.card = Radii::circular(20);
    radii.control = Radii::circular(14);
    radii.small = Radii::circular(10);
    radii.checkbox = Radii::circular(6);
    radii.dialog = Radii::circular(28);
    radii.sheetTop = Radii::circular(28);
    radii.scrollbarThumb = Radii::circular(8);
    radii.roundMarks = !Radii::squareCorners();
    return radii;
}

// A default-constructed PmDensityMeasures already holds the roomier layout. The compact one
// overrides selected fields, and whatever is not assigned below, such as the horizontal
// text-button padding, keeps its default in both densities.
PmDensityMeasures densityMeasures(bool dense)
{
    PmDensityMeasures m;
    if (!dense)
        return m;
    m.filledButtonPaddingH = 16;
    m.filledButtonPaddingV = 10;
    m.filledButtonMinHeight = 38;
    m.outlinedButtonPaddingH = 14;
    m.outlinedButtonPaddingV = 10;
    m.outlinedButtonMinHeight = 38;
    m.textButtonPaddingV = 6;
    m.inputPaddingH = 12;
    m.inputPaddingV = 10;
    m.inputDense = true;
    m.listTilePaddingH = 12;
    m.listTilePaddingV = 0;
    m.listTileMinVerticalPadding = 8;
    m.navigationBarHeight = 60;
    return m;
}

// The platforms' usual transitions: a horizontal slide on iOS, a forward fade elsewhere.
constexpr std::array<PageTransition, 6> usualTransitions
    = { PageTransition::forwardFade, PageTransition::forwardFade, PageTransition::horizontalSlide,
          PageTransition::forwardFade, PageTransition::forwardFade, PageTransition::forwardFade };

} // namespace

// Letter spacing tightens as sizes grow, from 0.4 at 11 to -1.6 at 56. Line height is a factor of
// the size: bodyLarge gives 15.5 × 1.5 = 23.25, displayLarge 56 × 1.0 = 56. The ink is stored in
// every style, so the scale has to be rebuilt with the palette; bodySmall alone takes the muted
// ink.
PmTypeScale pmTypeScale(const PmColors& p)
{
    const PmColor ink = p.ink;
    PmTypeScale s;
    s.displayLarge = style(pmDisplayFamily, 56, 800, -1.6, 1.0, ink);
    s.displayMedium = style(pmDisplayFamily, 44, 800, -1.2, 1.02, ink);
    s.displaySmall = style(pmDisplayFamily, 34, 700, -0.8, 1.08, ink);
    s.headlineLarge = style(pmDisplayFamily, 30, 700, -0.6, 1.08, ink);
    s.headlineMedium = style(pmDisplayFamily, 25, 700, -0.4, 1.08, ink);
    s.headlineSmall = style(pmDisplayFamily, 21, 700, -0.3, 1.15, ink);
    s.titleLarge = style(pmDisplayFamily, 18, 700, -0.2, 1.2, ink);
    s.titleMedium = style(pmTextFamily, 15, 600, -0.1, 1.3, ink);
    s.titleSmall = style(pmTextFamily, 13.5, 600, 0, 1.3, ink);
    s.bodyLarge = style(pmTextFamily, 15.5, 400, 0, 1.5, ink);
    s.bodyMedium = style(pmTextFamily, 14, 400, 0, 1.45, ink);
    s.bodySmall = style(pmTextFamily, 12.5, 400, 0, 1.4, p.inkMuted);
    s.labelLarge = style(pmTextFamily, 14, 600, 0.1, 1.2, ink);
    s.labelMedium = style(pmTextFamily, 12.5, 600, 0.1, 1.2, ink);
    s.labelSmall = style(pmTextFamily, 11, 600, 0.4, 1.2, ink);
    return s;
}

PmTextStyle monoStyle(const PmColors& palette, std::optional<PmColor> colour, double size, int weight)
{
    PmTextStyle s = style(pmMonoFamily, size, weight, 0, 1.3, colour.value_or(palette.inkMuted));
    // The style helper leaves tabular figures off for the whole type scale, so they are switched
    // on here afterwards.
    s.tabularFigures = true;
    return s;
}

// Each step returns a new palette made from the previous one, so their order shapes the result:
// chrome colours first, then high contrast, then transparent chrome, then seamless surfaces.
PmColors buildPalette(Brightness brightness, AccentChoice accent, const ThemeOptions& options)
{
    PmColors p = brightness == Brightness::dark ? PmColors::dark(accent, options.customAccent)
                                                : PmColors::light(accent, options.customAccent);
    switch (options.chrome) {
    case NavigationChromeStyle::brand:
    case NavigationChromeStyle::transparent:
        break;
    case NavigationChromeStyle::theme:
        p = p.withThemeChrome();
        break;
    case NavigationChromeStyle::accent:
        p = p.withAccentChrome();
        break;
    case NavigationChromeStyle::custom:
        // Without a colour the custom chrome looks like the brand one.
        if (options.chromeColor)
            p = p.withColorChrome(PmColor::fromArgb(*options.chromeColor));
        break;
    }
    if (options.highContrast)
        p = p.withHighContrast();
    // Transparent chrome is passed over in the switch and handled here so that it works on the
    // palette high contrast has already adjusted. Without a chosen tint, an empty optional is
    // passed on.
    if (options.chrome == NavigationChromeStyle::transparent) {
        std::optional<PmColor> tint;
        if (options.chromeTint)
            tint = PmColor::fromArgb(*options.chromeTint);
        p = p.withTransparentChrome(tint);
    }
    if (options.seamless)
        p = p.withSeamless();
    return p;
}

PmTheme buildTheme(Brightness brightness, AccentChoice accent, CornerStyle cornerStyle, const ThemeOptions& options)
{
    // This must come before shapeRadii and the two selection themes, which read the flag through
    // Radii. The flag is shared rather than part of the theme, so the most recent build decides it
    // for later readers too.
    Radii::setSquareCorners(cornerStyle == CornerStyle::square);

    PmTheme t;
    t.brightness = brightness;
    t.palette = buildPalette(brightness, accent, options);
    const PmColors& p = t.palette;
    t.roles = colourRoles(p);
    t.text = pmTypeScale(p);
    t.dense = options.density == InterfaceDensity::compact;
    t.squareCorners = Radii::squareCorners();
    t.radii = shapeRadii();
    t.measures = densityMeasures(t.dense);
    // Both control themes receive the palette stored in the theme, so the selected fill found for
    // the segments is reused for the chips.
    t.segmentedButton = selectionSegmentedButtonTheme(p, t.dense);
    t.chip = selectionChipTheme(p, t.dense);
    t.hoverColour = p.hover;
    t.focusColour = p.accent.withAlpha(0.12);
    t.splashColour = p.accent.withAlpha(0.08);
    t.highlightColour = pmTransparent;
    t.dividerColour = p.divider;
    t.disabledColour = p.inkFaint;
    t.menuElevation = p.seamless ? 6 : 0;
    t.menuShadow = brightness == Brightness::dark ? pmBlack : pmBlack.withAlpha(0.5);
    t.pageTransitions = usualTransitions;
    return t;
}

// Takes the theme by value and replaces only its page transitions, leaving the caller's copy
// untouched. buildTheme always installs the usual transitions, so this has to be applied again
// after every rebuild.
PmTheme withReducedMotion(PmTheme theme)
{
    static const std::array<PageTransition, 6> immediate = [] {
        std::array<PageTransition, 6> table {};
        table.fill(PageTransition::immediate);
        return table;
    }();
    theme.pageTransitions = immediate;
    return theme;
}

} // namespace pelmora
