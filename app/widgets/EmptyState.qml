import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// What a page shows with nothing in it: an icon tile (or the brand mark), a title, a body and an action.
Item {
    id: empty
    property string title
    property string body
    property string icon
    property bool compact: false
    default property alias action: actionHolder.data

    implicitHeight: column.implicitHeight + 2 * (compact ? 24 : 64)
    implicitWidth: 420 + 48

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        y: empty.compact ? 24 : 64
        width: Math.min(420, empty.width - 48)
        spacing: 0

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.icon !== ""
            width: empty.compact ? 52 : 68
            height: width
            radius: (PmThemeX.squareCorners ? 0 : 20)
            color: PmColors.accentSoft

            PmIcon {
                anchors.centerIn: parent
                name: empty.icon
                size: empty.compact ? 24 : 30
                color: PmColors.accent
            }
        }
        PelmoraMark {
            // The brand mark stands in for a missing icon.
            objectName: "brand-mark"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.icon === ""
            size: empty.compact ? 44 : 60
            animated: false
        }
        Item { width: 1; height: empty.compact ? 16 : 24 }
        PmText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: empty.compact ? PmThemeX.text.titleLarge : PmThemeX.text.headlineSmall
            text: empty.title
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        PmText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: PmThemeX.text.bodyMedium
            color: PmColors.inkMuted
            text: empty.body
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: actionHolder.children.length > 0 ? 24 : 0 }
        Item {
            id: actionHolder
            anchors.horizontalCenter: parent.horizontalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
