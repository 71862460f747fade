import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// The questions of a post screen's controller: the confirmation (deleting, clearing, sign-in risks), the
// held-copies notice and the schedule sheet of a saved post. Other kinds go to `fallback`, a function that
// shows them or answers false when it does not know them.
Item {
    id: dialogs
    property var controller: null
    property var router: AppState.router
    property bool compact: Window.width > 0 && Window.width < 720
    property var fallback: null

    function show(prompt) {
        const dialog = prompt.kind === "confirm" ? confirm
                     : prompt.kind === "heldCopies" ? heldCopies
                     : prompt.kind === "schedule" ? schedule : null
        if (!dialog) {
            if (!fallback || !fallback(prompt))
                prompt.dismiss()
            return
        }
        dialog.prompt = prompt
        dialog.open()
    }

    Connections {
        target: dialogs.controller
        function onPromptRequested(prompt) { dialogs.show(prompt) }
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
        objectName: "postConfirmDialog"
        router: dialogs.router
        sheet: dialogs.compact
        readonly property var payload: prompt ? prompt.payload : ({})

        PmText {
            objectName: "postConfirmTitle"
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
                objectName: "postConfirmCancel"
                anchors.verticalCenter: parent.verticalCenter
                text: confirm.payload.cancelLabel || "Cancel"
                onTapped: confirm.close()
            }
            Rectangle {
                objectName: "postConfirmOk"
                width: confirmText.implicitWidth + 32
                height: 40
                radius: PmThemeX.squareCorners ? 0 : 20
                // Destructive answers in the danger colour, others in the accent.
                color: confirm.payload.destructive === true ? PmColors.danger : PmColors.accentFill
                Accessible.role: Accessible.Button
                Accessible.name: confirmText.text
                Accessible.onPressAction: confirm.respond(true)
                PmText {
                    id: confirmText
                    anchors.centerIn: parent
                    textStyle: PmThemeX.text.labelLarge
                    text: confirm.payload.confirmLabel || "OK"
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: confirm.respond(true)
                }
            }
        }
    }

    ShellDialog {
        id: heldCopies
        objectName: "postHeldCopiesDialog"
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
            objectName: "postHeldCopiesOk"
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
}
