import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A chip of the character panel's group rows and of the kaomoji builder.
Rectangle {
    id: chip
    property string label
    property string icon
    property bool selected: false
    signal tapped()

    height: 30
    width: row.implicitWidth + 20
    radius: PmThemeX.squareCorners ? 0 : height / 2
    color: selected ? PmColors.accentSoft : "transparent"
    border.color: selected ? PmColors.accent : PmColors.divider
    border.width: 1
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: selected
    Accessible.onPressAction: chip.tapped()
    Keys.onPressed: (event) => { if (PmKeys.activates(event.key, event.modifiers)) { chip.tapped(); event.accepted = true } }
    PmFocusRing { shown: chip.activeFocus }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        PmIcon { visible: chip.icon !== ""; name: chip.icon; size: 15; color: chip.selected ? PmColors.accent : PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
        PmText { text: chip.label; color: chip.selected ? PmColors.accent : PmColors.inkMuted; textStyle: PmThemeX.text.labelMedium; anchors.verticalCenter: parent.verticalCenter; font.family: "" }
    }
    MouseArea { anchors.fill: parent; onClicked: chip.tapped() }
}
