#include "theme/pm_colors.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

PmColor hex(std::uint32_t argb)
{
    return PmColor::fromArgb(argb);
}

std::uint32_t argbOfToken(const PmColors& palette, std::string_view token)
{
    return palette.token(token).value().toArgb();
}

TEST(Palette, BaseTokensOfBothThemes)
{
    struct Row {
        const char* token;
        std::uint32_t light;
        std::uint32_t dark;
    } rows[] = {
        { "page", 0xFFF6F4FA, 0xFF0D0916 },
        { "surface", 0xFFFFFFFF, 0xFF15101F },
        { "surfaceRaised", 0xFFFFFFFF, 0xFF1D1729 },
        { "well", 0xFFEFEBF6, 0xFF100C19 },
        { "hover", 0xFFF8F6FC, 0xFF1B1526 },
        { "border", 0xFFE4DFEE, 0xFF2A2338 },
        { "borderStrong", 0xFFCDC5DD, 0xFF3B3250 },
        { "divider", 0xFFE4DFEE, 0xFF2A2338 },
        { "ink", 0xFF170B2B, 0xFFF4F1FA },
        { "inkMuted", 0xFF5F5674, 0xFFADA5C0 },
        { "inkFaint", 0xFF8E87A1, 0xFF766E8A },
        { "accent", 0xFF7D00FF, 0xFF9D4DFF },
        { "accentFill", 0xFF7D00FF, 0xFF7D00FF },
        { "accentSoft", 0xFFF3E8FF, 0xFF2B1A43 },
        { "onAccent", 0xFFFFFFFF, 0xFFFFFFFF },
        { "brandYellow", 0xFFFFFF00, 0xFFFFFF00 },
        { "brandPurple", 0xFF120424, 0xFF120424 },
        { "chrome", 0xFF16062F, 0xFF110524 },
        { "chromeSelected", 0xFF241044, 0xFF211040 },
        { "chromeInk", 0xFFFFFFFF, 0xFFFFFFFF },
        { "chromeInkMuted", 0xFFB8ADD0, 0xFFAA9DC6 },
        { "chromeBorder", 0x00000000, 0x00000000 },
        { "chromeAccent", 0xFFFFFF00, 0xFFFFFF00 },
        { "onChromeAccent", 0xFF120424, 0xFF120424 },
        { "chromeIndicator", 0xFFFFFF00, 0xFFFFFF00 },
        { "chromeBadge", 0xFFFFFF00, 0xFFFFFF00 },
        { "onChromeBadge", 0xFF120424, 0xFF120424 },
        { "success", 0xFF0E9F62, 0xFF3DD68C },
        { "successSoft", 0xFFE3F6EC, 0xFF12291F },
        { "warning", 0xFFC07A00, 0xFFFFB547 },
        { "warningSoft", 0xFFFFF3DC, 0xFF2E2414 },
        { "danger", 0xFFDC3A3F, 0xFFFF6369 },
        { "dangerSoft", 0xFFFDE8E8, 0xFF2E1517 },
        { "info", 0xFF2B74E0, 0xFF5EA8FF },
        { "infoSoft", 0xFFE5EFFD, 0xFF13233A },
        { "shadow", 0x1A1C1A14, 0x66000000 },
        { "scrim", 0x66101114, 0x99000000 },
    };
    ASSERT_EQ(std::size(rows), PmColors::tokenNames().size());
    const PmColors light = PmColors::light(AccentChoice::pelmora);
    const PmColors dark = PmColors::dark(AccentChoice::pelmora);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].token);
        EXPECT_EQ(PmColors::tokenNames()[i], rows[i].token);
        EXPECT_EQ(argbOfToken(light, rows[i].token), rows[i].light);
        EXPECT_EQ(argbOfToken(dark, rows[i].token), rows[i].dark);
    }
    EXPECT_FALSE(light.isDark);
    EXPECT_TRUE(dark.isDark);
    EXPECT_FALSE(light.seamless || dark.seamless);
    EXPECT_FALSE(light.token("nope").has_value());
}

