import QtQuick
import QtQuick.Dialogs as D

// The file dialog of documents to make a thread from, made by EditorCard when first opened.
D.FileDialog {
    /// The extensions the import reads, without the dot.
    property var extensions: []
    title: "Make a thread from a document"
    fileMode: D.FileDialog.OpenFile
    nameFilters: ["Documents (" + extensions.map(e => "*." + e).join(" ") + ")"]
}
