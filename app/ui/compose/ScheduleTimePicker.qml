import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// Hours and minutes in the person's clock.
SchedulePickerPopup {
    id: timePicker
    required property ScheduleSheetState st
    objectName: "scheduleTimePicker"
    property string account
    property var day: null
    function preset(hour, minute) {
        hourWheel.currentIndex = st.hourRow(hour)
        minuteWheel.currentIndex = minute
        periodWheel.currentIndex = st.afternoon(hour) ? 1 : 0
    }
    // The keyboard starts on the hour: arrows turn it, digits type it.
    onOpened: hourWheel.forceActiveFocus(Qt.PopupFocusReason)
    function accept() {
        const hour = st.hourOf(hourWheel.currentIndex, periodWheel.currentIndex === 1)
        const minute = minuteWheel.currentIndex
        close()
        if (account === "")
            st.chooseTime(hour, minute)
        else if (day)
            st.setTargetTime(account, day.year, day.month, day.day, hour, minute)
    }
    contentItem: Column {
        spacing: 8
        PmText { text: "Select time"; textStyle: PmThemeX.text.titleSmall; color: PmColors.inkMuted }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            ScheduleWheel {
                id: hourWheel
                objectName: "schedule-hour-wheel"
                st: timePicker.st
                kind: "hour"
                nextWheel: minuteWheel
                accessibleName: "Hour"
                model: st.hourLabels
                onAccepted: timePicker.accept()
            }
            PmText { anchors.verticalCenter: parent.verticalCenter; text: ":"; textStyle: PmThemeX.monoStyle(PmColors.ink, 20, 700) }
            ScheduleWheel {
                id: minuteWheel
                objectName: "schedule-minute-wheel"
                st: timePicker.st
                kind: "minute"
                nextWheel: periodWheel
                accessibleName: "Minute"
                model: st.minuteLabels
                onAccepted: timePicker.accept()
            }
            ScheduleWheel {
                id: periodWheel
                objectName: "schedule-period-wheel"
                st: timePicker.st
                kind: "period"
                accessibleName: "AM or PM"
                visible: !st.use24Hour
                model: st.periodLabels
                onAccepted: timePicker.accept()
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            ScheduleTextAction { text: "Cancel"; onTapped: timePicker.close() }
            ScheduleTextAction { objectName: "scheduleTimeOk"; text: "OK"; tint: PmColors.accent; onTapped: timePicker.accept() }
        }
    }
}
