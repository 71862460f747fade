import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// Random mode: a range to draw from, the minute drawn and, per network, a draw of its own.
Column {
    id: section
    required property ScheduleSheetState st
    /// The "Custom" range was asked for: its picker opens.
    signal customRangeAsked()
    objectName: "schedule-random-panel"
    width: parent.width
    spacing: 12
    visible: st.randomMode

    Item {
        width: parent.width
        height: Math.max(chooseDate.implicitHeight, randomTitle.implicitHeight)
        Row {
            anchors.left: parent.left
            anchors.right: chooseDate.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            PmIcon { name: "dice"; size: 18; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                id: randomTitle
                anchors.verticalCenter: parent.verticalCenter
                text: st.randomCardTitle
                textStyle: PmThemeX.text.titleMedium
            }
        }
        ScheduleTextAction {
            id: chooseDate
            objectName: "schedule-choose-date"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Choose a date"
            tint: PmColors.accent
            onTapped: st.leaveRandomMode()
        }
    }

    Flow {
        objectName: "schedule-random-presets"
        width: parent.width
        spacing: 8
        Repeater {
            model: st.randomPresets
            delegate: SchedulePresetChip {
                required property var model
                objectName: "random-preset-" + model.key
                label: model.label
                chosen: model.selected
                onTapped: {
                    if (model.key === "custom") {
                        section.st.beginCustomRange()
                        section.customRangeAsked()
                    } else {
                        section.st.choosePreset(model.key)
                    }
                }
            }
        }
    }

    PmText {
        objectName: "schedule-random-range"
        width: parent.width
        text: st.randomRangeWords
        color: st.randomRangeFits ? PmColors.inkMuted : PmColors.danger
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }

    PmWell {
        width: parent.width
        visible: st.randomMomentShown
        padding: 16
        Column {
            width: parent.width
            spacing: 4
            PmText {
                objectName: "random-time"
                width: parent.width
                text: st.randomMomentText
                textStyle: PmThemeX.text.titleLarge
                wrapMode: Text.WordWrap
            }
            PmText {
                objectName: "random-time-zone"
                width: parent.width
                text: st.randomZoneWords
                color: PmColors.inkFaint
                textStyle: PmThemeX.text.bodySmall
                wrapMode: Text.WordWrap
            }
        }
    }

    Repeater {
        model: st.eachTargetMode ? st.rows : null
        delegate: Item {
            id: randomLine
            required property string accountId
            required property string platformId
            required property string displayName
            required property string avatarUrl
            required property string label
            required property bool finished
            required property string randomTimeLabel
            required property string anotherTimeTip
            objectName: "random-row-" + accountId
            visible: !finished
            width: parent ? parent.width : 0
            height: finished ? 0 : Math.max(40, lineWords.implicitHeight)
            AccountAvatar {
                id: lineAvatar
                anchors.verticalCenter: parent.verticalCenter
                size: 28
                platformId: randomLine.platformId
                displayName: randomLine.displayName
                pictureUrl: randomLine.avatarUrl
            }
            Column {
                id: lineWords
                anchors.left: lineAvatar.right
                anchors.leftMargin: 12
                anchors.right: lineDice.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                PmText { width: parent.width; text: randomLine.label; textStyle: PmThemeX.text.titleSmall; maximumLineCount: 1 }
                PmText {
                    objectName: "random-time-" + randomLine.accountId
                    width: parent.width
                    visible: text !== ""
                    text: randomLine.randomTimeLabel
                    color: PmColors.inkMuted
                    textStyle: PmThemeX.text.bodySmall
                    wrapMode: Text.WordWrap
                }
            }
            ToolButton {
                id: lineDice
                objectName: "random-again-" + randomLine.accountId
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon: "dice"
                tooltip: randomLine.anotherTimeTip
                actionable: st.randomRangeFits
                enabled: st.randomRangeFits
                opacity: enabled ? 1 : 0.4
                onTapped: st.drawAgainFor(randomLine.accountId)
            }
        }
    }

    PillButton {
        objectName: "schedule-try-another"
        label: "Try another"
        icon: "refresh"
        onPressed: st.drawAgain()
    }
}
