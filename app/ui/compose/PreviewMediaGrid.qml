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
                    id: cellThumb
                    objectName: "preview-grid-cell"
                    size: parent.height
                    aspect: parent.width / parent.height
                    cornerRadius: 0
                    // A video is shown whole, as the networks play it: a portrait one keeps its sides.
                    fit: kind === "video" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                    view: grid.block.thumbs[index].view
                    mediaFolder: grid.mediaFolder
                    // The play badge plays the video in the desktop's player.
                    TapHandler {
                        enabled: cellThumb.kind === "video"
                        onTapped: PmPostCards.play(cellThumb.view.path, grid.mediaFolder)
                    }
                    HoverHandler {
                        enabled: cellThumb.kind === "video"
                        cursorShape: Qt.PointingHandCursor
                    }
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
