import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A post's content warning as the networks show it over the words, which the preview still shows.
Rectangle {
    id: bar
    property string warning
    height: row.height + 12
    radius: (PmThemeX.squareCorners ? 0 : 6)
    color: PmColors.warningSoft

    Row {
        id: row
        x: 10
        width: parent.width - 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        PmIcon {
            name: "warning"
            size: 14
            color: PmColors.warning
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            objectName: "preview-warning-text"
            width: parent.width - 14 - show.width - 16
            text: bar.warning
            textStyle: PmThemeX.text.labelMedium
            wrapMode: Text.WordWrap
        }
        PmText {
            id: show
            text: "Show"
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.inkMuted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