TEST(Palette, Gradients)
{
    const PmColors light = PmColors::light(AccentChoice::ocean);
    const PmColors dark = PmColors::dark(AccentChoice::ocean);
    // The yellow action gradient: yellow to the colour 35 % of the way to 0xFFFFB800.
    ASSERT_EQ(light.actionGradient.stops.size(), 2u);
    EXPECT_EQ(light.actionGradient.stops[1].colour.toArgb(), 0xFFFFE600u);
    EXPECT_EQ(light.actionGradient.stops[1].colour, lerpColor(hex(0xFFFFFF00), hex(0xFFFFB800), 0.35));
    EXPECT_EQ(light.actionGradient, dark.actionGradient);
    // The accent gradient of the light-theme shade in both palettes: lighter, the shade, darker.
    const PmColor shade = hex(0xFF1677FF);
    ASSERT_EQ(dark.accentGradient.stops.size(), 3u);
    EXPECT_EQ(dark.accentGradient, light.accentGradient);
    EXPECT_EQ(dark.accentGradient.stops[0].colour, lerpColor(shade, pmWhite, 0.14));
    EXPECT_EQ(dark.accentGradient.stops[1].colour, shade);
    EXPECT_EQ(dark.accentGradient.stops[2].colour, lerpColor(shade, pmBlack, 0.24));
    EXPECT_DOUBLE_EQ(dark.accentGradient.stops[1].position, 0.5);
    EXPECT_DOUBLE_EQ(dark.accentGradient.endX, 1.0);
}

TEST(AccentChoices, PresetsLabelsAndCustomColours)
{
    struct Row {
        AccentChoice choice;
        const char* label;
        std::uint32_t light;
        std::uint32_t dark;
    } rows[] = {
        { AccentChoice::pelmora, "PELMORA purple", 0xFF7D00FF, 0xFF9D4DFF },
        { AccentChoice::coral, "Coral", 0xFFF2542D, 0xFFFF7A59 },
        { AccentChoice::ocean, "Ocean", 0xFF1677FF, 0xFF4C9BFF },
        { AccentChoice::jade, "Jade", 0xFF0F9F6E, 0xFF2FD39A },
        { AccentChoice::magenta, "Magenta", 0xFFD6338A, 0xFFF0629F },
        { AccentChoice::amber, "Amber", 0xFFC77800, 0xFFFFB02E },
        { AccentChoice::custom, "Custom", 0xFF7D00FF, 0xFF9D4DFF },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(accentLabel(row.choice), QString::fromUtf8(row.label));
        const AccentShades shades = accentShades(row.choice);
        EXPECT_EQ(shades.light.toArgb(), row.light);
        EXPECT_EQ(shades.dark.toArgb(), row.dark);
        // Light palettes use the light shade throughout; dark ones use the dark shade for accent text.
        EXPECT_EQ(PmColors::light(row.choice).accent.toArgb(), row.light);
        EXPECT_EQ(PmColors::dark(row.choice).accent.toArgb(), row.dark);
        EXPECT_EQ(PmColors::dark(row.choice).accentFill.toArgb(), row.light);
    }
    ASSERT_EQ(accentPresets().size(), 6u);
    for (std::size_t i = 0; i < accentPresets().size(); ++i)
        EXPECT_EQ(accentPresets()[i], rows[i].choice);

    // A custom colour counts for custom only.
    const std::uint32_t teal = 0xFF40E0D0;
    EXPECT_EQ(accentShades(AccentChoice::custom, teal), accentShadesOf(hex(teal)));
    EXPECT_EQ(accentShades(AccentChoice::coral, teal), accentShades(AccentChoice::coral));
    EXPECT_EQ(PmColors::light(AccentChoice::custom, teal).accent, accentShadesOf(hex(teal)).light);
    EXPECT_EQ(PmColors::dark(AccentChoice::custom, teal).accent, accentShadesOf(hex(teal)).dark);
}

TEST(ChromeCopies, ThemeChromeTakesThePageColours)
{
    for (const PmColors& base : { PmColors::light(AccentChoice::amber), PmColors::dark(AccentChoice::amber) }) {
        const PmColors p = base.withThemeChrome();
        EXPECT_EQ(p.chrome, base.surface);
        EXPECT_EQ(p.chromeSelected, base.accentSoft);
        EXPECT_EQ(p.chromeInk, base.ink);
        EXPECT_EQ(p.chromeInkMuted, base.inkMuted);
        EXPECT_EQ(p.chromeBorder, base.border);
        EXPECT_EQ(p.chromeAccent, base.accentFill);
        EXPECT_EQ(p.onChromeAccent, readableOn(base.accentFill));
        EXPECT_EQ(p.chromeIndicator, base.accent);
        EXPECT_EQ(p.chromeBadge, base.warning);
        EXPECT_EQ(p.onChromeBadge, readableOn(base.warning));
        EXPECT_EQ(p.actionGradient, base.accentGradient);
        // Nothing outside the chrome moves.
        PmColors restored = p;
        restored.chrome = base.chrome;
        restored.chromeSelected = base.chromeSelected;
        restored.chromeInk = base.chromeInk;
        restored.chromeInkMuted = base.chromeInkMuted;
        restored.chromeBorder = base.chromeBorder;
        restored.chromeAccent = base.chromeAccent;
        restored.onChromeAccent = base.onChromeAccent;
        restored.chromeIndicator = base.chromeIndicator;
        restored.chromeBadge = base.chromeBadge;
        restored.onChromeBadge = base.onChromeBadge;
        restored.actionGradient = base.actionGradient;
        EXPECT_EQ(restored, base);
    }
}

