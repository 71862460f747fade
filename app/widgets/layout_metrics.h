#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// Horizontal page gutters for a window width: 16 under 720 logical pixels, 24 under 1180, else 40.
double pageGutters(double windowWidth);
/// Padding above a page body: 16 on compact windows, else 24 in the dense layout, else 40.
double pageTopPadding(double windowWidth, bool dense);

/// How a responsive grid lays out its children.
struct ResponsiveGridLayout {
    int columns = 1;
    double tileWidth = 0;

    friend bool operator==(const ResponsiveGridLayout&, const ResponsiveGridLayout&) = default;
};

/// Columns and tile width for an available width, a minimum tile width, the spacing, the greatest number
/// of columns and the number of children. One column fewer is taken when that avoids a ragged last row.
ResponsiveGridLayout responsiveGrid(double width, double minTileWidth, double spacing, int maxColumns, int count);

/// The layout sums of the shared components, for QML to bind to.
class PmLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE double gutters(double windowWidth) const { return pageGutters(windowWidth); }
    Q_INVOKABLE double topPadding(double windowWidth, bool dense) const { return pageTopPadding(windowWidth, dense); }
    Q_INVOKABLE int gridColumns(double width, double minTileWidth, double spacing, int maxColumns, int count) const
    {
        return responsiveGrid(width, minTileWidth, spacing, maxColumns, count).columns;
    }
    Q_INVOKABLE double gridTileWidth(double width, double minTileWidth, double spacing, int maxColumns, int count) const
    {
        return responsiveGrid(width, minTileWidth, spacing, maxColumns, count).tileWidth;
    }
};

} // namespace pelmora
