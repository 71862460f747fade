/*
 * Checks what buildTheme makes of a brightness, an accent, a corner style and a set of options.
 * The expected values are literals, tokens of the theme's own palette, or palette steps chained by
 * hand, so that a change in the order of the steps shows. The tables name a field through a
 * pointer to member, and one loop checks their rows. buildTheme also writes the process-wide
 * corner flag, so the theme built last decides what Radii answers, whichever theme a caller holds.
 */
#include "theme/pm_theme.h"
#include "theme/radii.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Without arguments this is the baseline the options are compared with. The call has a side
// effect: it sets the corner flag, to rounded unless square is asked for.
PmTheme lightTheme(const ThemeOptions& options = {}, CornerStyle corners = CornerStyle::rounded)
{
    return buildTheme(Brightness::light, AccentChoice::pelmora, corners, options);
}

TEST(BuildTheme, TypeScale)
{
    struct Row {
        const char* role;
        // Names a member of PmTypeScale rather than a value, so the table can be written before a
        // theme exists.
        const PmTextStyle PmTypeScale::*style;
        const char* family;
        double size;
        int weight;
        double letterSpacing;
        double lineHeight;
    } rows[] = {
        { "display large", &PmTypeScale::displayLarge, "Bricolage", 56, 800, -1.6, 1.0 },
        { "display medium", &PmTypeScale::displayMedium, "Bricolage", 44, 800, -1.2, 1.02 },
        { "display small", &PmTypeScale::displaySmall, "Bricolage", 34, 700, -0.8, 1.08 },
        { "headline large", &PmTypeScale::headlineLarge, "Bricolage", 30, 700, -0.6, 1.08 },
        { "headline medium", &PmTypeScale::headlineMedium, "Bricolage", 25, 700, -0.4, 1.08 },
        { "headline small", &PmTypeScale::headlineSmall, "Bricolage", 21, 700, -0.3, 1.15 },
        { "title large", &PmTypeScale::titleLarge, "Bricolage", 18, 700, -0.2, 1.2 },
        { "title medium", &PmTypeScale::titleMedium, "Inter", 15, 600, -0.1, 1.3 },
        { "title small", &PmTypeScale::titleSmall, "Inter", 13.5, 600, 0, 1.3 },
        { "body large", &PmTypeScale::bodyLarge, "Inter", 15.5, 400, 0, 1.5 },
        { "body medium", &PmTypeScale::bodyMedium, "Inter", 14, 400, 0, 1.45 },
        { "body small", &PmTypeScale::bodySmall, "Inter", 12.5, 400, 0, 1.4 },
        { "label large", &PmTypeScale::labelLarge, "Inter", 14, 600, 0.1, 1.2 },
        { "label medium", &PmTypeScale::labelMedium, "Inter", 12.5, 600, 0.1, 1.2 },
        { "label small", &PmTypeScale::labelSmall, "Inter", 11, 600, 0.4, 1.2 },
    };
    const PmTheme theme = buildTheme(Brightness::dark, AccentChoice::coral, CornerStyle::rounded);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.role);
        // The row picks the member: for "title large" this is theme.text.titleLarge, expected as
        // Bricolage 18 at weight 700.
        const PmTextStyle& s = theme.text.*row.style;
        EXPECT_EQ(s.family, QString::fromUtf8(row.family));
        EXPECT_DOUBLE_EQ(s.size, row.size);
        EXPECT_EQ(s.weight, row.weight);
        EXPECT_DOUBLE_EQ(s.letterSpacing, row.letterSpacing);
        EXPECT_DOUBLE_EQ(s.lineHeight, row.lineHeight);
        // Body small is the one role in the table set in muted ink.
        EXPECT_EQ(s.colour, row.style == &PmTypeScale::bodySmall ? theme.palette.inkMuted : theme.palette.ink);
    }
}

