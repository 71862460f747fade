import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A button of the quit question: filled with `fill` (white text), or a plain text button without one.
// Reached with Tab, pressed with Enter or Space.
Rectangle {
    id: button
    property string label
    property color fill: "transparent"
    readonly property bool filled: fill.a > 0
    signal pressed()

    width: text.implicitWidth + (filled ? 32 : 24)
    height: 40
    radius: (PmThemeX.squareCorners ? 0 : 20)
    color: filled ? fill : (mouse.containsMouse ? PmColors.hover : "transparent")
    opacity: enabled ? 1 : 0.6
    activeFocusOnTab: true
    border.width: activeFocus ? 2 : 0
    border.color: PmColors.ink
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (button.enabled) button.pressed()
    Keys.onReturnPressed: if (button.enabled) button.pressed()
    Keys.onEnterPressed: if (button.enabled) button.pressed()
    Keys.onSpacePressed: if (button.enabled) button.pressed()

    PmText {
        id: text
        anchors.centerIn: parent
        textStyle: PmThemeX.text.labelLarge
        text: button.label
        color: button.filled ? "white" : PmColors.inkMuted
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: button.enabled
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.pressed()
    }
}
