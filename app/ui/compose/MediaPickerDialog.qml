import QtQuick
import QtQuick.Dialogs as D

// The file dialog of photos, videos and sound, made by MediaPicker when first opened.
D.FileDialog {
    title: "Add photos, videos or sound"
    fileMode: D.FileDialog.OpenFiles
    nameFilters: ["Photos, videos and sound (*.jpg *.jpeg *.png *.gif *.webp *.heic *.mp4 *.mov *.webm *.m4v *.mp3 *.m4a *.aac *.wav *.ogg *.opus *.flac)",
                  "All files (*)"]
}
