import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// The compose screen's questions: the confirmation before posting, the held-copies notice, the schedule
// sheet the schedule button opens and the publishing-order editor.
Item {
    id: dialogs
    property var router: null
    property bool compact: false

    function show(prompt) {
        const dialog = prompt.kind === "confirm" ? confirm
                     : prompt.kind === "heldCopies" ? heldCopies
                     : prompt.kind === "schedule" ? schedule
                     : prompt.kind === "publishingOrder" ? publishingOrder : null
        if (!dialog) {
            prompt.dismiss()
            return
        }
        dialog.prompt = prompt
        dialog.open()
    }

    component TextAction: PmText {
        id: action
        signal tapped()
        property bool enabledAction: true
        property color tint: PmColors.inkMuted
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: enabledAction ? tint : PmColors.inkFaint
        padding: 8
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            enabled: action.enabledAction
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    ShellDialog {
        id: confirm
        objectName: "composeConfirmDialog"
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
                objectName: "composeConfirmCancel"
                anchors.verticalCenter: parent.verticalCenter
                text: confirm.payload.cancelLabel || "Cancel"
                onTapped: confirm.close()
            }
            PrimaryAction {
                objectName: "composeConfirmOk"
                label: confirm.payload.confirmLabel || "OK"
                compact: true
                onTapped: confirm.respond(true)
            }
        }
    }

    ShellDialog {
        id: heldCopies
        objectName: "heldCopiesDialog"
        router: dialogs.router
        readonly property var payload: prompt ? prompt.payload : ({})

        Row {
            width: parent.width
            spacing: 10
            PmIcon { name: "cloud_off"; size: 22; color: PmColors.warning; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                width: parent.width - 32
                text: heldCopies.payload.title || ""
                textStyle: PmThemeX.text.titleLarge
                wrapMode: Text.WordWrap
            }
        }
        PmText {
            width: parent.width
            text: heldCopies.payload.message || ""
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        PrimaryAction {
            objectName: "heldCopiesOk"
            anchors.right: parent.right
            label: "OK"
            compact: true
            onTapped: heldCopies.respond(true)
        }
    }

    ScheduleSheet {
        id: schedule
        router: dialogs.router
        compact: dialogs.compact
    }

    PublishingOrderSheet {
        id: publishingOrder
        router: dialogs.router
        compact: dialogs.compact
    }
}
