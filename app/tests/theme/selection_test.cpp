/*
 * Checks how an accent colour becomes the fill of a selected control, and how segmented buttons
 * and chips use that fill. The first tests compare selectedFillFor with contrast ratios worked out
 * here, the next counts how often PmSelection computes a fill, and the rest read control themes
 * built from a palette. The counter and the square-corner flag belong to the whole process, so a
 * test takes a baseline of the one and sets the other first.
 */
#include "theme/pm_selection.h"
#include "theme/radii.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace {

PmColor argbColour(std::uint32_t argb)
{
    return PmColor::fromArgb(argb);
}

// The backgrounds a fill is measured against: it has to reach a contrast of 3.05 on the first in
// the dark theme and on the second in the light theme.
const PmColor darkTile = argbColour(0xFF1D1729);
const PmColor lightTile = argbColour(0xFFEFEBF6);

TEST(SelectedFill, KeepsAShadeThatAlreadyStandsOut)
{
    // Jade's light shade reads at 3.05 on the light well: it is the fill as it is.
    const PmColor jade = argbColour(0xFF0F9F6E);
    const PmColor shade = accentShadesOf(jade).light;
    ASSERT_GE(contrastRatio(shade, lightTile), 3.05);
    EXPECT_EQ(selectedFillFor(jade, false), shade);
    // Every light-theme shade reads at 4.5 on white and so at 3.05 on the well: the light palette keeps it.
    for (std::uint32_t v = 0; v <= 0xFFFFFF; v += 0x0F0F0F) {
        // The step adds 15 to each channel and 17 times 15 is 255, so the loop visits 18 greys,
        // black and white included.
        const PmColor colour = argbColour(0xFF000000u | v);
        EXPECT_EQ(selectedFillFor(colour, false), accentShadesOf(colour).light) << colour;
    }
}

TEST(SelectedFill, LightensADarkAccentByTheLeastFraction)
{
    const std::uint32_t cases[] = { 0xFF7D00FF, 0xFF000000, 0xFF120424, 0xFF5C00C4, 0xFF0F1419 };
    for (const std::uint32_t value : cases) {
        const PmColor fill = argbColour(value);
        SCOPED_TRACE(toString(fill));
        // The dark theme starts from the light shade as well. It has to fall short on the dark
        // tile, or the bisection below would begin with a lower bound that already passes.
        const PmColor shade = accentShadesOf(fill).light;
        ASSERT_LT(contrastRatio(shade, darkTile), 3.05);
        // The exact least fraction, by a much finer bisection of our own.
        double lo = 0, hi = 1;
        // At each step hi is a fraction that reaches 3.05 and lo one that does not, so hi closes
        // in on the least passing fraction from above.
        for (int i = 0; i < 80; ++i) {
            const double mid = (lo + hi) / 2;
            (contrastRatio(lerpColor(shade, pmWhite, mid), darkTile) >= 3.05 ? hi : lo) = mid;
        }
        const PmColor result = selectedFillFor(fill, true);
        EXPECT_GE(contrastRatio(result, darkTile), 3.05);
        // Within 2^-24 above the least fraction, on every channel.
        const PmColor least = lerpColor(shade, pmWhite, hi);
        const PmColor upper = lerpColor(shade, pmWhite, hi + std::ldexp(1.0, -24));
        // Mixing towards white never lowers a channel, so a fraction between the two bounds gives
        // channels between theirs; 1e-12 absorbs rounding.
        for (auto channel : { &PmColor::r, &PmColor::g, &PmColor::b }) {
            EXPECT_GE(result.*channel, least.*channel - 1e-12);
            EXPECT_LE(result.*channel, upper.*channel + 1e-12);
        }
    }
}

