import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Answers a "heldCopies" prompt: networks still hold scheduled copies they would not give back. Its payload
// gives the title ("Still scheduled on …") and the message; "OK" closes it.
ShellDialog {
    id: heldCopies
    property string okName: "heldCopiesOk"
    readonly property var payload: prompt ? prompt.payload : ({})

    Row {
        width: parent.width
        spacing: 10
        PmIcon { name: "cloud_off"; size: 22; color: PmColors.warning; anchors.verticalCenter: parent.verticalCenter }
        PmText {
            width: parent.width - 32
            text: heldCopies.payload.title || ""
            textStyle: PmThemeX.text.titleLarge
            wrapMode: Text.WordWrap
        }
    }
    PmText {
        width: parent.width
        text: heldCopies.payload.message || ""
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    PrimaryAction {
        objectName: heldCopies.okName
        anchors.right: parent.right
        label: "OK"
        compact: true
        onTapped: heldCopies.respond(true)
    }
}
