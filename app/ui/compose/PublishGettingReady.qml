import QtQuick
import QtQuick.Controls as C

// The bar before a run knows how many targets it has.
C.ProgressBar {
    objectName: "post-progress-bar"
    height: 5
    indeterminate: true
    Accessible.name: "Getting your post ready…"
}
