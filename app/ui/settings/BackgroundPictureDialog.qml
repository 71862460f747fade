import QtQuick
import QtQuick.Dialogs as D

// The file dialog of a background picture, made by its row when first opened.
D.FileDialog {
    title: "Choose a background picture"
    fileMode: D.FileDialog.OpenFile
    nameFilters: ["Pictures (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.heic)", "All files (*)"]
}
