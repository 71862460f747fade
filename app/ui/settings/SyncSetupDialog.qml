import QtQuick
import QtQuick.Controls as C
import QtQuick.Dialogs as D
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings
import Pelmora.Shell as Shell

// Where the sync file lives, that storage's details and the sync pass phrase, and "Turn on sync"; the join
// question comes up over it when the storage already holds a sync file. SyncSetupState decides; this lays
// out.
PmSheet {
    id: dialog
    objectName: "sync-setup-dialog"
    contentName: "SyncSetupDialog"
    title: ctl.title
    maximumWidth: 560 + 48
    dismissibleOutside: !ctl.busy
    keepsOpen: ctl.busy || ctl.holdsTyping
    /// The storage kind the other devices use ("" for none), given by the first-start question.
    property string kind: ""
    property alias controller: ctl

    onKindChanged: ctl.kind = kind
    onClosed: ctl.dismissed()

    SyncSetupState {
        id: ctl
        settings: AppState.settings
        operations: AppState.syncSetup
        onCloseRequested: dialog.close()
        onToastRequested: (message, icon) => PmToasts.show(dialog.parent, message, icon)
        onJoinChanged: {
            if (ctl.joinQuestion.headline !== undefined)
                joinDialog.open()
            else if (joinDialog.opened)
                joinDialog.close()
        }
    }

    PmConfirmDialog {
        id: createQuestion
        objectName: "sync-create-question"
        parent: C.Overlay.overlay
        title: "Create a new sync file?"
        body: "Only do this on your first device. If PELMORA.pelmorasync is already in that place, cancel and use Choose the sync file instead. If the picker asks whether to replace a file, do not replace it."
        confirmLabel: "Create it"
        onFinished: confirmed => { if (confirmed) ctl.chooseWithHost("create") }
    }

    D.FolderDialog {
        id: folderPicker
        objectName: "sync-folder-picker"
        title: "Choose the folder for the sync file"
        currentFolder: ctl.folderChosen ? "" : ctl.pickFolder
        onAccepted: ctl.chooseFolder(selectedFolder)
    }

    // The storage list.
    Column {
        visible: !ctl.formShown
        width: dialog.availableWidth
        spacing: 12
        PmText {
            width: parent.width
            text: ctl.listLine
            textStyle: PmThemeX.text.bodyMedium
            color: PmColors.ink
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: ctl.groups
            delegate: Column {
                id: group
                required property var modelData
                width: dialog.availableWidth
                spacing: 6
                PmText {
                    width: parent.width
                    text: group.modelData.title
                    textStyle: PmThemeX.text.titleSmall
                    color: PmColors.ink
                }
                PmText {
                    width: parent.width
                    text: group.modelData.description
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: group.modelData.rows
                        delegate: C.Button {
                            required property var modelData
                            objectName: "sync-provider-" + modelData.id
                            text: modelData.name
                            onClicked: ctl.pick(modelData.id)
                        }
                    }
                }
            }
        }
        C.Button {
            objectName: "sync-other-storage"
            visible: ctl.preselected
            text: "Other storage"
            flat: true
            onClicked: ctl.otherStorage()
        }
    }

    // The form of the chosen storage.
    Column {
        visible: ctl.formShown
        width: dialog.availableWidth
        spacing: 12
        PmText {
            objectName: "sync-hint"
            width: parent.width
            visible: text !== ""
            text: ctl.hint
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }

        Column {
            visible: ctl.selectedKind === "folder"
            width: parent.width
            spacing: 8
            PmWell {
                width: parent.width
                padding: 12
                PmText {
                    objectName: "sync-folder"
                    width: parent.width
                    text: ctl.folderText
                    font.family: "JetBrains Mono"
                    font.pointSize: 12
                    color: ctl.folderChosen ? PmColors.ink : PmColors.inkMuted
                    wrapMode: Text.WrapAnywhere
                }
            }
            Flow {
                width: parent.width
                spacing: 8
                PmButton {
                    objectName: "sync-choose-folder"
                    text: "Choose folder\u2026"
                    iconName: "folder_open"
                    enabled: !ctl.busy
                    onClicked: ctl.hostPicks ? ctl.chooseWithHost("folder") : folderPicker.open()
                }
                // The host's picker can also take the sync file itself, or make a new one.
                C.Button {
                    objectName: "sync-choose-file"
                    visible: ctl.hostPicks
                    text: "Choose the sync file\u2026"
                    enabled: !ctl.busy
                    onClicked: ctl.chooseWithHost("file")
                }
                C.Button {
                    objectName: "sync-create-file"
                    visible: ctl.hostPicks
                    text: "Create the sync file\u2026"
                    enabled: !ctl.busy
                    onClicked: createQuestion.open()
                }
            }
        }

        Repeater {
            model: ctl.fields
            delegate: Column {
                id: fieldBlock
                required property var modelData
                width: dialog.availableWidth
                spacing: 4
                PmText {
                    text: fieldBlock.modelData.label
                    textStyle: PmThemeX.text.labelLarge
                    color: PmColors.ink
                }
                C.TextField {
                    id: fieldInput
                    objectName: "sync-field-" + fieldBlock.modelData.key
                    width: parent.width
                    echoMode: fieldBlock.modelData.secret ? TextInput.Password : TextInput.Normal
                    passwordCharacter: "\u2022"
                    color: PmColors.ink
                    enabled: !ctl.busy
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        | (fieldBlock.modelData.secret ? Qt.ImhSensitiveData | Qt.ImhHiddenText : Qt.ImhNone)
                    Component.onCompleted: text = ctl.textOf(fieldBlock.modelData.key)
                    onTextChanged: ctl.setText(fieldBlock.modelData.key, text)
                    // The stored secrets arrive from the keychain after the form is shown.
                    Connections {
                        target: ctl
                        function onFormChanged() {
                            const stored = ctl.textOf(fieldBlock.modelData.key)
                            if (!fieldInput.activeFocus && fieldInput.text !== stored)
                                fieldInput.text = stored
                        }
                    }
                }
                PmText {
                    visible: fieldBlock.modelData.help !== ""
                    width: parent.width
                    text: fieldBlock.modelData.help
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }
        }

        Column {
            visible: ctl.selectedKind === "googleDrive"
            width: parent.width
            spacing: 4
            PmText {
                objectName: "sync-google-line"
                width: parent.width
                text: ctl.googleLine
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
            C.Button {
                objectName: "sync-google-again"
                visible: ctl.googleSignedIn
                text: "Sign in again or use another Google account"
                flat: true
                enabled: !ctl.busy
                onClicked: ctl.forgetGoogleSignIn()
            }
            PmButton {
                objectName: "sync-google-guide"
                text: "How to make the Client ID"
                iconName: "help_circle"
                flat: true
                onClicked: {
                    try {
                        Shell.Guides.show("sync")
                    } catch (e) {
                        console.warn("The guide cannot open: " + e)
                    }
                }
            }
        }

        PmText { text: "Sync passphrase"; textStyle: PmThemeX.text.titleSmall; color: PmColors.ink }
        Row {
            width: parent.width
            spacing: 4
            C.TextField {
                id: passphraseField
                objectName: "sync-passphrase"
                width: parent.width - 3 * 40
                placeholderText: "Passphrase"
                text: ctl.passphrase
                echoMode: ctl.hidden ? TextInput.Password : TextInput.Normal
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                enabled: !ctl.busy
                onTextEdited: {
                    // The field shows what the controller keeps: the binding above brings the formatted text.
                    const shown = ctl.editPassphrase(cursorPosition, text)
                    cursorPosition = shown.caret
                }
            }
            C.ToolButton {
                objectName: "sync-generate"
                enabled: !ctl.busy
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Generate"
                Accessible.name: C.ToolTip.text
                onClicked: ctl.generate()
                PmIcon { anchors.centerIn: parent; name: "dice"; color: PmColors.inkMuted }
            }
            C.ToolButton {
                objectName: "sync-copy"
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Copy"
                Accessible.name: C.ToolTip.text
                onClicked: ctl.copyPassphrase()
                PmIcon { anchors.centerIn: parent; name: "copy"; color: PmColors.inkMuted }
            }
            C.ToolButton {
                objectName: "sync-eye"
                C.ToolTip.visible: hovered
                C.ToolTip.text: ctl.hidden ? "Show" : "Hide"
                Accessible.name: C.ToolTip.text
                onClicked: ctl.hidden = !ctl.hidden
                PmIcon { anchors.centerIn: parent; name: ctl.hidden ? "visibility" : "visibility_off"; color: PmColors.inkMuted }
            }
        }
        PmText {
            width: parent.width
            text: "The same on every device. First device: choose one (or generate it). Next devices: type it in."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
            maximumLineCount: 3
        }
        PmText {
            visible: ctl.codeNoteShown
            width: parent.width
            text: "Codes are not case-sensitive: PELMORA writes them in capitals and adds the dashes as you type."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Column {
            width: parent.width
            C.CheckBox {
                objectName: "sync-written-down"
                text: "I have written the passphrase down"
                checked: ctl.writtenDown
                enabled: !ctl.busy
                onToggled: ctl.writtenDown = checked
            }
            PmText {
                x: 32
                width: parent.width - 32
                text: "Without it the sync file cannot be opened, by you or anyone: there is no recovery."
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
    }

    PmText {
        id: errorLine
        objectName: "sync-error"
        visible: text !== ""
        // Shown where the person looks next, also when the form is taller than the dialog.
        onTextChanged: if (errorLine.text !== "") Qt.callLater(() => dialog.showItem(errorLine))
        width: dialog.availableWidth
        text: ctl.error
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.danger
        wrapMode: Text.WordWrap
    }
    Column {
        id: progressLines
        visible: ctl.progress !== ""
        width: dialog.availableWidth
        spacing: 6
        onVisibleChanged: if (visible) Qt.callLater(() => dialog.showItem(progressLines))
        C.ProgressBar {
            width: parent.width
            indeterminate: true
        }
        PmText {
            objectName: "sync-progress"
            width: parent.width
            text: ctl.progress
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }

    pinned: Row {
        spacing: 8
        layoutDirection: Qt.RightToLeft
        width: dialog.availableWidth
        C.Button {
            objectName: "sync-connect"
            visible: ctl.formShown
            text: ctl.connectLabel
            highlighted: true
            enabled: !ctl.busy
            onClicked: ctl.connect()
        }
        C.Button {
            objectName: "sync-cancel"
            text: "Cancel"
            flat: true
            enabled: !ctl.busy
            onClicked: dialog.close()
        }
        C.Button {
            objectName: "sync-back"
            visible: ctl.formShown
            text: "Back"
            flat: true
            enabled: !ctl.busy
            onClicked: ctl.back()
        }
    }

    SyncJoinDialog {
        id: joinDialog
        question: ctl.joinQuestion
        onAnswered: choice => ctl.answerJoin(choice)
    }
}
