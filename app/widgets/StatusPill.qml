import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A stadium of a tone's fill with an optional icon and a label in the tone's colour.
Rectangle {
    id: pill
    property string label
    property string tone: "neutral"
    property string icon
    property bool small: false
    readonly property color ink: PmColors[PmBadges.toneInk(tone)]

    implicitWidth: row.implicitWidth + 2 * (small ? 7 : 9)
    implicitHeight: row.implicitHeight + 2 * (small ? 2.5 : 4)
    width: implicitWidth
    height: implicitHeight
    radius: PmThemeX.squareCorners ? 0 : height / 2
    color: PmColors[PmBadges.toneFill(tone)]
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    // The icon and the label, drawn as one line.
    PmChipLabel {
        id: row
        objectName: "status-pill-label"
        anchors.centerIn: parent
        width: implicitWidth
        height: implicitHeight
        collapseEmpty: true
        spacing: pill.icon ? (pill.small ? 4 : 5) : 0
        icon: PmIcons.glyph(pill.icon)
        iconSize: pill.small ? 12 : 13
        status: pill.label
        statusFont.family: PmThemeX.text.labelSmall.family
        // The text-size setting enlarges text only, as in every text of the design system.
        statusFont.pixelSize: (pill.small ? 10.5 : 11.5) * PmThemeX.textFactor
        statusFont.weight: PmThemeX.text.labelSmall.weight
        statusFont.letterSpacing: 0.2
        statusLineHeight: PmThemeX.text.labelSmall.lineHeight > 0 ? PmThemeX.text.labelSmall.lineHeight : 1
        ink: pill.ink
    }
}
