import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// Whether PELMORA may notify on this system, and the button that turns it on where there is one.
Item {
    id: row
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool stacked: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "notification-access-row"
    implicitHeight: layout.implicitHeight + 2 * inset

    NotificationRowController {
        id: ctl
        access: AppState.notificationAccess
        onToast: (message, icon, withOpenSettings) => {
            if (withOpenSettings)
                PmToasts.show(row, message, icon, "Open settings", () => ctl.openSettings())
            else
                PmToasts.show(row, message, icon)
        }
    }

    GridLayout {
        id: layout
        x: 20
        y: row.inset
        width: row.width - 40
        columns: row.stacked ? 1 : 2
        columnSpacing: 16
        rowSpacing: 12
        Column {
            Layout.fillWidth: true
            spacing: 2
            PmText {
                objectName: "notification-access-title"
                width: parent.width
                text: ctl.title
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.ink
                wrapMode: Text.WordWrap
            }
            PmText {
                objectName: "notification-access-text"
                width: parent.width
                text: ctl.text
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
        C.Button {
            objectName: "notification-access-action"
            Layout.alignment: row.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
            visible: ctl.action !== ""
            text: ctl.action
            flat: true
            enabled: !ctl.busy
            onClicked: ctl.press()
        }
    }
}
