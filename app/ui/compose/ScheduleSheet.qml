import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// When the post goes out: a quick pick, a day on the calendar and a time, or a time for each network. It
// answers its prompt with the moment (epoch ms), 0 for "Remove schedule", and nothing when dismissed.
ShellDialog {
    id: sheet
    readonly property var payload: prompt ? prompt.payload : ({})

    function confirm() {
        const answer = schedule.confirm()
        if (typeof answer === "number")
            respond(answer)
    }
    function pickTime(account, day, hour, minute) {
        timePicker.account = account
        timePicker.day = day
        timePicker.preset(hour, minute)
        timePicker.open()
    }
    function pickTargetTime(account) {
        const start = schedule.beginTargetPick(account)
        if (start.hour === undefined)
            return
        datePicker.account = account
        datePicker.start = start
        datePicker.open()
    }

    ScheduleSheetState {
        id: schedule
        composer: AppState.composer
        previews: AppState.composerPreviews
        posts: AppState.postStore
        accounts: AppState.accountStore
        settings: AppState.settings
        writing: AppState.postWriting
        compact: sheet.compact
        onScrollToTop: sheet.bodyView.contentY = 0
    }

    objectName: "scheduleSheet"
    contentName: "schedule-content"
    sheetState: schedule
    scrollBar: false
    maximumWidth: 640
    maximumHeight: 820
    compactGap: 0
    padding: compact ? 16 : 24
    pinnedSpacing: 14
    title: schedule.title
    titleItem.objectName: "schedule-title"

    onAboutToShow: schedule.open(payload)
    onClosed: {
        schedule.end()
        rangePicker.close()
        datePicker.close()
        timePicker.close()
    }

    NotificationHintLine { width: parent.width; forSchedule: true }
    ScheduleEachTargetSection { st: schedule }
    ScheduleRandomSection {
        st: schedule
        onCustomRangeAsked: rangePicker.open()
    }
    ScheduleCalendarSection {
        st: schedule
        onTimeAsked: sheet.pickTime("", null, schedule.hour, schedule.minute)
    }
    ScheduleTargetTimesSection {
        st: schedule
        onTimeAsked: (accountId) => sheet.pickTargetTime(accountId)
    }
    PmText {
        objectName: "schedule-too-close"
        width: parent.width
        visible: text !== ""
        text: schedule.tooCloseWords
        color: PmColors.danger
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }
    ScheduleNotes { width: parent.width; notes: schedule.notes }

    pinned: [
        Rectangle { width: parent.width; height: 1; color: PmColors.divider },
        ScheduleActions {
            st: schedule
            onConfirmed: sheet.confirm()
            onCancelled: sheet.close()
            onRemoveAsked: sheet.respond(schedule.remove())
        }
    ]

    ScheduleDatePicker {
        id: datePicker
        st: schedule
        onPicked: (account, day, hour, minute) => sheet.pickTime(account, day, hour, minute)
    }
    ScheduleRangePicker { id: rangePicker; st: schedule }
    ScheduleTimePicker { id: timePicker; st: schedule }
}
