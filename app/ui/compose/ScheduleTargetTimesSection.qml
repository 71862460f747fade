import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// Per-network mode: each network with its own time.
Column {
    id: section
    required property ScheduleSheetState st
    /// A network's time was pressed: its date picker opens.
    signal timeAsked(string accountId)
    width: parent.width
    spacing: 10
    visible: st.eachTargetMode && !st.randomMode

    ScheduleRandomCard {
        st: section.st
        objectName: "schedule-random-card-wide"
        width: parent.width
    }

    Repeater {
        model: st.rows
        delegate: Item {
            required property string accountId
            required property string platformId
            required property string displayName
            required property string avatarUrl
            required property string label
            required property string handle
            required property string timeLabel
            required property bool inPast
            objectName: "schedule-row-" + accountId
            width: parent.width
            height: Math.max(40, rowTime.height)
            AccountAvatar {
                id: rowAvatar
                anchors.verticalCenter: parent.verticalCenter
                size: 28
                platformId: parent.platformId
                displayName: parent.displayName
                pictureUrl: parent.avatarUrl
            }
            Column {
                anchors.left: rowAvatar.right
                anchors.leftMargin: 12
                anchors.right: rowTime.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                PmText { width: parent.width; text: label; textStyle: PmThemeX.text.titleSmall; maximumLineCount: 1 }
                PmText { width: parent.width; text: handle; color: PmColors.inkMuted; textStyle: PmThemeX.text.bodySmall; maximumLineCount: 1 }
            }
            ScheduleTimeButton {
                id: rowTime
                objectName: "schedule-row-time-" + accountId
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width * 0.6)
                label: timeLabel
                tint: inPast ? PmColors.danger : PmColors.ink
                onTapped: section.timeAsked(accountId)
            }
        }
    }
    PmText {
        objectName: "schedule-each-target-zone"
        width: parent.width
        text: st.eachTargetZoneWords
        color: PmColors.inkMuted
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }
}