TEST(BuildTheme, MonospacedStyle)
{
    const PmColors p = PmColors::light(AccentChoice::pelmora);
    // Without further arguments the style takes muted ink, size 12.5 and weight 400; the second
    // call overrides colour, size and weight in that order.
    const PmTextStyle mono = monoStyle(p);
    EXPECT_EQ(mono.family, QStringLiteral("JetBrainsMono"));
    EXPECT_DOUBLE_EQ(mono.size, 12.5);
    EXPECT_EQ(mono.weight, 400);
    EXPECT_DOUBLE_EQ(mono.lineHeight, 1.3);
    EXPECT_TRUE(mono.tabularFigures);
    EXPECT_EQ(mono.colour, p.inkMuted);
    const PmTextStyle loud = monoStyle(p, p.danger, 16, 700);
    EXPECT_EQ(loud.colour, p.danger);
    EXPECT_DOUBLE_EQ(loud.size, 16);
    EXPECT_EQ(loud.weight, 700);
}

TEST(BuildTheme, ColourRolesComeFromTheTokens)
{
    const PmTheme t = buildTheme(Brightness::dark, AccentChoice::ocean, CornerStyle::rounded);
    // These refer into t, so it has to outlive them. Comparing with the theme's own palette rather
    // than with literals checks which token a role takes; several roles share one, as primary and
    // inversePrimary do with accent.
    const PmColors& p = t.palette;
    const PmColorRoles& r = t.roles;
    EXPECT_EQ(r.primary, p.accent);
    EXPECT_EQ(r.inversePrimary, p.accent);
    EXPECT_EQ(r.onPrimaryContainer, p.accent);
    EXPECT_EQ(r.onPrimary, p.onAccent);
    EXPECT_EQ(r.primaryContainer, p.accentSoft);
    EXPECT_EQ(r.secondary, p.ink);
    EXPECT_EQ(r.inverseSurface, p.ink);
    EXPECT_EQ(r.onSecondary, p.page);
    EXPECT_EQ(r.surfaceContainerLowest, p.page);
    EXPECT_EQ(r.secondaryContainer, p.well);
    EXPECT_EQ(r.surfaceContainerHighest, p.well);
    EXPECT_EQ(r.tertiary, p.brandYellow);
    EXPECT_EQ(r.onTertiary, p.brandPurple);
    EXPECT_EQ(r.error, p.danger);
    EXPECT_EQ(r.onError, pmWhite);
    EXPECT_EQ(r.errorContainer, p.dangerSoft);
    EXPECT_EQ(r.surface, p.surface);
    EXPECT_EQ(r.surfaceContainerHigh, p.surfaceRaised);
    EXPECT_EQ(r.onSurfaceVariant, p.inkMuted);
    EXPECT_EQ(r.outline, p.borderStrong);
    EXPECT_EQ(r.outlineVariant, p.divider);
    EXPECT_EQ(r.surfaceTint, pmTransparent);
    EXPECT_EQ(t.focusColour, p.accent.withAlpha(0.12));
    EXPECT_EQ(t.splashColour, p.accent.withAlpha(0.08));
    EXPECT_EQ(t.highlightColour, pmTransparent);
    EXPECT_EQ(t.disabledColour, p.inkFaint);
    // The shadow depends on the brightness: full black in the dark theme, half-transparent black
    // in the light one.
    EXPECT_EQ(t.menuShadow, pmBlack);
    EXPECT_EQ(lightTheme().menuShadow, pmBlack.withAlpha(0.5));
}

