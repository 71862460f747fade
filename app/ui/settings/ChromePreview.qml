import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A miniature navigation bar in the colours a choice would give it.
Column {
    id: preview
    property var look: ({})
    spacing: 6
    Rectangle {
        objectName: "chrome-preview"
        width: parent ? parent.width : 240
        height: 44
        radius: PmThemeX.radius(10)
        color: preview.look.background || "transparent"
        border.width: 1
        border.color: PmColors.border
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 10
            spacing: 14
            Rectangle {
                width: compose.implicitWidth + 20
                height: 26
                radius: PmThemeX.squareCorners ? 0 : height / 2
                color: preview.look.pill || "transparent"
                PmText { id: compose; anchors.centerIn: parent; text: "Compose"; color: preview.look.pillText || PmColors.ink; textStyle: PmThemeX.text.labelLarge }
            }
            PmText { anchors.verticalCenter: parent.verticalCenter; text: "Queue"; color: preview.look.label || PmColors.ink }
            PmText { anchors.verticalCenter: parent.verticalCenter; text: "Activity"; color: preview.look.muted || PmColors.inkMuted }
        }
    }
    PmText {
        objectName: "chrome-preview-adjusted"
        width: parent ? parent.width : 240
        visible: preview.look.adjusted === true
        text: "Adjusted a little so the labels stay readable."
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
}
