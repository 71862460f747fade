import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts

// A flat button of a label with an optional icon, in the accent colour (or the given one).
Item {
    id: button
    property string label
    property string icon
    property color color: PmColors.accent
    signal tapped()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 36
    opacity: enabled ? 1 : 0.45
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: button.enabled
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (button.enabled)
            button.tapped()
    }
    PmFocusRing { shown: button.activeFocus; cornerRadius: PmThemeX.squareCorners ? 0 : height / 2 }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (enabled) button.tapped()

    Rectangle {
        anchors.fill: parent
        radius: PmThemeX.squareCorners ? 0 : height / 2
        color: mouse.containsMouse && button.enabled ? PmColors.hover : "transparent"
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: button.icon !== "" ? 6 : 0
        PmIcon {
            visible: button.icon !== ""
            name: button.icon
            size: 15
            color: button.color
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            text: button.label
            textStyle: PmThemeX.text.labelLarge
            weight: 700
            color: button.color
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: if (button.enabled) button.tapped()
    }
}
