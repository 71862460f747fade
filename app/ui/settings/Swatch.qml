import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// A round colour button: a ring in the main ink while selected, the colour edged in the strong border, and
// a check that reads on the colour.
Item {
    id: swatchButton
    property color swatch: "white"
    property string label
    property bool selected: false
    signal clicked()

    width: 30
    height: 30
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: selected
    Accessible.onPressAction: clicked()

    Rectangle {
        anchors.fill: parent
        radius: PmThemeX.squareCorners ? 0 : width / 2
        color: "transparent"
        border.width: 2
        border.color: swatchButton.selected ? PmColors.ink : "transparent"
        Behavior on border.color { ColorAnimation { duration: PmThemeX.motion(140) } }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 5
        radius: PmThemeX.squareCorners ? 0 : width / 2
        color: swatchButton.swatch
        border.width: 1
        border.color: Qt.rgba(PmColors.borderStrong.r, PmColors.borderStrong.g, PmColors.borderStrong.b, 0.6)
        SwatchCheck {
            anchors.centerIn: parent
            visible: swatchButton.selected
            swatch: swatchButton.swatch
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: swatchButton.clicked()
    }
    C.ToolTip.visible: mouse.containsMouse
    C.ToolTip.delay: 1000
    C.ToolTip.text: label
}
