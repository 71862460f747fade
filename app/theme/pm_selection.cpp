/*
 * Derives the strong fill behind selected items and builds the segmented-button and chip themes
 * around it. Both builders copy their colours out of a palette and get the fill through
 * PmSelection, which keeps it with the palette after the first request. The state methods choose
 * among those copies, so a built theme does not follow a later palette change.
 */
#include "theme/pm_selection.h"

#include "theme/radii.h"

namespace pelmora {

namespace {

constexpr double selectedContrast = 3.05;
int computedFills = 0;

} // namespace

PmColor selectedFillFor(const PmColor& fill, bool dark)
{
    const PmColor shade = accentShadesOf(fill).light;
    // The tiles selected items sit on: the raised surface of the dark palette, the well of the light one.
    const PmColor tile = PmColor::fromArgb(dark ? 0xFF1D1729 : 0xFFEFEBF6);
    if (contrastRatio(shade, tile) >= selectedContrast)
        return shade;
    const PmColor toward = dark ? pmWhite : pmBlack;
    double lo = 0.0;
    double hi = 1.0;
    // The fraction hi passes throughout, starting from pure white on the dark tile or pure black
    // on the light one, while lo falls short. Twenty-four halvings narrow the gap to 2^-24, and
    // returning hi rather than lo keeps the result on the passing side.
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (contrastRatio(lerpColor(shade, toward, mid), tile) >= selectedContrast)
            hi = mid;
        else
            lo = mid;
    }
    return lerpColor(shade, toward, hi);
}

PmColor PmSelection::selectedFill(const PmColors& palette)
{
    // The memo is written through a const palette, so asking again with the same palette skips the
    // search.
    auto& memo = *palette.m_selectedFill;
    if (!memo) {
        memo = selectedFillFor(palette.accentFill, palette.isDark);
        ++computedFills;
    }
    return *memo;
}

int PmSelection::computations()
{
    return computedFills;
}

PmColor SegmentedButtonTheme::background(bool selected, bool disabled) const
{
    // Disabled selected segments show 45% of the fill over the surface, so they stay distinct from
    // unselected ones.
    if (selected)
        return disabled ? alphaOver(selectedFill, 0.45, surface) : selectedFill;
    return disabled ? well : surface;
}

PmColor SegmentedButtonTheme::foreground(bool selected, bool disabled) const
{
    if (selected)
        return pmWhite;
    return disabled ? inkFaint : inkMuted;
}

PmColor SegmentedButtonTheme::overlay(bool selected) const
{
    return selected ? pmWhite.withAlpha(0.08) : ink.withAlpha(0.08);
}

PmColor SegmentedButtonTheme::outline(bool disabled) const
{
    return disabled ? divider : borderStrong;
}

PmColor ChipTheme::background(bool selected, bool disabled) const
{
    if (disabled)
        return well;
    return selected ? selectedFill : surface;
}

PmColor ChipTheme::outline(bool selected, bool disabled) const
{
    if (selected)
        return selectedFill;
    return disabled ? divider : borderStrong;
}

PmColor ChipTheme::label(bool selected, bool disabled) const
{
    if (selected)
        return pmWhite;
    return disabled ? inkFaint : ink;
}

SegmentedButtonTheme selectionSegmentedButtonTheme(const PmColors& palette, bool dense)
{
    SegmentedButtonTheme theme;
    theme.selectedFill = PmSelection::selectedFill(palette);
    theme.surface = palette.surface;
    theme.well = palette.well;
    theme.ink = palette.ink;
    theme.inkMuted = palette.inkMuted;
    theme.inkFaint = palette.inkFaint;
    theme.borderStrong = palette.borderStrong;
    theme.divider = palette.divider;
    // The square-corner flag is read here, once; changing it later leaves this radius as it is.
    theme.radius = Radii::circular(10);
    theme.paddingVertical = dense ? 4 : 8;
    return theme;
}

ChipTheme selectionChipTheme(const PmColors& palette, bool dense)
{
    ChipTheme theme;
    theme.selectedFill = PmSelection::selectedFill(palette);
    theme.surface = palette.surface;
    theme.well = palette.well;
    theme.ink = palette.ink;
    theme.inkFaint = palette.inkFaint;
    theme.borderStrong = palette.borderStrong;
    theme.divider = palette.divider;
    theme.radius = Radii::circular(999);
    theme.paddingVertical = dense ? 2 : 4;
    return theme;
}

} // namespace pelmora
