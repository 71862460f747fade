import QtQuick
import QtQuick.Dialogs as D

// Where the export of the posts goes: the desktop's save dialog stands in for a phone's share sheet.
D.FileDialog {
    title: "Export posts"
    fileMode: D.FileDialog.SaveFile
    acceptLabel: "Save"
    defaultSuffix: "json"
    nameFilters: ["JSON files (*.json)"]
}