TEST(ChromeCopies, ColourChromeFindsReadableInk)
{
    const PmColors base = PmColors::light(AccentChoice::pelmora);

    // A mid grey that carries neither ink at 4.5 becomes its light-theme shade, with white ink.
    const PmColor midGrey = hex(0xFF787878);
    EXPECT_LT(contrastRatio(pmWhite, midGrey), 4.5);
    EXPECT_LT(contrastRatio(pmBrandPurple, midGrey), 4.5);
    const PmColors grey = base.withColorChrome(midGrey);
    EXPECT_EQ(grey.chrome, accentShadesOf(midGrey).light);
    EXPECT_EQ(grey.chromeInk, pmWhite);
    EXPECT_EQ(grey.onChromeAccent, grey.chrome);

    // 0xFF808080 keeps its grey, with the purple ink.
    const PmColors lighter = base.withColorChrome(hex(0xFF808080));
    EXPECT_EQ(lighter.chrome, hex(0xFF808080));
    EXPECT_EQ(lighter.chromeInk, pmBrandPurple);
    EXPECT_EQ(lighter.chromeAccent, pmBrandPurple);
    EXPECT_EQ(lighter.chromeIndicator, pmBrandPurple);
    EXPECT_EQ(lighter.chromeSelected, alphaOver(pmBrandPurple, 0.14, hex(0xFF808080)));
    EXPECT_EQ(lighter.chromeBorder, pmTransparent);
    // Yellow stands out on the grey (at least 3): the badge stays yellow.
    EXPECT_GE(contrastRatio(base.brandYellow, hex(0xFF808080)), 3.0);
    EXPECT_EQ(lighter.chromeBadge, base.brandYellow);
    EXPECT_EQ(lighter.onChromeBadge, base.brandPurple);
    // On a pale grey it does not, so the badge takes the ink and the grey.
    const PmColors pale = base.withColorChrome(hex(0xFFE0E0E0));
    EXPECT_LT(contrastRatio(base.brandYellow, hex(0xFFE0E0E0)), 3.0);
    EXPECT_EQ(pale.chromeBadge, pmBrandPurple);
    EXPECT_EQ(pale.onChromeBadge, hex(0xFFE0E0E0));

    // On a dark navy the yellow badge stays, and the muted ink is the first of 13 steps that reads.
    const PmColor navy = hex(0xFF101840);
    const PmColors dark = base.withColorChrome(navy);
    EXPECT_EQ(dark.chromeBadge, base.brandYellow);
    EXPECT_EQ(dark.onChromeBadge, base.brandPurple);
    const PmColor start = alphaOver(pmWhite, 0.74, navy);
    EXPECT_EQ(dark.chromeInkMuted, start); // already readable at step 0
    EXPECT_GE(contrastRatio(dark.chromeInkMuted, navy), 4.5);
    ASSERT_EQ(dark.actionGradient.stops.size(), 2u);
    EXPECT_EQ(dark.actionGradient.stops[0].colour, pmWhite);
    EXPECT_EQ(dark.actionGradient.stops[1].colour, alphaOver(navy, 0.1, pmWhite));
    EXPECT_DOUBLE_EQ(dark.actionGradient.beginX, 0.5);
    EXPECT_DOUBLE_EQ(dark.actionGradient.beginY, 0.0);
    EXPECT_DOUBLE_EQ(dark.actionGradient.endY, 1.0);

    // A translucent colour counts as opaque.
    EXPECT_EQ(base.withColorChrome(hex(0x40101840)).chrome, navy);
}

