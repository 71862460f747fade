import QtQuick
import QtQuick.Controls as C
import QtQuick.Dialogs as D
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings
import Pelmora.Shell as Shell

// "Move to another device": the card of a pending move, the row with its three buttons, and the export
// and import dialogs they open. MoveDeviceController and the dialogs' controllers decide; this lays out.
Column {
    id: rows
    objectName: "move-device-rows"
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    spacing: 0

    /// Shows the import for a picked file; refused with a toast when it is no transfer file.
    function openImport(url) {
        const dialog = importDialog.createObject(rows.Window.window ? rows.Window.window.contentItem : rows)
        dialog.openFile(url)
    }

    MoveDeviceController {
        id: ctl
        settings: AppState.settings
        operations: AppState.deviceMove
        onToastRequested: (message, icon) => PmToasts.show(rows, message, icon)
    }

    Item { width: 1; height: rows.inset }

    PmCard {
        id: movedCard
        objectName: "move-device-moved-card"
        visible: ctl.movedCardShown
        x: 20
        width: rows.width - 40
        Column {
            width: movedCard.width - 2 * movedCard.padding
            spacing: 8
            Row {
                spacing: 8
                PmIcon { name: "move_up"; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
                PmText {
                    objectName: "move-device-moved-title"
                    text: ctl.movedTitle
                    textStyle: PmThemeX.text.titleSmall
                    color: PmColors.ink
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            PmText {
                width: parent.width
                text: "They are switched off here so nothing posts twice. Once the other device has imported them, remove them here."
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
            Row {
                spacing: 8
                C.Button {
                    objectName: "move-device-remove"
                    text: "Remove them here"
                    highlighted: true
                    enabled: !ctl.busy
                    onClicked: ctl.finish(true)
                }
                C.Button {
                    objectName: "move-device-restore"
                    text: "Use them here again"
                    flat: true
                    enabled: !ctl.busy
                    onClicked: ctl.finish(false)
                }
            }
        }
    }
    Item { width: 1; height: movedCard.visible ? 12 : 0 }

    Column {
        x: 20
        width: rows.width - 40
        spacing: 12
        Column {
            width: parent.width
            spacing: 2
            PmText {
                width: parent.width
                text: "Move to another device"
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.ink
            }
            PmText {
                objectName: "move-device-description"
                width: parent.width
                text: ctl.description
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
        Flow {
            width: parent.width
            spacing: 8
            PmButton {
                objectName: "move-device-export"
                text: "Export\u2026"
                iconName: "upload_file"
                enabled: !ctl.demo
                onClicked: exportDialog.createObject(rows.Window.window ? rows.Window.window.contentItem : rows).open()
            }
            PmButton {
                objectName: "move-device-import"
                text: "Import\u2026"
                iconName: "download"
                enabled: !ctl.demo
                onClicked: picker.open()
            }
            C.Button {
                objectName: "move-device-guide"
                text: "How it works"
                flat: true
                onClicked: {
                    try {
                        Shell.Guides.show("backup")
                    } catch (e) {
                        console.warn("The guide cannot open: " + e)
                    }
                }
            }
        }
    }
    Item { width: 1; height: rows.inset }

    Component {
        id: exportDialog
        ExportBackupDialog { destroyOnClose: true }
    }
    Component {
        id: importDialog
        ImportBackupDialog { destroyOnClose: true }
    }
    D.FileDialog {
        id: picker
        title: "Open a PELMORA backup"
        fileMode: D.FileDialog.OpenFile
        currentFolder: ctl.pickFolder
        nameFilters: ["All files (*)"]
        onAccepted: rows.openImport(selectedFile)
    }
}
