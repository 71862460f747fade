import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// An outlined button with a clock icon; its words in the tint.
Rectangle {
    id: timeButton
    property string label
    property color tint: PmColors.ink
    property bool mono: false
    signal tapped()
    implicitHeight: 36
    implicitWidth: 15 + 8 + timeText.implicitWidth + 24
    radius: PmThemeX.squareCorners ? 0 : height / 2
    color: timeMouse.containsMouse ? PmColors.hover : "transparent"
    border.width: 1
    border.color: PmColors.divider
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            timeButton.tapped()
    }
    PmFocusRing { shown: timeButton.activeFocus; cornerRadius: timeButton.radius }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: timeButton.tapped()
    Row {
        anchors.centerIn: parent
        spacing: 8
        PmIcon { name: "schedule"; size: 15; color: timeButton.tint; anchors.verticalCenter: parent.verticalCenter }
        PmText {
            id: timeText
            objectName: "time-button-label"
            anchors.verticalCenter: parent.verticalCenter
            // Cut only when the button is given less room than its words need.
            width: Math.min(implicitWidth, Math.max(0, timeButton.width - 24 - 23))
            text: timeButton.label
            color: timeButton.tint
            textStyle: timeButton.mono ? PmThemeX.monoStyle(timeButton.tint, 14, 500) : PmThemeX.text.labelLarge
        }
    }
    MouseArea {
        id: timeMouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: timeButton.tapped()
    }
}
