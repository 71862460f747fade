import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings
import Pelmora.Shell as Shell

// The rows of the Sync section: the offer to set sync up, or the storage this device syncs with, the
// last pass and the other devices. SyncSectionState decides; this lays out.
Column {
    id: rows
    objectName: "sync-section"
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    spacing: 0

    function openSetup() {
        const dialog = setupDialog.createObject(rows.Window.window ? rows.Window.window.contentItem : rows)
        dialog.open()
    }
    function showGuide() {
        try {
            Shell.Guides.show("sync")
        } catch (e) {
            console.warn("The guide cannot open: " + e)
        }
    }

    SyncSectionState {
        id: ctl
        settings: AppState.settings
        operations: AppState.syncSetup
        onToastRequested: (message, icon) => PmToasts.show(rows, message, icon)
    }

    Item { width: 1; height: rows.inset }

    Column {
        x: 20
        width: rows.width - 40
        spacing: 12
        Column {
            width: parent.width
            spacing: 2
            PmText {
                objectName: "sync-title"
                width: parent.width
                text: ctl.configured ? ctl.title : "Sync between devices"
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.ink
                wrapMode: Text.WordWrap
            }
            PmText {
                objectName: "sync-description"
                width: parent.width
                text: ctl.configured ? ctl.description : ctl.setupDescription
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
        Flow {
            width: parent.width
            spacing: 8
            PmButton {
                objectName: "sync-set-up"
                visible: !ctl.configured
                text: "Set up\u2026"
                iconName: "sync"
                highlighted: true
                enabled: !ctl.demo
                onClicked: rows.openSetup()
            }
            PmButton {
                objectName: "sync-now"
                visible: ctl.configured
                text: "Sync now"
                iconName: "sync"
                enabled: !ctl.syncing && !ctl.busy
                onClicked: ctl.syncNow()
            }
            C.Button {
                objectName: "sync-change"
                visible: ctl.configured
                text: "Change\u2026"
                enabled: !ctl.busy
                onClicked: rows.openSetup()
            }
            C.Button {
                objectName: "sync-turn-off"
                visible: ctl.configured
                text: "Turn off"
                enabled: !ctl.busy
                onClicked: turnOffQuestion.open()
            }
            C.Button {
                objectName: "sync-guide"
                text: "How it works"
                flat: true
                onClicked: rows.showGuide()
            }
        }
    }
    Item { width: 1; height: rows.inset }

    Column {
        objectName: "sync-other-devices"
        visible: ctl.configured && ctl.otherDevices.length > 0
        width: rows.width
        Rectangle {
            x: 20
            width: rows.width - 40
            height: 1
            color: PmColors.divider
        }
        Item { width: 1; height: rows.inset }
        Column {
            x: 20
            width: rows.width - 40
            spacing: 4
            PmText {
                width: parent.width
                text: "Other devices"
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.ink
            }
            Repeater {
                model: ctl.otherDevices
                delegate: PmText {
                    required property string modelData
                    objectName: "sync-device-line"
                    width: parent.width
                    text: modelData
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }
        }
        Item { width: 1; height: rows.inset }
    }

    PmConfirmDialog {
        id: turnOffQuestion
        objectName: "sync-turn-off-question"
        parent: T.Overlay.overlay
        title: "Turn off sync on this device?"
        body: "This device keeps everything it has and stops reading and writing the sync file. The file and your other devices are not changed."
        confirmLabel: "Turn off"
        onFinished: confirmed => { if (confirmed) ctl.turnOff() }
    }

    Component {
        id: setupDialog
        SyncSetupDialog { destroyOnClose: true }
    }
}
