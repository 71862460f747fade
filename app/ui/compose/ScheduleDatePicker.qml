import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The date picker of one network's time; the time picker follows it.
SchedulePickerPopup {
    id: datePicker
    required property ScheduleSheetState st
    /// A day was picked: the time picker opens on it, at the time the picker started from.
    signal picked(string account, var day, int hour, int minute)
    objectName: "scheduleDatePicker"
    property string account
    property var start: ({})
    width: parent ? Math.min(360, parent.width - 32) : 360
    contentItem: Column {
        spacing: 8
        PmText { text: "Select date"; textStyle: PmThemeX.text.titleSmall; color: PmColors.inkMuted }
        ScheduleMonthView {
            objectName: "schedule-target-calendar"
            width: parent.width
            cal: st.targetCalendar
            onPicked: (year, month, day) => {
                const account = datePicker.account
                const start = datePicker.start
                datePicker.close()
                datePicker.picked(account, { year: year, month: month, day: day }, start.hour, start.minute)
            }
        }
        ScheduleTextAction {
            anchors.right: parent.right
            text: "Cancel"
            onTapped: datePicker.close()
        }
    }
}
