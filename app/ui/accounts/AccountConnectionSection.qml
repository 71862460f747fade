import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// The folding "Connection" part of an account card: folded, one row; unfolded, how the account is
// connected, which keys this device holds and whether they travel with sync, and "Copy setup".
Column {
    id: section
    property string accountId
    property string networkName
    property bool expanded: false

    objectName: "connection-" + accountId
    spacing: 0

    Rectangle {
        id: foldRow
        objectName: "connectionToggle"
        width: parent.width
        implicitHeight: 40
        color: toggleMouse.containsMouse ? PmColors.hover : "transparent"
        radius: PmThemeX.squareCorners ? 0 : 10
        Accessible.role: Accessible.Button
        Accessible.name: ConnectionWords.semanticsLabel(AppState.accountStore, section.accountId, section.networkName)
        Accessible.checkable: true
        Accessible.checked: section.expanded
        Accessible.onPressAction: section.expanded = !section.expanded

        // The row speaks as one button; its parts are not announced on their own.
        Row {
            Accessible.ignored: true
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            PmIcon { name: "link"; size: 16; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                text: "Connection"
                textStyle: PmThemeX.text.labelLarge
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        PmIcon {
            objectName: "connectionArrow"
            Accessible.ignored: true
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            name: "expand_more"
            size: 18
            color: PmColors.inkMuted
            rotation: section.expanded ? 180 : 0
        }
        MouseArea {
            id: toggleMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: section.expanded = !section.expanded
        }
    }

    // Grows and shrinks from the top; nothing is built while folded.
    Item {
        id: reveal
        width: parent.width
        clip: true
        height: section.expanded ? (body.item ? body.item.implicitHeight : 0) : 0
        visible: height > 0 || section.expanded
        Behavior on height {
            NumberAnimation { duration: PmThemeX.reduceMotion ? 0 : 160; easing.type: Easing.OutCubic }
        }

        Loader {
            id: body
            width: parent.width
            active: section.expanded || reveal.height > 0
            sourceComponent: ConnectionDetails {
                width: body.width
                accountId: section.accountId
            }
        }
    }
}