TEST(ChromeCopies, MutedInkSearchesThirteenSteps)
{
    // Over a grid of chrome colours, the muted ink is the first readable step (or the ink itself).
    const PmColors base = PmColors::dark(AccentChoice::pelmora);
    for (std::uint32_t v = 0; v <= 0xFF; v += 0x11) {
        const PmColor colour = hex(0xFF000000u | (v << 16) | ((0xFF - v) << 8) | 0x80);
        SCOPED_TRACE(toString(colour));
        const PmColors p = base.withColorChrome(colour);
        const PmColor start = alphaOver(p.chromeInk, 0.74, p.chrome);
        int step = -1;
        for (int i = 0; i < 13 && step < 0; ++i) {
            if (lerpColor(start, p.chromeInk, i / 13.0) == p.chromeInkMuted)
                step = i;
        }
        if (step < 0) {
            EXPECT_EQ(p.chromeInkMuted, p.chromeInk);
        } else {
            EXPECT_GE(contrastRatio(p.chromeInkMuted, p.chrome), 4.5);
            if (step > 0) {
                EXPECT_LT(contrastRatio(lerpColor(start, p.chromeInk, (step - 1) / 13.0), p.chrome), 4.5);
            }
        }
        EXPECT_GE(contrastRatio(p.chromeInk, p.chrome), 4.5);
    }
}

TEST(ChromeCopies, AccentChromeDarkensInTheDarkPalette)
{
    const PmColors light = PmColors::light(AccentChoice::jade);
    EXPECT_EQ(light.withAccentChrome(), light.withColorChrome(light.accentFill));
    const PmColors dark = PmColors::dark(AccentChoice::jade);
    EXPECT_EQ(dark.withAccentChrome(), dark.withColorChrome(lerpColor(dark.accentFill, pmBlack, 0.3)));
}

TEST(HighContrast, ReplacesTheTableAndKeepsTheRest)
{
    struct Row {
        const char* token;
        std::uint32_t light;
        std::uint32_t dark; // 0 for unchanged
    } rows[] = {
        { "border", 0xFF857D99, 0xFF7A7094 },
        { "borderStrong", 0xFF5B5270, 0xFFA49BBD },
        { "divider", 0xFF857D99, 0xFF7A7094 },
        { "ink", 0xFF0B0418, 0xFFFFFFFF },
        { "inkMuted", 0xFF3A3150, 0xFFDCD6E8 },
        { "inkFaint", 0xFF574E6B, 0xFFB4ACC8 },
        { "success", 0xFF0A7A4B, 0 },
        { "warning", 0xFF8F5A00, 0 },
        { "danger", 0xFFB3261E, 0 },
        { "info", 0xFF1E5BB8, 0 },
    };
    for (bool isDark : { false, true }) {
        const PmColors base = isDark ? PmColors::dark(AccentChoice::pelmora) : PmColors::light(AccentChoice::pelmora);
        const PmColors p = base.withHighContrast();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.token) + (isDark ? " dark" : " light"));
            const std::uint32_t expected = isDark ? row.dark : row.light;
            EXPECT_EQ(argbOfToken(p, row.token), expected ? expected : argbOfToken(base, row.token));
        }
        EXPECT_EQ(p.chromeInkMuted, lerpColor(base.chromeInkMuted, base.chromeInk, 0.5));
        // The brand chrome has no edge line, and gains none.
        EXPECT_EQ(p.chromeBorder, pmTransparent);
        EXPECT_EQ(p.accentSoft, base.accentSoft);
        EXPECT_EQ(p.successSoft, base.successSoft);
        EXPECT_EQ(p.isDark, base.isDark);
        // A visible chrome edge gets the high-contrast colour.
        EXPECT_EQ(base.withThemeChrome().withHighContrast().chromeBorder.toArgb(), isDark ? 0xFF7A7094u : 0xFF857D99u);
    }
}

TEST(HighContrast, OfASeamlessPaletteKeepsBordersHidden)
{
    const PmColors seamless = PmColors::light(AccentChoice::pelmora).withThemeChrome().withSeamless();
    const PmColors p = seamless.withHighContrast();
    EXPECT_EQ(p.border, seamless.border);
    EXPECT_TRUE(p.border.isFullyTransparent());
    EXPECT_EQ(p.divider.toArgb(), 0xFF857D99u);
    EXPECT_TRUE(p.chromeBorder.isFullyTransparent());
    EXPECT_TRUE(p.seamless);
}

TEST(Seamless, HidesBordersOnly)
{
    const PmColors base = PmColors::dark(AccentChoice::coral).withThemeChrome();
    const PmColors p = base.withSeamless();
    EXPECT_EQ(p.border, base.border.withAlpha(0));
    EXPECT_EQ(p.chromeBorder, base.chromeBorder.withAlpha(0));
    EXPECT_TRUE(p.seamless);
    PmColors back = p;
    back.border = base.border;
    back.chromeBorder = base.chromeBorder;
    back.seamless = false;
    EXPECT_EQ(back, base);
}

