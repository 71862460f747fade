import QtQuick
import QtQuick.Dialogs as D
import Pelmora.Shell
import Pelmora.Settings

// Opens, for the shell's first-start question, the sync set-up preset to the storage kind the other
// devices use, or the import of a transfer file, and tells the shell when it closed.
Item {
    id: host
    objectName: "sync-setup-host"

    Component.onCompleted: SyncSetupRequest.attach()
    Component.onDestruction: SyncSetupRequest.detach()

    Connections {
        target: SyncSetupRequest
        function onOpenRequested(kind) {
            const where = host.Window.window ? host.Window.window.contentItem : host
            if (kind === "transferFile") {
                picker.open()
                return
            }
            const dialog = setupDialog.createObject(where, { kind: kind })
            dialog.open()
        }
    }

    Component {
        id: setupDialog
        SyncSetupDialog {
            destroyOnClose: true
            Component.onDestruction: SyncSetupRequest.finish()
        }
    }
    Component {
        id: importDialog
        ImportBackupDialog {
            destroyOnClose: true
            Component.onDestruction: SyncSetupRequest.finish()
        }
    }
    D.FileDialog {
        id: picker
        objectName: "sync-setup-host-picker"
        title: "Open a PELMORA backup"
        fileMode: D.FileDialog.OpenFile
        currentFolder: home.pickFolder
        nameFilters: ["All files (*)"]
        onAccepted: importDialog.createObject(host.Window.window ? host.Window.window.contentItem : host).openFile(selectedFile)
        onRejected: SyncSetupRequest.finish()
    }
    SyncSetupState {
        id: home
    }
}
