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
            ScheduleWheel { id: hourWheel; objectName: "schedule-hour-wheel"; model: st.hourLabels }
            PmText { anchors.verticalCenter: parent.verticalCenter; text: ":"; textStyle: PmThemeX.monoStyle(PmColors.ink, 20, 700) }
            ScheduleWheel { id: minuteWheel; objectName: "schedule-minute-wheel"; model: st.minuteLabels }
            ScheduleWheel { id: periodWheel; objectName: "schedule-period-wheel"; visible: !st.use24Hour; model: st.periodLabels }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            ScheduleTextAction { text: "Cancel"; onTapped: timePicker.close() }
            ScheduleTextAction { objectName: "scheduleTimeOk"; text: "OK"; tint: PmColors.accent; onTapped: timePicker.accept() }
        }
    }
}
