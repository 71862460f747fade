import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A word button of the schedule sheet and its pickers, in a tint.
PmText {
    id: action
    signal tapped()
    property color tint: PmColors.inkMuted
    textStyle: PmThemeX.text.labelLarge
    weight: 700
    color: tint
    padding: 8
    Accessible.role: Accessible.Button
    Accessible.name: text
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: action.tapped()
    }
}
