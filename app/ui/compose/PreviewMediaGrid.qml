import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The thumbnails of a post's media in one of four shapes; the cells come from `PreviewLayout`.
Item {
    id: grid
    property var block
    property real maxHeight: 280
    property url mediaFolder
    readonly property var cells: block ? PreviewLayout.gridCells(block.count, block.aspect, width, maxHeight) : []

    height: {
        let h = 0
        for (let i = 0; i < cells.length; ++i)
            h = Math.max(h, cells[i].y + cells[i].height)
        return h
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: (PmThemeX.squareCorners ? 0 : 14)
        color: "transparent"
        clip: true

        Repeater {
            model: grid.cells.length
            delegate: Item {
                required property int index
                readonly property var cell: grid.cells[index]
                x: cell.x
                y: cell.y
                width: cell.width
                height: cell.height
                MediaThumb {
                    objectName: "preview-grid-cell"
                    size: parent.height
                    aspect: parent.width / parent.height
                    cornerRadius: 0
                    fit: Image.PreserveAspectCrop
                    view: grid.block.thumbs[index].view
                    mediaFolder: grid.mediaFolder
                }
                Rectangle {
                    anchors.fill: parent
                    visible: index === 3 && grid.block.overlay !== ""
                    color: Qt.rgba(0, 0, 0, 0.5)
                    PmText {
                        anchors.centerIn: parent
                        text: grid.block.overlay
                        color: "white"
                        size: 18
                        weight: Font.Bold
                    }
                }
            }
        }
    }
}
