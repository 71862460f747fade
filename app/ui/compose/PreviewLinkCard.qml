import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The card of a post's link: a link tile, the site and the path.
Rectangle {
    id: linkCard
    property var link
    height: 64
    radius: (PmThemeX.squareCorners ? 0 : 14)
    color: "transparent"
    border.width: 1
    border.color: PmColors.border
    clip: true

    Rectangle {
        id: tile
        width: 64
        height: 64
        color: PmColors.well
        radius: linkCard.radius
        PmIcon {
            anchors.centerIn: parent
            name: "link"
            color: PmColors.inkFaint
        }
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        PmText {
            objectName: "preview-link-site"
            width: parent.width
            text: linkCard.link ? linkCard.link.site : ""
            textStyle: PmThemeX.text.labelMedium
            elide: Text.ElideRight
        }
        PmText {
            width: parent.width
            text: linkCard.link ? linkCard.link.path : ""
            font.family: "JetBrainsMono"
            size: 11
            color: PmColors.inkMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
