import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Shell

// A one-line offer to turn notifications on, under a schedule picker or in the publish progress sheet.
// It takes no room while it has nothing to say.
Item {
    id: line
    property alias forSchedule: hint.forSchedule

    objectName: "notification-hint"
    visible: hint.text !== ""
    implicitWidth: content.implicitWidth
    implicitHeight: visible ? content.implicitHeight : 0

    NotificationHintState {
        id: hint
        access: AppState.notificationAccess
        settings: AppState.settings
        onToast: (message, icon) => PmToasts.show(line, message, icon)
    }

    Row {
        id: content
        width: line.width
        spacing: 8
        PmIcon {
            name: "bell"
            size: 16
            color: PmColors.inkMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            objectName: "notification-hint-text"
            width: Math.max(0, content.width - 24 - turnOn.width - 16)
            anchors.verticalCenter: parent.verticalCenter
            text: hint.text
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        PmText {
            id: turnOn
            objectName: "notification-hint-action"
            anchors.verticalCenter: parent.verticalCenter
            text: hint.action
            textStyle: PmThemeX.text.labelLarge
            color: PmColors.accent
            padding: 6
            Accessible.role: Accessible.Button
            Accessible.name: text
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: hint.press()
            }
        }
    }
}