TEST(BuildTheme, PaletteStepsInTheirOrder)
{
    ThemeOptions custom;
    custom.chrome = NavigationChromeStyle::custom;
    // Custom chrome without a colour looks like the brand chrome.
    EXPECT_EQ(lightTheme(custom).palette, lightTheme().palette);
    // Once a colour is there, the same options give the coloured chrome in place of the brand one.
    custom.chromeColor = 0xFF224466;
    EXPECT_EQ(lightTheme(custom).palette,
        PmColors::light(AccentChoice::pelmora).withColorChrome(PmColor::fromArgb(0xFF224466)));

    ThemeOptions accent;
    accent.chrome = NavigationChromeStyle::accent;
    accent.customAccent = 0xFF33AA77; // ignored: the accent is not custom
    EXPECT_EQ(lightTheme(accent).palette, PmColors::light(AccentChoice::pelmora).withAccentChrome());

    // High contrast and seamless together: the seamless copy comes last, so every border ends clear.
    ThemeOptions both;
    both.chrome = NavigationChromeStyle::theme;
    both.highContrast = true;
    both.seamless = true;
    const PmColors p = lightTheme(both).palette;
    EXPECT_TRUE(p.border.isFullyTransparent());
    EXPECT_TRUE(p.chromeBorder.isFullyTransparent());
    // The divider shows that high contrast was applied at all: clear borders could come from the
    // seamless step alone, and that step leaves the divider as it is.
    EXPECT_EQ(p.divider.toArgb(), 0xFF857D99u);
    // The chain spells out the expected order: chrome, then contrast, then seamless.
    EXPECT_EQ(p, PmColors::light(AccentChoice::pelmora).withThemeChrome().withHighContrast().withSeamless());

    // The see-through chrome is applied after high contrast, with the tint.
    ThemeOptions clear;
    clear.chrome = NavigationChromeStyle::transparent;
    clear.chromeTint = 0xFF2B74E0;
    clear.highContrast = true;
    // Transparent chrome sits on the other side of high contrast from the theme chrome above,
    // which comes before it.
    EXPECT_EQ(buildTheme(Brightness::dark, AccentChoice::jade, CornerStyle::rounded, clear).palette,
        PmColors::dark(AccentChoice::jade).withHighContrast().withTransparentChrome(PmColor::fromArgb(0xFF2B74E0)));
}

TEST(BuildTheme, MenusRiseOnlyOnSeamlessSurfaces)
{
    ThemeOptions seamless;
    // Only this option differs from the baseline, so the elevation of 6 against 0 is due to it
    // alone.
    seamless.seamless = true;
    EXPECT_EQ(lightTheme(seamless).menuElevation, 6);
    EXPECT_EQ(lightTheme().menuElevation, 0);
}

TEST(BuildTheme, SquareCornersZeroEveryRadius)
{
    // The flag check that follows reads what the latest build left, so it has to come before the
    // square theme is built.
    const PmTheme rounded = lightTheme();
    EXPECT_FALSE(Radii::squareCorners());
    EXPECT_EQ(rounded.radii.card, 20);
    EXPECT_EQ(rounded.radii.control, 14);
    EXPECT_EQ(rounded.radii.small, 10);
    EXPECT_EQ(rounded.radii.checkbox, 6);
    EXPECT_EQ(rounded.radii.dialog, 28);
    EXPECT_EQ(rounded.radii.sheetTop, 28);
    EXPECT_EQ(rounded.radii.scrollbarThumb, 8);
    EXPECT_TRUE(rounded.radii.roundMarks);
    EXPECT_EQ(rounded.chip.radius, 999);
    EXPECT_EQ(rounded.segmentedButton.radius, 10);

    const PmTheme square = lightTheme({}, CornerStyle::square);
    // Building sets the process-wide flag that components read.
    EXPECT_TRUE(Radii::squareCorners());
    EXPECT_TRUE(square.squareCorners);
    // The theme stores its radii, whereas Radii::circular answers from the current flag; both have
    // to give 0, and so does the chip, whose rounded radius is 999.
    for (double radius : { square.radii.card, square.radii.control, square.radii.small, square.radii.checkbox,
             square.radii.dialog, square.radii.sheetTop, square.radii.scrollbarThumb, square.chip.radius,
             square.segmentedButton.radius, Radii::circular(20) })
        EXPECT_EQ(radius, 0);
    EXPECT_FALSE(square.radii.roundMarks);
    // Built only for its effect on the flag, which goes back to rounded and stays so for later
    // tests.
    lightTheme();
    EXPECT_FALSE(Radii::squareCorners());
}

