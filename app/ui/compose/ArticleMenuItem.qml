import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// One entry of the article editor's menus: an icon and a text. With a colour both take it; without, the
// icon is in the muted ink and the text in the menu's own.
C.MenuItem {
    id: entry
    property string iconName
    property color tint: "transparent"
    readonly property bool tinted: tint.a > 0

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
        implicitContentWidth + leftPadding + rightPadding)

    contentItem: Row {
        spacing: 10
        leftPadding: 4
        PmIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: entry.iconName
            size: 18
            color: entry.tinted ? entry.tint : PmColors.inkMuted
            opacity: entry.enabled ? 1 : 0.45
        }
        PmText {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            color: entry.tinted ? entry.tint : PmColors.ink
            opacity: entry.enabled ? 1 : 0.45
        }
    }
}
