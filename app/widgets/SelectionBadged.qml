import QtQuick
import Pelmora.Widgets

// Lays out its child and, when selected, the check badge at an inset from the top and right edges.
Item {
    property bool selected: false
    property real inset: 3
    property real badgeSize: 18
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }
    SelectionCheckBadge {
        visible: parent.selected
        size: parent.badgeSize
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: parent.inset
    }
}
