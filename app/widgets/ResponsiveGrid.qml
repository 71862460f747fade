import QtQuick
import Pelmora.Widgets

// Children in rows of equal tiles: as many columns as fit, one fewer when that avoids a ragged last row.
Item {
    id: grid
    default property alias tiles: flow.data
    property real minTileWidth: 230
    property real spacing: 16
    property int maxColumns: 4
    // The tiles, without the repeaters that make them.
    property int count: 0
    readonly property int columns: PmLayout.gridColumns(width, minTileWidth, spacing, maxColumns, count)
    readonly property real tileWidth: PmLayout.gridTileWidth(width, minTileWidth, spacing, maxColumns, count)

    implicitHeight: flow.implicitHeight

    Flow {
        id: flow
        // A hair more than the row needs, so that rounding never wraps the last tile of a row.
        width: grid.width + 0.01
        spacing: grid.spacing
        onChildrenChanged: {
            let tiles = 0
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (child.hasOwnProperty("delegate") && child.hasOwnProperty("model"))
                    continue
                child.width = Qt.binding(() => grid.tileWidth)
                ++tiles
            }
            grid.count = tiles
        }
    }
}
