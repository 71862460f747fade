import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A dot of the colour in use with its label.
Row {
    property color dot: "white"
    property string label
    spacing: 8
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        radius: PmThemeX.squareCorners ? 0 : 11
        color: parent.dot
        border.width: 1
        border.color: PmColors.borderStrong
    }
    PmText {
        objectName: parent.objectName + "-label"
        anchors.verticalCenter: parent.verticalCenter
        text: parent.label
        color: PmColors.inkMuted
    }
}
