import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Stands in for the connect form: names the network and tier and offers one button that reports an
// account as connected.
Column {
    id: form
    property string platformId
    property string tier
    signal connected(string accountId)

    objectName: "connectForm"
    spacing: 12

    PmText {
        width: parent.width
        text: "Connect " + form.platformId + " (" + form.tier + ")"
        textStyle: PmThemeX.text.titleMedium
    }
    PrimaryAction {
        objectName: "connectForm-connect"
        label: "Connect"
        icon: "link"
        onTapped: form.connected("acct-" + form.platformId + "-" + form.tier)
    }
}