TEST(BuildTheme, CompactDensityTightensTheMeasures)
{
    struct Row {
        const char* measure;
        // A pointer to member, so that one row can be read from both themes.
        double PmDensityMeasures::*field;
        double comfortable;
        double compact;
    } rows[] = {
        { "filled button padding h", &PmDensityMeasures::filledButtonPaddingH, 20, 16 },
        { "filled button padding v", &PmDensityMeasures::filledButtonPaddingV, 14, 10 },
        { "filled button min width", &PmDensityMeasures::filledButtonMinWidth, 64, 64 },
        { "filled button min height", &PmDensityMeasures::filledButtonMinHeight, 44, 38 },
        { "outlined button padding h", &PmDensityMeasures::outlinedButtonPaddingH, 18, 14 },
        { "outlined button padding v", &PmDensityMeasures::outlinedButtonPaddingV, 14, 10 },
        { "outlined button min width", &PmDensityMeasures::outlinedButtonMinWidth, 48, 48 },
        { "outlined button min height", &PmDensityMeasures::outlinedButtonMinHeight, 44, 38 },
        { "text button padding h", &PmDensityMeasures::textButtonPaddingH, 12, 12 },
        { "text button padding v", &PmDensityMeasures::textButtonPaddingV, 10, 6 },
        { "input padding h", &PmDensityMeasures::inputPaddingH, 16, 12 },
        { "input padding v", &PmDensityMeasures::inputPaddingV, 14, 10 },
        { "list tile padding h", &PmDensityMeasures::listTilePaddingH, 16, 12 },
        { "list tile padding v", &PmDensityMeasures::listTilePaddingV, 4, 0 },
        { "list tile min vertical padding", &PmDensityMeasures::listTileMinVerticalPadding, 12, 8 },
        { "navigation bar height", &PmDensityMeasures::navigationBarHeight, 68, 60 },
    };
    ThemeOptions compact;
    compact.density = InterfaceDensity::compact;
    // Each theme keeps its own measures, so the comfortable and the compact one can stand side by
    // side, unlike the corner flag.
    const PmTheme comfortableTheme = lightTheme();
    const PmTheme compactTheme = lightTheme(compact);
    EXPECT_FALSE(comfortableTheme.dense);
    EXPECT_TRUE(compactTheme.dense);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.measure);
        // A filled button's minimum height goes from 44 to 38, for example, while its minimum
        // width stays at 64: rows with equal numbers check that density leaves a measure alone.
        EXPECT_EQ(comfortableTheme.measures.*row.field, row.comfortable);
        EXPECT_EQ(compactTheme.measures.*row.field, row.compact);
    }
    EXPECT_FALSE(comfortableTheme.measures.inputDense);
    EXPECT_TRUE(compactTheme.measures.inputDense);
    // The chip and the segmented button carry their own padding outside measures, and compact
    // halves it: 4 to 2 and 8 to 4.
    EXPECT_EQ(compactTheme.chip.paddingVertical, 2);
    EXPECT_EQ(compactTheme.segmentedButton.paddingVertical, 4);
}

TEST(BuildTheme, ReducedMotionMakesEveryPageChangeImmediate)
{
    const PmTheme usual = lightTheme();
    // iOS is the one platform here that slides; the other five fade.
    EXPECT_EQ(usual.pageTransitionOn(PagePlatform::iOS), PageTransition::horizontalSlide);
    for (auto platform : { PagePlatform::android, PagePlatform::fuchsia, PagePlatform::linuxDesktop,
             PagePlatform::macOS, PagePlatform::windows })
        EXPECT_EQ(usual.pageTransitionOn(platform), PageTransition::forwardFade);
    // Gives a second theme and leaves the first untouched. This time the list includes iOS, whose
    // slide has to go as well.
    const PmTheme still = withReducedMotion(usual);
    for (auto platform : { PagePlatform::android, PagePlatform::fuchsia, PagePlatform::iOS, PagePlatform::linuxDesktop,
             PagePlatform::macOS, PagePlatform::windows })
        EXPECT_EQ(still.pageTransitionOn(platform), PageTransition::immediate);
    // Less motion must not touch the colours.
    EXPECT_EQ(still.palette, usual.palette);
}

} // namespace
} // namespace pelmora
