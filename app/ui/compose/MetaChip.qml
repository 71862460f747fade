import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A pill for one thing set on the post (its link, its poll, a tag): tapping it edits, its cross removes.
Item {
    id: chip
    property string icon
    property string label
    property color tint: PmColors.accent
    signal tapped()
    signal removed()

    implicitWidth: row.implicitWidth
    implicitHeight: 30
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            chip.tapped()
    }
    PmFocusRing { shown: chip.activeFocus; cornerRadius: PmThemeX.squareCorners ? 0 : height / 2 }
    Accessible.role: Accessible.Button
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: PmThemeX.squareCorners ? 0 : height / 2
        color: Qt.tint(PmColors.surface, Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, PmThemeX.isDark ? 0.14 : 0.08))
        border.width: 1
        border.color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.35)
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
    Row {
        id: row
        height: parent.height
        leftPadding: 10
        rightPadding: 2
        spacing: 6
        PmIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.icon
            size: 14
            color: chip.tint
        }
        PmText {
            objectName: "meta-chip-label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 240)
            text: chip.label
            textStyle: PmThemeX.text.labelLarge
            color: chip.tint
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        ToolButton {
            objectName: "meta-chip-remove"
            anchors.verticalCenter: parent.verticalCenter
            size: 26
            icon: "close"
            tooltip: "Remove"
            onTapped: chip.removed()
        }
    }
}
