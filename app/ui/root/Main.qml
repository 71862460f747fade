import QtQuick
import QtQuick.Window

// The application's root window.
Window {
    id: root
    title: "PELMORA"
    width: 420
    height: 760
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    color: "#101418"

    Text {
        anchors.centerIn: parent
        text: root.title
        color: "#f2f4f7"
        font.pixelSize: 32
        font.letterSpacing: 6
        font.weight: Font.DemiBold
    }
}
