import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Where a window's toasts show: at the bottom, 460 wide (the full width on compact windows).
Item {
    id: overlay
    readonly property alias host: toastHost
    readonly property bool compact: PmThemeX.isCompact(width)

    anchors.fill: parent
    z: 1000

    ToastHost {
        id: toastHost
        window: overlay.Window.window
    }

    Rectangle {
        id: toast
        objectName: "toast"
        visible: toastHost.showing
        width: overlay.compact ? overlay.width - 32 : 460
        height: row.implicitHeight + 24
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        radius: (PmThemeX.squareCorners ? 0 : 14)
        color: PmColors.ink
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toastHost.message

        Row {
            id: row
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 0

            PmIcon {
                visible: toastHost.icon !== ""
                name: toastHost.icon
                size: 18
                color: PmColors.page
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: toastHost.icon !== "" ? 12 : 0; height: 1 }
            PmText {
                objectName: "toast-message"
                width: row.width - (toastHost.icon !== "" ? 30 : 0) - (actionButton.visible ? actionButton.width + 8 : 0)
                text: toastHost.message
                color: PmColors.page
                wrapMode: Text.Wrap
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: actionButton.visible ? 8 : 0; height: 1 }
            PmText {
                id: actionButton
                objectName: "toast-action"
                visible: toastHost.actionLabel !== ""
                text: toastHost.actionLabel
                textStyle: PmThemeX.text.labelLarge
                color: PmColors.page
                weight: 700
                font.underline: true
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.Button
                Accessible.name: text
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    cursorShape: Qt.PointingHandCursor
                    onClicked: toastHost.triggerAction()
                }
            }
        }
    }
}
