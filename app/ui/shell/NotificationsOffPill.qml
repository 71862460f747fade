import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell

// "Notifications off" in a page header while notifications are off or their results channel is; it
// takes no room otherwise.
Item {
    id: pill
    objectName: "notificationsOffPill"
    visible: offPill.shown
    implicitWidth: visible ? tag.width : 0
    implicitHeight: visible ? 48 : 0

    NotificationsOffPillState {
        id: offPill
        access: AppState.notificationAccess
        onToast: (message, icon, withOpenSettings) => {
            if (withOpenSettings)
                PmToasts.show(pill, message, icon, "Open settings", () => offPill.openSettings())
            else
                PmToasts.show(pill, message, icon)
        }
    }

    StatusPill {
        id: tag
        anchors.centerIn: parent
        label: "Notifications off"
        icon: "bell_slash"
        tone: "warning"
    }

    MouseArea {
        anchors.fill: parent
        enabled: offPill.pressable
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: offPill.press()
    }

    Accessible.role: offPill.pressable ? Accessible.Button : Accessible.StaticText
    Accessible.name: "Notifications off"
    Accessible.onPressAction: offPill.press()
}
