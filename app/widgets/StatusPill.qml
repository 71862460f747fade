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

    Row {
        id: row
        anchors.centerIn: parent
        spacing: pill.icon ? (pill.small ? 4 : 5) : 0

        PmIcon {
            visible: pill.icon !== ""
            name: pill.icon
            size: pill.small ? 12 : 13
            color: pill.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            textStyle: PmThemeX.text.labelSmall
            size: pill.small ? 10.5 : 11.5
            spacing: 0.2
            text: pill.label
            color: pill.ink
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
