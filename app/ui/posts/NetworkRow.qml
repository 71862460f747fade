import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts

// One network of the post detail: the account, the target's status and time, what happened, and the
// actions that fit; the technical details of an error fold out under it.
Column {
    id: row
    // A `NetworkRowView`.
    property var view
    property var screen
    property bool detailsOpen: false

    objectName: "network-row-" + (view ? view.accountId : "")
    spacing: 8
    topPadding: 14
    bottomPadding: 14

    Row {
        width: parent.width
        spacing: 12
        Item {
            width: 38
            height: 38
            AccountAvatar {
                visible: row.view && row.view.known
                size: 38
                platformId: row.view ? row.view.platformId : ""
                displayName: row.view ? row.view.displayName : ""
                pictureUrl: row.view ? row.view.pictureUrl : ""
            }
            PmIcon {
                visible: row.view && !row.view.known
                anchors.centerIn: parent
                name: "person_off"
                size: 22
                color: PmColors.inkMuted
            }
        }
        Column {
            id: texts
            width: parent.width - 50 - (spinner.visible ? 30 : 0)
            spacing: 3
            Row {
                spacing: 8
                PmText {
                    objectName: "network-row-name"
                    text: row.view ? row.view.networkName : ""
                    textStyle: PmThemeX.text.titleSmall
                    anchors.verticalCenter: parent.verticalCenter
                }
                StatusPill {
                    objectName: "network-row-status"
                    small: true
                    label: row.view ? row.view.status.label : ""
                    tone: row.view ? row.view.status.tone : "neutral"
                    icon: row.view ? row.view.status.icon : ""
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            PmText {
                visible: text !== ""
                width: parent.width
                text: row.view ? row.view.secondary : ""
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
            }
            PmText {
                objectName: "network-row-time"
                visible: text !== ""
                width: parent.width
                text: row.view ? row.view.timeLine : ""
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
            }
            TargetProgressLine {
                visible: row.view ? row.view.live : false
                width: parent.width
                accountId: row.view ? row.view.accountId : ""
                networkName: row.view ? row.view.networkName : ""
                sentence: row.view ? row.view.liveText : ""
                percentText: row.view ? row.view.livePercent : ""
                fraction: row.view ? row.view.liveFraction : -1
                busy: row.view ? row.view.liveIndeterminate : false
            }
            PmText {
                visible: text !== ""
                width: parent.width
                text: row.view ? row.view.handoffNote : ""
                color: PmColors.warning
                wrapMode: Text.WordWrap
            }
            PmText {
                visible: text !== ""
                width: parent.width
                text: row.view ? row.view.notice : ""
                color: PmColors.warning
                wrapMode: Text.WordWrap
            }
            PmText {
                objectName: "network-row-outcome"
                visible: text !== ""
                width: parent.width
                text: row.view ? row.view.outcome : ""
                textStyle: PmThemeX.text.bodySmall
                wrapMode: Text.WordWrap
            }
            PmText {
                objectName: "network-row-error"
                visible: text !== ""
                width: parent.width
                text: row.view ? row.view.errorMessage : ""
                color: PmColors.danger
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
            PmText {
                visible: text !== ""
                width: parent.width
                text: row.view ? row.view.liveAdvice : ""
                textStyle: PmThemeX.text.bodySmall
                wrapMode: Text.WordWrap
            }
            PmText {
                visible: text !== ""
                text: row.view ? row.view.attempts : ""
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
            }
        }
        PmSpinner {
            id: spinner
            visible: row.view ? row.view.busy : false
            size: 18
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Flow {
        x: 50
        width: parent.width - 50
        spacing: 8
        readonly property bool busy: row.view ? row.view.busy : false
        TextButton {
            objectName: "network-row-open"
            visible: row.view ? row.view.openShown : false
            label: "Open"
            icon: "open_in_new"
            onTapped: row.screen.openTarget(row.view.accountId)
        }
        PrimaryAction {
            objectName: "network-row-handoff"
            visible: row.view ? row.view.handoffShown : false
            actionable: !parent.busy
            compact: true
            icon: "share"
            label: "Hand off now"
            onTapped: row.screen.handOff(row.view.accountId)
        }
        TextButton {
            objectName: "network-row-mark-posted"
            visible: row.view ? row.view.markPostedShown : false
            enabled: !parent.busy
            label: "Mark as posted"
            onTapped: row.screen.markPosted(row.view.accountId, true)
        }
        TextButton {
            objectName: "network-row-mark-not-posted"
            visible: row.view ? row.view.markNotPostedShown : false
            enabled: !parent.busy
            label: "Mark as not posted"
            onTapped: row.screen.markPosted(row.view.accountId, false)
        }
        TextButton {
            objectName: "network-row-its-there"
            visible: row.view ? row.view.itsThereShown : false
            enabled: !parent.busy
            label: "It's there"
            icon: "check_circle"
            onTapped: row.screen.confirmPosted(row.view.accountId)
        }
        PillButton {
            objectName: "network-row-retry"
            visible: row.view ? row.view.retryShown : false
            enabled: !parent.busy
            opacity: enabled ? 1 : 0.5
            icon: "refresh"
            label: "Retry"
            onPressed: if (enabled) row.screen.retryTarget(row.view.accountId)
        }
        TextButton {
            objectName: "network-row-details"
            visible: row.view ? row.view.hasError : false
            label: "Technical details"
            icon: row.detailsOpen ? "expand_less" : "expand_more"
            color: PmColors.inkMuted
            onTapped: row.detailsOpen = !row.detailsOpen
        }
    }

    Item {
        x: 50
        width: parent.width - 50
        height: row.detailsOpen && row.view && row.view.hasError ? well.height : 0
        clip: true
        visible: height > 0
        Behavior on height { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }
        PmWell {
            id: well
            width: parent.width
            padding: 10
            Item {
                width: parent.width
                height: Math.max(details.implicitHeight, copy.height)
                TextEdit {
                    id: details
                    width: parent.width - copy.width - 8
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: PmThemeX.mono.family
                    font.pixelSize: 11.5 * PmThemeX.textFactor
                    color: PmColors.ink
                    text: row.view ? row.view.details : ""
                }
                ToolButton {
                    id: copy
                    anchors.right: parent.right
                    icon: "copy"
                    tooltip: "Copy"
                    onTapped: row.screen.copyDetails(row.view.accountId)
                }
            }
        }
    }
}
