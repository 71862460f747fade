import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State

// "Post to": the connected accounts as chips; a tap adds or removes one.
Column {
    id: choice
    property bool compact: false
    property var screenState: null
    readonly property var selected: AppState.composer ? AppState.composer.selectedIds : []
    spacing: 8

    PmText {
        text: "Post to"
        textStyle: PmThemeX.text.titleSmall
    }
    PmText {
        visible: accounts.count === 0
        width: parent.width
        text: "Connect an account to post to it."
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    Flow {
        width: parent.width
        spacing: 6
        Repeater {
            id: accounts
            model: AppState.accounts
            delegate: Rectangle {
                required property string accountId
                required property string displayName
                required property string platformId
                required property bool enabled
                readonly property string network: choice.screenState ? choice.screenState.networkName(platformId) : ""
                readonly property bool chosen: choice.selected.indexOf(accountId) >= 0
                objectName: "target-" + accountId
                visible: enabled
                height: 34
                width: chipRow.implicitWidth + 20
                radius: PmThemeX.radius(17)
                color: PmThemeX.chipBackground(chosen, false)
                border.width: 1
                border.color: PmThemeX.chipOutline(chosen, false)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    PmIcon { visible: chosen; name: "check"; size: 14; color: PmThemeX.chipLabel(chosen, false); anchors.verticalCenter: parent.verticalCenter }
                    PmText {
                        text: network !== "" ? network + " · " + displayName : displayName
                        textStyle: PmThemeX.text.labelLarge
                        color: PmThemeX.chipLabel(chosen, false)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: AppState.composer.toggleAccount(accountId)
                }
            }
        }
    }
}
