import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The days of a custom random range: a tap on the first day, then one on the last.
SchedulePickerPopup {
    id: rangePicker
    required property ScheduleSheetState st
    objectName: "scheduleRangePicker"
    width: parent ? Math.min(360, parent.width - 32) : 360
    contentItem: Column {
        spacing: 8
        PmText { text: "Select range"; textStyle: PmThemeX.text.titleSmall; color: PmColors.inkMuted }
        PmText {
            objectName: "schedule-range-words"
            width: parent.width
            text: st.rangePickWords
            textStyle: PmThemeX.text.titleMedium
            wrapMode: Text.WordWrap
        }
        ScheduleMonthView {
            objectName: "schedule-range-calendar"
            width: parent.width
            cal: st.rangeCalendar
            spanned: true
            onPicked: (year, month, day) => st.tapRangeDay(year, month, day)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            ScheduleTextAction { objectName: "scheduleRangeCancel"; text: "Cancel"; onTapped: rangePicker.close() }
            ScheduleTextAction {
                objectName: "scheduleRangeOk"
                text: "OK"
                tint: st.rangePickReady ? PmColors.accent : PmColors.inkFaint
                onTapped: if (st.applyCustomRange()) rangePicker.close()
            }
        }
    }
}
