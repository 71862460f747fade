import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// An outlined stadium button with an icon and a label.
Rectangle {
    id: pill
    property string label
    property string icon
    property real iconSize: 17
    /// The colour of the icon and the label.
    property color ink: PmColors.ink
    signal pressed()

    implicitHeight: Math.max(40, row.implicitHeight + 16)
    implicitWidth: row.implicitWidth + 32
    radius: PmThemeX.squareCorners ? 0 : height / 2
    color: mouse.containsMouse ? PmColors.hover : "transparent"
    border.width: 1
    border.color: PmColors.divider
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            pill.pressed()
    }
    PmFocusRing { shown: pill.activeFocus; cornerRadius: pill.radius }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: pill.pressed()

    // The icon and the label, drawn as one line.
    PmChipLabel {
        id: row
        objectName: "pill-button-label"
        anchors.centerIn: parent
        width: implicitWidth
        height: implicitHeight
        collapseEmpty: true
        spacing: pill.icon !== "" ? 8 : 0
        icon: PmIcons.glyph(pill.icon)
        iconSize: pill.iconSize
        status: pill.label
        statusFont.family: PmThemeX.text.labelLarge.family
        // The text-size setting enlarges text only, as in every text of the design system.
        statusFont.pixelSize: PmThemeX.text.labelLarge.size * PmThemeX.textFactor
        statusFont.weight: PmThemeX.text.labelLarge.weight
        statusFont.letterSpacing: PmThemeX.text.labelLarge.letterSpacing
        statusLineHeight: PmThemeX.text.labelLarge.lineHeight > 0 ? PmThemeX.text.labelLarge.lineHeight : 1
        ink: pill.ink
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: pill.pressed()
    }
}
