import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// An outlined stadium button with an icon and a label.
Rectangle {
    id: pill
    property string label
    property string icon
    signal pressed()

    implicitHeight: Math.max(40, row.implicitHeight + 16)
    implicitWidth: row.implicitWidth + 32
    radius: PmThemeX.squareCorners ? 0 : height / 2
    color: mouse.containsMouse ? PmColors.hover : "transparent"
    border.width: 1
    border.color: PmColors.divider
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: pill.pressed()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: pill.icon !== "" ? 8 : 0

        PmIcon {
            visible: pill.icon !== ""
            name: pill.icon
            size: 17
            color: PmColors.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            textStyle: PmThemeX.text.labelLarge
            text: pill.label
            color: PmColors.ink
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: pill.pressed()
    }
}