TEST(SelectedFill, ComputedOncePerPalette)
{
    // The two palettes hold the same colours but are built separately, so each costs a computation
    // of its own.
    const PmColors a = PmColors::dark(AccentChoice::ocean);
    const PmColors b = PmColors::dark(AccentChoice::ocean);
    const int before = PmSelection::computations();
    const PmColor first = PmSelection::selectedFill(a);
    const PmColor again = PmSelection::selectedFill(a);
    EXPECT_EQ(PmSelection::computations(), before + 1);
    EXPECT_EQ(first, again);
    EXPECT_EQ(PmSelection::selectedFill(b), first);
    EXPECT_EQ(PmSelection::computations(), before + 2);
    // A copy is the same palette and shares the memo; a variant is a new palette.
    const PmColors copy = a;
    PmSelection::selectedFill(copy);
    EXPECT_EQ(PmSelection::computations(), before + 2);
    // High contrast leaves the fill as it was, yet the variant still computes it once for itself.
    EXPECT_EQ(PmSelection::selectedFill(a.withHighContrast()), first);
    EXPECT_EQ(PmSelection::computations(), before + 3);
    EXPECT_EQ(first, selectedFillFor(a.accentFill, true));
}

TEST(SegmentedButtons, ColoursByState)
{
    // The radius is 10 only with rounded corners, so the flag is set before the theme is built.
    Radii::setSquareCorners(false);
    const PmColors p = PmColors::light(AccentChoice::magenta);
    const SegmentedButtonTheme t = selectionSegmentedButtonTheme(p, false);
    const PmColor fill = PmSelection::selectedFill(p);
    // background and foreground take selected, then disabled; overlay takes selected alone and
    // outline disabled alone.
    EXPECT_EQ(t.background(true, false), fill);
    EXPECT_EQ(t.background(true, true), alphaOver(fill, 0.45, p.surface));
    EXPECT_EQ(t.background(false, false), p.surface);
    EXPECT_EQ(t.background(false, true), p.well);
    EXPECT_EQ(t.foreground(true, false), pmWhite);
    EXPECT_EQ(t.foreground(true, true), pmWhite);
    EXPECT_EQ(t.foreground(false, false), p.inkMuted);
    EXPECT_EQ(t.foreground(false, true), p.inkFaint);
    EXPECT_EQ(t.overlay(true), pmWhite.withAlpha(0.08));
    EXPECT_EQ(t.overlay(false), p.ink.withAlpha(0.08));
    EXPECT_EQ(t.outline(false), p.borderStrong);
    EXPECT_EQ(t.outline(true), p.divider);
    EXPECT_EQ(t.radius, 10);
    EXPECT_EQ(t.paddingHorizontal, 12);
    EXPECT_EQ(t.paddingVertical, 8);
    EXPECT_EQ(selectionSegmentedButtonTheme(p, true).paddingVertical, 4);
}

TEST(Chips, ColoursByState)
{
    Radii::setSquareCorners(false);
    const PmColors p = PmColors::dark(AccentChoice::amber);
    const ChipTheme t = selectionChipTheme(p, false);
    const PmColor fill = PmSelection::selectedFill(p);
    EXPECT_EQ(t.background(false, false), p.surface);
    EXPECT_EQ(t.background(false, true), p.well);
    EXPECT_EQ(t.background(true, false), fill);
    EXPECT_EQ(t.outline(true, false), fill);
    EXPECT_EQ(t.outline(false, true), p.divider);
    EXPECT_EQ(t.outline(false, false), p.borderStrong);
    EXPECT_EQ(t.label(true, false), pmWhite);
    EXPECT_EQ(t.label(false, true), p.inkFaint);
    EXPECT_EQ(t.label(false, false), p.ink);
    EXPECT_EQ(t.checkMark(), pmWhite);
    EXPECT_EQ(t.secondaryLabel(), pmWhite);
    EXPECT_EQ(t.radius, 999);
    EXPECT_EQ(t.paddingHorizontal, 8);
    EXPECT_EQ(t.paddingVertical, 4);
    EXPECT_EQ(selectionChipTheme(p, true).paddingVertical, 2);
}

TEST(SelectionShapes, SquareCornersRemoveTheRounding)
{
    const PmColors p = PmColors::light(AccentChoice::pelmora);
    Radii::setSquareCorners(true);
    EXPECT_EQ(selectionSegmentedButtonTheme(p, false).radius, 0);
    EXPECT_EQ(selectionChipTheme(p, false).radius, 0);
    EXPECT_EQ(Radii::circular(20), 0);
    // Put back for the tests that follow in the same process.
    Radii::setSquareCorners(false);
    EXPECT_EQ(Radii::circular(20), 20);
}

} // namespace
} // namespace pelmora
