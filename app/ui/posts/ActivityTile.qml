import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts

// One statistic tile: a badge with the icon, the sparkline, a forward arrow when tappable, the value and
// the label.
PmCard {
    id: tile
    // An `ActivityTileView`.
    property var view
    readonly property color ink: PmColors[PmBadges.toneInk(view ? view.tone : "neutral")]

    objectName: "activity-tile-" + (view ? view.label : "")
    tappable: view ? view.tappable : false
    accessibleName: view ? view.label : ""
    padding: 16

    Column {
        width: parent.width
        spacing: 8
        Item {
            width: parent.width
            height: 30
            Rectangle {
                width: 30
                height: 30
                radius: PmThemeX.squareCorners ? 0 : 9
                color: PmColors[PmBadges.toneFill(tile.view ? tile.view.tone : "neutral")]
                PmIcon {
                    anchors.centerIn: parent
                    name: tile.view ? tile.view.icon : ""
                    size: 17
                    color: tile.ink
                }
            }
            Sparkline {
                visible: tile.view ? tile.view.hasSparkline : false
                width: 72
                height: 26
                anchors.right: arrow.visible ? arrow.left : parent.right
                anchors.rightMargin: arrow.visible ? 6 : 0
                anchors.verticalCenter: parent.verticalCenter
                values: tile.view ? tile.view.sparkline : []
                color: tile.ink
            }
            PmIcon {
                id: arrow
                visible: tile.tappable
                name: "arrow_forward"
                size: 14
                color: PmColors.inkMuted
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        PmText {
            objectName: "activity-tile-value"
            text: tile.view ? String(tile.view.value) : ""
            size: 32
            weight: 700
            tabular: true
        }
        PmText {
            text: tile.view ? tile.view.label : ""
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
        }
    }
}
