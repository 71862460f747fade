#pragma once

#include "theme/pm_colors.h"

namespace pelmora {

/// The strong fill of selected items (segments, chips, calendar days, menu rows, check badges), with white
/// text on it, and the control themes built on it.
struct PmSelection {
    /// The selected fill of a palette, computed once per palette.
    static PmColor selectedFill(const PmColors& palette);
    /// How many fills have been computed in this process (each costs a bisection).
    static int computations();
};

/// The selected fill of an accent fill colour: its light-theme shade, moved toward white (dark palette) or
/// black (light palette) by the least fraction that reaches a contrast of 3.05 with the tile background.
PmColor selectedFillFor(const PmColor& fill, bool dark);

/// The segmented-button theme: colours by state, shape and padding.
struct SegmentedButtonTheme {
    PmColor selectedFill;
    PmColor surface;
    PmColor well;
    PmColor ink;
    PmColor inkMuted;
    PmColor inkFaint;
    PmColor borderStrong;
    PmColor divider;
    double radius = 10;
    double paddingHorizontal = 12;
    double paddingVertical = 8;

    PmColor background(bool selected, bool disabled) const;
    PmColor foreground(bool selected, bool disabled) const;
    /// The hover and press overlay.
    PmColor overlay(bool selected) const;
    /// The 1 px outline drawn inside, the same for selected and unselected segments.
    PmColor outline(bool disabled) const;
};

/// The chip theme: colours by state, shape and padding; selected chips show a white check mark.
struct ChipTheme {
    PmColor selectedFill;
    PmColor surface;
    PmColor well;
    PmColor ink;
    PmColor inkFaint;
    PmColor borderStrong;
    PmColor divider;
    double radius = 999;
    double paddingHorizontal = 8;
    double paddingVertical = 4;

    PmColor background(bool selected, bool disabled) const;
    PmColor outline(bool selected, bool disabled) const;
    PmColor label(bool selected, bool disabled) const;
    PmColor checkMark() const { return pmWhite; }
    PmColor secondaryLabel() const { return pmWhite; }
};

/// The segmented-button theme of a palette; `dense` for the compact interface density. Corners follow
/// the square-corner flag.
SegmentedButtonTheme selectionSegmentedButtonTheme(const PmColors& palette, bool dense);
ChipTheme selectionChipTheme(const PmColors& palette, bool dense);

} // namespace pelmora