// The legibility test of a see-through tint: ink and muted ink read on every mix of page and tint.
bool legibleTint(const PmColors& p, const PmColor& tint)
{
    for (int k = 0; k <= 10; ++k) {
        const PmColor mix = lerpColor(p.page, tint, k / 10.0);
        if (contrastRatio(p.ink, mix) < 4.5 || contrastRatio(p.inkMuted, mix) < 4.5)
            return false;
    }
    return true;
}

TEST(TransparentChrome, TintMovesTowardTheSurfaceUntilTextReads)
{
    struct Case {
        bool dark;
        std::uint32_t tint;
    } cases[] = { { false, 0xFFFF0000 }, { false, 0xFF7D00FF }, { false, 0xFFFFFFFF }, { true, 0xFFFFFF00 },
        { true, 0xFF000000 }, { true, 0xFF2B74E0 }, { false, 0x80123456 } };
    for (const auto& k : cases) {
        const PmColors p = k.dark ? PmColors::dark(AccentChoice::pelmora) : PmColors::light(AccentChoice::pelmora);
        const PmColor colour = hex(k.tint).opaque();
        SCOPED_TRACE(toString(colour) + (k.dark ? " dark" : " light"));
        const PmColor tint = p.seeThroughTint(hex(k.tint));
        int step = -1;
        for (int i = 0; i < 25 && step < 0; ++i) {
            if (lerpColor(colour, p.surface, i / 25.0) == tint)
                step = i;
        }
        if (step < 0) {
            EXPECT_EQ(tint, p.surface);
            continue;
        }
        EXPECT_TRUE(legibleTint(p, tint));
        if (step > 0) {
            EXPECT_FALSE(legibleTint(p, lerpColor(colour, p.surface, (step - 1) / 25.0)));
        }
    }
    const PmColors light = PmColors::light(AccentChoice::pelmora);
    EXPECT_EQ(light.seeThroughTint(light.surface), light.surface);
}

TEST(TransparentChrome, IsTheThemeChromeOverAClearTint)
{
    const PmColors base = PmColors::light(AccentChoice::pelmora);
    const PmColors untinted = base.withTransparentChrome();
    EXPECT_EQ(untinted.chrome, base.surface.withAlpha(0));
    EXPECT_EQ(untinted.chromeInk, base.ink);
    EXPECT_EQ(untinted.chromeIndicator, base.accent);
    const PmColors tinted = base.withTransparentChrome(hex(0xFF2B74E0));
    EXPECT_EQ(tinted.chrome, base.seeThroughTint(hex(0xFF2B74E0)).withAlpha(0));
    EXPECT_EQ(tinted.chromeBorder, base.border);
}

TEST(Glow, OneShadowScaledByIntensity)
{
    const PmColor accent = hex(0xFF7D00FF);
    const auto light = PmColors::light(AccentChoice::pelmora).glow(accent, 0.5);
    ASSERT_EQ(light.size(), 1u);
    EXPECT_DOUBLE_EQ(light[0].colour.a, 0.15);
    EXPECT_DOUBLE_EQ(light[0].blurRadius, 12);
    EXPECT_DOUBLE_EQ(light[0].offsetY, 8);
    EXPECT_DOUBLE_EQ(light[0].offsetX, 0);
    EXPECT_DOUBLE_EQ(light[0].spread, -6);
    const auto dark = PmColors::dark(AccentChoice::pelmora).glow(accent);
    EXPECT_DOUBLE_EQ(dark[0].colour.a, 0.45);
    EXPECT_DOUBLE_EQ(dark[0].blurRadius, 24);
}

TEST(Lerp, ReachesBothEndsAndSwitchesFlagsAtTheMiddle)
{
    const PmColors from = PmColors::light(AccentChoice::pelmora);
    const PmColors to = PmColors::dark(AccentChoice::jade).withThemeChrome().withSeamless();
    EXPECT_EQ(from.lerp(to, 0), from);
    EXPECT_EQ(from.lerp(to, 1), to);
    const PmColors before = from.lerp(to, 0.49);
    const PmColors after = from.lerp(to, 0.5);
    EXPECT_FALSE(before.isDark);
    EXPECT_FALSE(before.seamless);
    EXPECT_TRUE(after.isDark);
    EXPECT_TRUE(after.seamless);
    EXPECT_EQ(after.page, lerpColor(from.page, to.page, 0.5));
    EXPECT_EQ(after.accentGradient.stops[1].colour,
        lerpColor(from.accentGradient.stops[1].colour, to.accentGradient.stops[1].colour, 0.5));
    // Gradients of different shapes jump at the middle.
    EXPECT_EQ(before.actionGradient, from.actionGradient);
    EXPECT_EQ(after.actionGradient, to.actionGradient);
}

} // namespace
} // namespace pelmora
