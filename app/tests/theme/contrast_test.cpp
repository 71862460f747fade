#include "theme/pm_color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace {

PmColor c(std::uint32_t argb)
{
    return PmColor::fromArgb(argb);
}

// Ratios published by WebAIM's contrast checker and the WCAG 2 understanding documents.
TEST(Contrast, MatchesPublishedRatios)
{
    struct Case {
        std::uint32_t a;
        std::uint32_t b;
        double ratio;
    } cases[] = {
        { 0xFFFFFFFF, 0xFF000000, 21.0 },
        { 0xFF000000, 0xFF000000, 1.0 },
        { 0xFF777777, 0xFFFFFFFF, 4.48 },
        { 0xFF767676, 0xFFFFFFFF, 4.54 },
        { 0xFF595959, 0xFFFFFFFF, 7.0 },
        { 0xFF0000FF, 0xFFFFFFFF, 8.59 },
        { 0xFFFF0000, 0xFFFFFFFF, 4.0 },
        { 0xFF00FF00, 0xFF000000, 15.3 },
        { 0xFF808080, 0xFF000000, 5.32 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(toString(c(k.a)) + " on " + toString(c(k.b)));
        EXPECT_NEAR(contrastRatio(c(k.a), c(k.b)), k.ratio, 0.006);
        EXPECT_DOUBLE_EQ(contrastRatio(c(k.a), c(k.b)), contrastRatio(c(k.b), c(k.a)));
    }
}

TEST(Contrast, IgnoresAlphaAndStaysOnRealChannels)
{
    EXPECT_DOUBLE_EQ(contrastRatio(c(0x00FFFFFF), c(0x80000000)), 21.0);
    // Channels between two 8-bit steps keep their own luminance.
    const PmColor between { 1.0, 0.5, 0.5, 0.5 };
    EXPECT_GT(relativeLuminance(between), relativeLuminance(c(0xFF7F7F7F)));
    EXPECT_LT(relativeLuminance(between), relativeLuminance(c(0xFF808080)));
    // The linear segment ends at 0.03928.
    EXPECT_DOUBLE_EQ(relativeLuminance(PmColor { 1, 0.03928, 0, 0 }), 0.2126 * 0.03928 / 12.92);
}

TEST(ReadableOn, PicksTheInkWithMoreContrast)
{
    struct Case {
        std::uint32_t background;
        std::uint32_t ink;
    } cases[] = {
        { 0xFF808080, 0xFF120424 }, // about 4.98 for the purple against 3.95 for white
        { 0xFF707070, 0xFFFFFFFF },
        { 0xFFFFFFFF, 0xFF120424 },
        { 0xFF000000, 0xFFFFFFFF },
        { 0xFFFFFF00, 0xFF120424 },
        { 0xFF7D00FF, 0xFFFFFFFF },
        { 0xFF0DBD8B, 0xFF120424 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(toString(c(k.background)));
        EXPECT_EQ(readableOn(c(k.background)), c(k.ink));
    }
    EXPECT_NEAR(contrastRatio(c(0xFF120424), c(0xFF808080)), 4.98, 0.01);
    EXPECT_NEAR(contrastRatio(pmWhite, c(0xFF808080)), 3.95, 0.01);
}

TEST(ReadableOn, ATieGivesWhite)
{
    // The grey where both inks contrast alike, found by bisection on the real channel; at the crossing
    // white must win, just below it (darker) white wins anyway and just above the purple does.
    double lo = 0.3, hi = 0.7;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        const PmColor grey { 1, mid, mid, mid };
        (contrastRatio(pmWhite, grey) >= contrastRatio(pmBrandPurple, grey) ? lo : hi) = mid;
    }
    const PmColor tie { 1, lo, lo, lo };
    EXPECT_GE(contrastRatio(pmWhite, tie), contrastRatio(pmBrandPurple, tie));
    EXPECT_EQ(readableOn(tie), pmWhite);
    EXPECT_EQ(readableOn(PmColor { 1, hi + 1e-9, hi + 1e-9, hi + 1e-9 }), pmBrandPurple);
}

TEST(ColourOperations, InterpolateAndCompositeOnAllChannels)
{
    const PmColor mid = lerpColor(c(0x00000000), c(0xFFFFFFFF), 0.5);
    EXPECT_DOUBLE_EQ(mid.a, 0.5);
    EXPECT_DOUBLE_EQ(mid.r, 0.5);
    // 9 % of the brand purple over white and 16 % of its dark shade over the dark surface.
    EXPECT_EQ(alphaOver(c(0xFF7D00FF), 0.09, pmWhite).toArgb(), 0xFFF3E8FFu);
    EXPECT_EQ(alphaOver(c(0xFF9D4DFF), 0.16, pmDarkSurface).toArgb(), 0xFF2B1A43u);
    // Over a transparent colour the top colour keeps its own alpha.
    const PmColor over = compositeOver(c(0x80FF0000), pmTransparent);
    EXPECT_NEAR(over.a, 128 / 255.0, 1e-12);
    EXPECT_DOUBLE_EQ(over.r, 1.0);
    EXPECT_EQ(compositeOver(pmTransparent, pmTransparent), pmTransparent);
}

// The least of 25 steps reaches 4.5; the step before it does not.
void expectLeastReadableStep(
    const PmColor& colour, const PmColor& shade, const PmColor& toward, const PmColor& reference)
{
    int found = -1;
    for (int i = 0; i < 25 && found < 0; ++i) {
        if (lerpColor(colour.opaque(), toward, i / 25.0) == shade)
            found = i;
    }
    if (found < 0) {
        EXPECT_EQ(shade, toward) << "no step of " << toString(colour) << " gives " << toString(shade);
        for (int i = 0; i < 25; ++i)
            EXPECT_LT(contrastRatio(lerpColor(colour.opaque(), toward, i / 25.0), reference), 4.5);
        return;
    }
    EXPECT_GE(contrastRatio(shade, reference), 4.5);
    if (found > 0) {
        EXPECT_LT(contrastRatio(lerpColor(colour.opaque(), toward, (found - 1) / 25.0), reference), 4.5);
    }
}

TEST(AccentShades, TakeTheLeastReadableStep)
{
    struct Case {
        std::uint32_t colour;
        std::uint32_t dark;
        std::uint32_t light;
    } cases[] = {
        // White is readable on the dark surface as it is; on white it needs 14 of 25 steps toward black.
        { 0xFFFFFFFF, 0xFFFFFFFF, 0xFF707070 },
        // Black the other way round: 13 steps toward white.
        { 0xFF000000, 0xFF858585, 0xFF000000 },
        // A colour with alpha below 1 gives the shades of the opaque colour.
        { 0x40FFFFFF, 0xFFFFFFFF, 0xFF707070 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(toString(c(k.colour)));
        const AccentShades shades = accentShadesOf(c(k.colour));
        EXPECT_EQ(shades.dark.toArgb(), k.dark);
        EXPECT_EQ(shades.light.toArgb(), k.light);
    }
    EXPECT_EQ(accentShadesOf(c(0xFFFFFFFF)).light, lerpColor(pmWhite, pmBlack, 14 / 25.0));
    EXPECT_EQ(accentShadesOf(c(0xFF000000)).dark, lerpColor(pmBlack, pmWhite, 13 / 25.0));
    EXPECT_EQ(accentShadesOf(c(0x00336699)), accentShadesOf(c(0xFF336699)));

    // Over a grid of colours every shade is the least readable step.
    for (int r = 0; r <= 255; r += 51) {
        for (int g = 0; g <= 255; g += 51) {
            for (int b = 0; b <= 255; b += 51) {
                const PmColor colour = c(0xFF000000u | (r << 16) | (g << 8) | b);
                SCOPED_TRACE(toString(colour));
                const AccentShades shades = accentShadesOf(colour);
                expectLeastReadableStep(colour, shades.light, pmBlack, pmWhite);
                expectLeastReadableStep(colour, shades.dark, pmWhite, pmDarkSurface);
            }
        }
    }
}

} // namespace
} // namespace pelmora
