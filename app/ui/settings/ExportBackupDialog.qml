import QtQuick
import QtQuick.Controls as C
import QtQuick.Dialogs as D
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// The export of a transfer file: copy or move, what goes in, the pass phrase, and "Encrypt and save".
PmSheet {
    id: dialog
    objectName: "export-backup-dialog"
    contentName: "ExportBackupDialog"
    title: "Move to another device"
    maximumWidth: 520 + 48
    dismissibleOutside: !ctl.busy
    keepsOpen: ctl.busy || SheetRules.holdsTyping([""], [ctl.ownPassphrase ? own.text : ""])
    property alias controller: ctl

    ExportBackupController {
        id: ctl
        settings: AppState.settings
        operations: AppState.deviceMove
        onCloseRequested: dialog.close()
        onToastRequested: (message, icon) => PmToasts.show(dialog.parent, message, icon)
        onSaveRequested: suggestion => {
            saveDialog.selectedFile = suggestion
            saveDialog.open()
        }
    }
    // Where the sealed file goes: the desktop's save dialog stands in for a phone's share sheet.
    D.FileDialog {
        id: saveDialog
        objectName: "export-backup-save-dialog"
        title: "Save the transfer file"
        fileMode: D.FileDialog.SaveFile
        acceptLabel: "Save"
        defaultSuffix: "pelmorabackup"
        nameFilters: ["PELMORA transfer files (*.pelmorabackup)"]
        onAccepted: ctl.saveTo(selectedFile)
        onRejected: ctl.saveDismissed()
    }

    Row {
        spacing: 0
        Repeater {
            model: [{ value: "copy", label: "Copy", icon: "copy" }, { value: "move", label: "Move", icon: "move_up" }]
            delegate: PmButton {
                required property var modelData
                objectName: "export-mode-" + modelData.value
                text: modelData.label
                iconName: modelData.icon
                checkable: true
                checked: ctl.mode === modelData.value
                highlighted: checked
                enabled: !ctl.busy
                onClicked: ctl.mode = modelData.value
            }
        }
    }
    PmText {
        objectName: "export-mode-line"
        width: dialog.availableWidth
        text: ctl.modeLine
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    Row {
        objectName: "export-warning"
        visible: ctl.warning !== ""
        width: dialog.availableWidth
        spacing: 8
        PmIcon { name: "warning"; size: 18; color: PmColors.inkMuted }
        PmText {
            width: parent.width - 26
            text: ctl.warning
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }
    PmText { text: "Include"; textStyle: PmThemeX.text.titleSmall; color: PmColors.ink }
    Repeater {
        model: [
            { key: "includeAccounts", label: "Accounts and their keys", note: "" },
            { key: "includeMediaHosts", label: "Media hosts and their keys", note: "" },
            { key: "includeSettings", label: "Settings", note: "Not the ones that belong to this device (tray, start at sign-in, browser extension)." },
            { key: "includeDrafts", label: "Drafts and scheduled posts", note: "Scheduled posts arrive as drafts with their time, so only one device posts them. Photos and videos are not included." },
            { key: "includeHistory", label: "Published post history", note: "" }
        ]
        delegate: Column {
            required property var modelData
            width: dialog.availableWidth
            C.CheckBox {
                objectName: "export-" + modelData.key
                text: modelData.label
                checked: ctl[modelData.key]
                enabled: !ctl.busy
                onToggled: ctl[modelData.key] = checked
            }
            PmText {
                visible: modelData.note !== ""
                x: 32
                width: parent.width - 32
                text: modelData.note
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
    }
    PmText { text: "Passphrase"; textStyle: PmThemeX.text.titleSmall; color: PmColors.ink }
    Column {
        visible: ctl.ownPassphrase
        width: dialog.availableWidth
        spacing: 4
        Row {
            width: parent.width
            C.TextField {
                id: own
                objectName: "export-own-passphrase"
                width: parent.width - 40
                placeholderText: "Your passphrase"
                echoMode: ctl.hidden ? TextInput.Password : TextInput.Normal
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                enabled: !ctl.busy
                onTextEdited: {
                    const shown = ctl.editOwn(cursorPosition, text)
                    if (shown.text !== text)
                        text = shown.text
                    cursorPosition = shown.caret
                }
            }
            C.ToolButton {
                objectName: "export-eye"
                C.ToolTip.visible: hovered
                C.ToolTip.text: ctl.hidden ? "Show" : "Hide"
                Accessible.name: C.ToolTip.text
                onClicked: ctl.hidden = !ctl.hidden
                PmIcon { anchors.centerIn: parent; name: ctl.hidden ? "visibility" : "visibility_off"; color: PmColors.inkMuted }
            }
        }
        PmText {
            objectName: "export-strength"
            text: ctl.strengthText
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
        }
        PmText {
            visible: ctl.codeNoteShown
            width: parent.width
            text: "Codes are not case-sensitive: PELMORA writes them in capitals and adds the dashes as you type."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }
    PmWell {
        visible: !ctl.ownPassphrase
        width: dialog.availableWidth
        padding: 12
        Row {
            spacing: 8
            TextEdit {
                objectName: "export-generated"
                readOnly: true
                selectByMouse: true
                text: ctl.generated
                font.family: "JetBrains Mono"
                font.pointSize: 15
                color: PmColors.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            C.ToolButton {
                objectName: "export-copy-generated"
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Copy"
                Accessible.name: C.ToolTip.text
                onClicked: ctl.copyGenerated()
                PmIcon { anchors.centerIn: parent; name: "copy"; color: PmColors.inkMuted }
            }
        }
    }
    C.Button {
        objectName: "export-switch-passphrase"
        text: ctl.switchLabel
        flat: true
        enabled: !ctl.busy
        onClicked: ctl.switchPassphrase()
    }
    Row {
        width: dialog.availableWidth
        spacing: 8
        PmIcon { name: "key"; size: 18; color: PmColors.inkMuted }
        PmText {
            width: parent.width - 26
            text: "Write the passphrase down or keep it in your password manager. Without it the file cannot be opened, by you or anyone: there is no recovery."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }
    C.CheckBox {
        objectName: "export-written-down"
        text: ctl.writtenDownLabel
        checked: ctl.writtenDown
        enabled: !ctl.busy
        onToggled: ctl.writtenDown = checked
    }

    pinned: Row {
        spacing: 8
        layoutDirection: Qt.RightToLeft
        width: dialog.availableWidth
        PmButton {
            objectName: "export-save"
            text: ctl.saveLabel
            iconName: "lock"
            highlighted: true
            enabled: ctl.ready && !ctl.busy
            onClicked: ctl.exportFile()
        }
        C.Button {
            objectName: "export-cancel"
            text: "Cancel"
            flat: true
            enabled: !ctl.busy
            onClicked: dialog.close()
        }
        PmSpinner { visible: ctl.busy; anchors.verticalCenter: parent.verticalCenter }
    }
}
