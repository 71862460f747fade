import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// The import of a transfer file in one sheet that goes from the pass phrase to the preview and the report.
// ImportBackupController decides every step.
PmSheet {
    id: dialog
    objectName: "import-backup-dialog"
    contentName: "ImportBackupDialog"
    title: ctl.stage === "passphrase" ? "Open the backup" : ctl.stage === "done" ? "Imported" : ctl.previewTitle
    maximumWidth: (ctl.stage === "passphrase" ? 420 : 560) + 48
    dismissibleOutside: !ctl.busy && !ctl.opening
    keepsOpen: SheetRules.holdsTyping([""], [passphrase.text])
    property alias controller: ctl

    function openFile(url) {
        ctl.openFile(url)
        if (ctl.stage === "passphrase")
            open()
        else
            destroy()
    }

    ImportBackupController {
        id: ctl
        settings: AppState.settings
        operations: AppState.deviceMove
        onToastRequested: (message, icon) => PmToasts.show(dialog.parent, message, icon)
    }

    // The pass phrase.
    Column {
        visible: ctl.stage === "passphrase"
        width: 420
        spacing: 6
        C.TextField {
            id: passphrase
            objectName: "import-passphrase"
            width: parent.width
            placeholderText: "Passphrase"
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            focus: true
            enabled: !ctl.opening
            onTextEdited: {
                const shown = ctl.editPassphrase(cursorPosition, text)
                if (shown.text !== text)
                    text = shown.text
                cursorPosition = shown.caret
            }
            onAccepted: if (!ctl.opening) ctl.unlock()
        }
        PmText {
            objectName: "import-error"
            visible: ctl.error !== ""
            width: parent.width
            text: ctl.error
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.danger
            wrapMode: Text.WordWrap
        }
        C.ProgressBar { visible: ctl.opening; indeterminate: true; width: parent.width }
        PmText {
            visible: ctl.opening
            text: "Unlocking: this takes a moment on purpose."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
        }
    }

    // The preview.
    Item {
        visible: ctl.stage === "preview" && !ctl.candidatesReady
        width: 560
        height: 80
        PmSpinner { anchors.centerIn: parent }
    }
    Column {
        visible: ctl.stage === "preview" && ctl.candidatesReady
        width: 560
        spacing: 8
        PmText {
            objectName: "import-source"
            visible: ctl.sourceLine !== ""
            text: ctl.sourceLine
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
        }
        PmText { text: "Accounts"; textStyle: PmThemeX.text.titleSmall; color: PmColors.ink }
        PmText {
            visible: ctl.rows.length === 0
            text: "No accounts in this backup."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
        }
        Repeater {
            model: ctl.rows
            delegate: Row {
                required property var modelData
                objectName: "import-row-" + modelData.id
                width: 560
                spacing: 8
                C.CheckBox {
                    checked: modelData.selected
                    enabled: !ctl.busy
                    onToggled: ctl.setSelected(modelData.id, checked)
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    width: parent.width - 48 - (choice.visible ? choice.width + 8 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    PmText {
                        width: parent.width
                        text: modelData.name
                        textStyle: PmThemeX.text.bodyMedium
                        color: PmColors.ink
                        elide: Text.ElideRight
                    }
                    PmText {
                        width: parent.width
                        text: modelData.detail
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkMuted
                        wrapMode: Text.WordWrap
                    }
                }
                C.ComboBox {
                    id: choice
                    visible: modelData.matched
                    width: 180
                    enabled: !ctl.busy
                    textRole: "label"
                    valueRole: "value"
                    model: [{ value: "replace", label: "Replace" }, { value: "keep", label: "Keep this device's" }]
                    currentIndex: modelData.choice === "keep" ? 1 : 0
                    onActivated: ctl.setChoice(modelData.id, currentValue)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        C.CheckBox {
            objectName: "import-media-hosts"
            visible: ctl.mediaHostsLabel !== ""
            text: ctl.mediaHostsLabel
            checked: ctl.includeMediaHosts
            enabled: !ctl.busy
            onToggled: ctl.includeMediaHosts = checked
        }
        C.CheckBox {
            objectName: "import-settings"
            visible: ctl.settingsShown
            text: "Settings"
            checked: ctl.includeSettings
            enabled: !ctl.busy
            onToggled: ctl.includeSettings = checked
        }
        C.CheckBox {
            objectName: "import-posts"
            visible: ctl.postsLabel !== ""
            text: ctl.postsLabel
            checked: ctl.includePosts
            enabled: !ctl.busy
            onToggled: ctl.includePosts = checked
        }
        PmText {
            visible: ctl.damagedLine !== ""
            text: ctl.damagedLine
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
        }
    }

    // The report.
    Column {
        visible: ctl.stage === "done"
        width: 560
        spacing: 10
        PmText {
            objectName: "import-report"
            width: parent.width
            text: ctl.reportText
            textStyle: PmThemeX.text.bodyMedium
            color: PmColors.ink
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: ctl.reportParagraphs
            delegate: PmText {
                required property string modelData
                width: 560
                text: modelData
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
    }

    pinned: Row {
        spacing: 8
        layoutDirection: Qt.RightToLeft
        width: dialog.availableWidth
        C.Button {
            objectName: "import-primary"
            text: ctl.stage === "passphrase" ? "Open" : ctl.stage === "done" ? "Done" : ctl.importLabel
            highlighted: true
            enabled: ctl.stage === "passphrase" ? !ctl.opening
                   : ctl.stage === "preview" ? ctl.candidatesReady && !ctl.busy : true
            onClicked: {
                if (ctl.stage === "passphrase")
                    ctl.unlock()
                else if (ctl.stage === "preview")
                    ctl.importNow()
                else
                    dialog.close()
            }
        }
        C.Button {
            objectName: "import-cancel"
            visible: ctl.stage !== "done"
            text: "Cancel"
            flat: true
            enabled: !ctl.busy && !ctl.opening
            onClicked: dialog.close()
        }
    }
}
