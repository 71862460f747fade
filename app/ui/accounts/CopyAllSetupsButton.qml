import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// "Copy all setups": every account's setup, without keys, on the clipboard.
PillButton {
    id: button
    objectName: "copyAllSetups"
    label: "Copy all setups"
    icon: copier.busy ? "" : "copy"
    enabled: !copier.busy
    opacity: copier.busy ? 0.6 : 1
    onPressed: if (!copier.busy) copier.copy()

    CopyAllSetupsState {
        id: copier
        accounts: AppState.accountStore
        settings: AppState.settings
        operations: AppState.accountOperations
        context: button
    }
    PmSpinner {
        visible: copier.busy
        size: 14
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
    }
}
