#include "theme/radii.h"

namespace pelmora {

namespace {
// Read and written on the main thread only, like every part of the theme.
bool squareFlag = false;
} // namespace

double Radii::circular(double radius)
{
    return squareFlag ? 0.0 : radius;
}

bool Radii::squareCorners()
{
    return squareFlag;
}

void Radii::setSquareCorners(bool square)
{
    squareFlag = square;
}

} // namespace pelmora
