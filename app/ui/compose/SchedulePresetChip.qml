import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A chip of the random ranges, ticked when chosen.
Rectangle {
    id: chip
    property string label
    property bool chosen: false
    signal tapped()
    implicitHeight: 32
    implicitWidth: chipRow.implicitWidth + 24
    radius: PmThemeX.squareCorners ? 0 : 8
    color: chosen ? PmColors.accentSoft : chipMouse.containsMouse ? PmColors.hover : "transparent"
    border.width: 1
    border.color: chosen ? PmColors.accent : PmColors.divider
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            chip.tapped()
    }
    PmFocusRing { shown: chip.activeFocus; cornerRadius: chip.radius }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: chosen
    Accessible.onPressAction: chip.tapped()
    Row {
        id: chipRow
        anchors.centerIn: parent
        spacing: 6
        PmIcon { visible: chip.chosen; name: "check"; size: 12; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
        PmText {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            textStyle: PmThemeX.text.labelLarge
            color: chip.chosen ? PmColors.accent : PmColors.ink
        }
    }
    MouseArea {
        id: chipMouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
}
