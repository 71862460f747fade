import QtQuick
import QtQuick.Dialogs as D
import Pelmora.Settings

// The file picker of the first-start question's transfer file, opened where the last pick was.
D.FileDialog {
    objectName: "sync-setup-host-picker"
    title: "Open a PELMORA backup"
    fileMode: D.FileDialog.OpenFile
    currentFolder: home.pickFolder
    nameFilters: ["All files (*)"]

    property SyncSetupState home: SyncSetupState {}
}
