import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell

// The accounts page's questions: the confirmation before an account is disconnected.
Item {
    id: dialogs
    property var router: null
    property bool compact: false

    function show(prompt) { host.show(prompt) }

    PromptHost {
        id: host
        confirm: confirm
    }

    component TextAction: PmText {
        id: action
        signal tapped()
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: PmColors.inkMuted
        padding: 8
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    ShellDialog {
        id: confirm
        objectName: "accountsConfirmDialog"
        router: dialogs.router
        sheet: dialogs.compact
        readonly property var payload: prompt ? prompt.payload : ({})

        PmText {
            width: parent.width
            text: confirm.payload.title || ""
            textStyle: PmThemeX.text.titleLarge
            wrapMode: Text.WordWrap
        }
        PmText {
            width: parent.width
            text: confirm.payload.message || ""
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            TextAction {
                objectName: "accountsConfirmCancel"
                anchors.verticalCenter: parent.verticalCenter
                text: confirm.payload.cancelLabel || "Cancel"
                onTapped: confirm.close()
            }
            TextAction {
                objectName: "accountsConfirmOk"
                anchors.verticalCenter: parent.verticalCenter
                text: confirm.payload.confirmLabel || "OK"
                color: confirm.payload.destructive ? PmColors.danger : PmColors.accent
                onTapped: confirm.respond(true)
            }
        }
    }
}
