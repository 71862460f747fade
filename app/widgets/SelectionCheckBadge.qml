import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// The round check on selected tiles: the selected fill, a ring in the surface colour, a white check.
Rectangle {
    property real size: 18

    objectName: "selection-check-badge"
    width: size
    height: size
    radius: size / 2
    color: PmColors.selectedFill
    border.width: 1.5
    border.color: PmColors.surface
    Accessible.ignored: true

    PmIcon {
        anchors.centerIn: parent
        name: "check"
        size: parent.size * 0.68
        color: "white"
    }
}
