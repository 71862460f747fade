#include "layout_metrics.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
constexpr double compactBelow = 720;
constexpr double expandedFrom = 1180;
} // namespace

double pageGutters(double windowWidth)
{
    if (windowWidth < compactBelow)
        return 16;
    return windowWidth < expandedFrom ? 24 : 40;
}

double pageTopPadding(double windowWidth, bool dense)
{
    if (windowWidth < compactBelow)
        return 16;
    return dense ? 24 : 40;
}

ResponsiveGridLayout responsiveGrid(double width, double minTileWidth, double spacing, int maxColumns, int count)
{
    const double fit = std::floor((width + spacing) / (minTileWidth + spacing));
    // A non-finite or huge quotient (a zero tile) still lands inside 1 … maxColumns.
    int columns = std::isfinite(fit) ? static_cast<int>(std::clamp(fit, 1.0, double(std::max(1, maxColumns))))
                                     : std::max(1, maxColumns);
    if (count > columns && count % columns != 0 && columns - 1 >= 2 && count % (columns - 1) == 0)
        columns -= 1;
    const double tile = std::max(0.0, (width - spacing * (columns - 1)) / columns);
    return { columns, columns == 1 ? std::max(0.0, width) : tile };
}

} // namespace pelmora

#include "moc_layout_metrics.cpp"
