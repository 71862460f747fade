import QtQuick
import Pelmora.Shell
import Pelmora.Settings

// Opens, for the shell's first-start question, the sync set-up preset to the storage kind the other
// devices use, or the import of a transfer file, and tells the shell when it closed. The dialogs and the
// picker are loaded when first asked for, not with the window.
Item {
    id: host
    objectName: "sync-setup-host"
    // The types loaded so far, by file.
    property var types: ({})
    property var picker: null

    Component.onCompleted: SyncSetupRequest.attach()
    Component.onDestruction: SyncSetupRequest.detach()

    function typeOf(file) {
        if (!types[file])
            types[file] = Qt.createComponent(file, host)
        const type = types[file]
        if (type.status !== Component.Ready)
            console.warn("Could not load " + file + ": " + type.errorString())
        return type
    }

    // Made over the window's content; null when the type could not be loaded.
    function make(file, properties) {
        const type = typeOf(file)
        const where = host.Window.window ? host.Window.window.contentItem : host
        return type.status === Component.Ready ? type.createObject(where, properties) : null
    }

    function openPicker() {
        if (!picker) {
            const type = typeOf("TransferFilePicker.qml")
            picker = type.status === Component.Ready ? type.createObject(host) : null
            if (!picker) {
                SyncSetupRequest.finish()
                return
            }
            picker.accepted.connect(() => {
                const dialog = host.make("HostedImportBackupDialog.qml", {})
                if (dialog)
                    dialog.openFile(host.picker.selectedFile)
                else
                    SyncSetupRequest.finish()
            })
            picker.rejected.connect(() => SyncSetupRequest.finish())
        }
        picker.open()
    }

    Connections {
        target: SyncSetupRequest
        function onPlaceRequested(place) {
            const dialog = host.make("HostedSyncSetupDialog.qml", { kind: "folder" })
            if (!dialog) {
                SyncSetupRequest.finish()
                return
            }
            dialog.controller.usePlace(place)
            dialog.open()
        }
        function onOpenRequested(kind) {
            if (kind === "transferFile") {
                host.openPicker()
                return
            }
            const dialog = host.make("HostedSyncSetupDialog.qml", { kind: kind })
            if (dialog)
                dialog.open()
            else
                SyncSetupRequest.finish()
        }
    }
}
