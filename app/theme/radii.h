#pragma once

namespace pelmora {

/// Corner radii that honour the square-corner setting. The flag is process-wide: the theme builder sets it
/// at every build, and components read it when they are built, so it always agrees with the theme in use.
struct Radii {
    /// The radius, or zero when corners are square.
    static double circular(double radius);
    static bool squareCorners();
    static void setSquareCorners(bool square);
};

} // namespace pelmora
