import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The line under the editor that counts the paragraphs linked to photos or videos and opens the sheet.
Flow {
    id: row
    property ParagraphMediaModel model
    signal editRequested()

    objectName: "paragraph-media-row"
    visible: model !== null && model.rowShown
    height: visible ? implicitHeight : 0
    spacing: 8
    bottomPadding: visible ? 8 : 0

    PmIcon {
        name: "file_lines"
        size: 18
        color: PmColors.inkMuted
        height: 32
    }
    PmText {
        objectName: "paragraph-media-label"
        height: 32
        verticalAlignment: Text.AlignVCenter
        text: row.model ? row.model.rowLabel : ""
        textStyle: PmThemeX.text.bodySmall
        color: row.model && row.model.rowStrong ? PmColors.ink : PmColors.inkFaint
    }
    Rectangle {
        id: button
        objectName: "paragraph-media-button"
        readonly property bool enabled_: row.model !== null && row.model.rowEnabled
        height: 32
        width: buttonRow.implicitWidth + 16
        radius: PmThemeX.radius(16)
        color: buttonMouse.containsMouse && enabled_ ? PmColors.hover : "transparent"
        opacity: enabled_ ? 1 : 0.45
        Accessible.role: Accessible.Button
        Accessible.name: row.model ? row.model.rowButton : ""
        Accessible.onPressAction: if (enabled_) row.editRequested()
        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: 6
            PmIcon { name: "add_link"; size: 16; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                anchors.verticalCenter: parent.verticalCenter
                text: row.model ? row.model.rowButton : ""
                textStyle: PmThemeX.text.labelLarge
                color: PmColors.accent
            }
        }
        MouseArea {
            id: buttonMouse
            anchors.fill: parent
            enabled: button.enabled_
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: row.editRequested()
        }
    }
}
