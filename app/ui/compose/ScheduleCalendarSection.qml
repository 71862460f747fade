import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// Calendar mode: the quick picks, a day on the calendar and a time.
Column {
    id: section
    required property ScheduleSheetState st
    /// The time button was pressed: the time picker opens on the time chosen.
    signal timeAsked()
    width: parent.width
    spacing: 14
    visible: !st.eachTargetMode && !st.randomMode

    Grid {
        id: picks
        objectName: "schedule-quick-picks"
        width: parent.width
        columns: st.quickPickColumns(width)
        spacing: 8
        Repeater {
            model: st.quickPicks
            delegate: PmCard {
                required property var model
                readonly property string label: model.label
                readonly property string when: model.when
                objectName: "quick-pick-" + label
                selected: model.selected
                width: (picks.width - (picks.columns - 1) * 8) / picks.columns
                padding: 12
                tappable: true
                showCheck: false
                accessibleName: label + ", " + when
                onTapped: st.choosePick(label)
                Column {
                    width: parent.width
                    spacing: 2
                    PmText { width: parent.width; text: label; textStyle: PmThemeX.text.titleSmall; wrapMode: Text.WordWrap }
                    PmText { width: parent.width; text: when; color: PmColors.inkMuted; textStyle: PmThemeX.text.bodySmall; wrapMode: Text.WordWrap }
                }
            }
        }
        ScheduleRandomCard {
            st: section.st
            width: (picks.width - (picks.columns - 1) * 8) / picks.columns
        }
    }

    ScheduleMonthView {
        objectName: "schedule-calendar"
        width: parent.width
        cal: st.calendar
        onPicked: (year, month, day) => st.chooseDay(year, month, day)
    }

    Item {
        width: parent.width
        height: timeButton.height
        PmText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Time"
            textStyle: PmThemeX.text.titleSmall
        }
        ScheduleTimeButton {
            id: timeButton
            objectName: "schedule-time"
            anchors.right: parent.right
            label: st.timeText
            mono: true
            onTapped: section.timeAsked()
        }
    }

    PmText {
        objectName: "schedule-skipped"
        width: parent.width
        visible: text !== ""
        text: st.skippedWords
        color: PmColors.warning
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }
    PmText {
        objectName: "schedule-zone"
        width: parent.width
        text: st.zoneWords
        color: PmColors.inkMuted
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }
}
