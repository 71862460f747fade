#include "list_keys.h"

#include <QtCore/qnamespace.h>

#include <algorithm>

namespace pelmora {

ListSpot listKeyStep(int key, int row, int column, int rows, const std::function<int(int)>& columnsAt, int page)
{
    ListSpot spot { row, column, true, false };
    const auto columnsOf = [&](int at) { return std::max(1, columnsAt ? columnsAt(at) : 1); };
    const auto toRow = [&](int target) {
        spot.row = std::clamp(target, 0, rows - 1);
        spot.column = std::clamp(column, 0, columnsOf(spot.row) - 1);
    };
    const int step = std::max(1, page);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        spot.open = row >= 0 && row < rows;
        spot.handled = spot.open;
        return spot;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
        break;
    default:
        spot.handled = false;
        return spot;
    }
    if (rows <= 0)
        return { -1, 0, true, false };
    if (row < 0 || row >= rows) {
        toRow(key == Qt::Key_Up || key == Qt::Key_End ? rows - 1 : 0);
        spot.column = 0;
        return spot;
    }
    switch (key) {
    case Qt::Key_Up:
        toRow(row - 1);
        break;
    case Qt::Key_Down:
        toRow(row + 1);
        break;
    case Qt::Key_PageUp:
        toRow(row - step);
        break;
    case Qt::Key_PageDown:
        toRow(row + step);
        break;
    case Qt::Key_Home:
        toRow(0);
        break;
    case Qt::Key_End:
        toRow(rows - 1);
        break;
    case Qt::Key_Left:
        spot.column = std::clamp(column - 1, 0, columnsOf(row) - 1);
        break;
    case Qt::Key_Right:
        spot.column = std::clamp(column + 1, 0, columnsOf(row) - 1);
        break;
    default:
        break;
    }
    return spot;
}

} // namespace pelmora

#include "moc_list_keys.cpp"
