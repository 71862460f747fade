import QtQuick
import Pelmora.State
import Pelmora.Widgets
import Pelmora.Accounts

// Reconnects one account; every button of the account shows the run while it lasts.
PillButton {
    id: button
    property string accountId
    readonly property bool running: AppState.reconnecting.ids.indexOf(accountId) >= 0

    objectName: "reconnect-" + accountId
    icon: "refresh"
    label: running ? "Reconnecting…" : "Reconnect"
    enabled: !running
    opacity: enabled ? 1 : 0.6
    onPressed: Reconnect.account(AppState.accountOperations, AppState.accountStore, AppState.reconnecting, AppState.router,
        button.accountId, button)
}
