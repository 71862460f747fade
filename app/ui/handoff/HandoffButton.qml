import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A button of the hand-off sheet: filled (in the accent or a given colour) or outlined, with an icon.
Rectangle {
    id: button
    property string label
    property string icon
    property bool filled: true
    property color fill: PmColors.accentFill
    signal tapped()

    readonly property color foreground: filled ? "white" : PmColors.ink
    implicitHeight: 44
    implicitWidth: row.implicitWidth + 32
    radius: PmThemeX.squareCorners ? 0 : height / 2
    color: filled ? (mouse.containsMouse ? Qt.darker(fill, 1.08) : fill) : (mouse.containsMouse ? PmColors.hover : "transparent")
    border.width: filled ? 0 : 1
    border.color: PmColors.divider
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            button.tapped()
    }
    PmFocusRing { shown: button.activeFocus; cornerRadius: button.radius }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.tapped()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: button.icon !== "" ? 8 : 0
        PmIcon {
            visible: button.icon !== ""
            name: button.icon
            size: 17
            color: button.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            text: button.label
            textStyle: PmThemeX.text.labelLarge
            weight: 700
            color: button.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }
}
