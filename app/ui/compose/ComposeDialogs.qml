import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// The compose screen's questions: the confirmation before posting, the held-copies notice and the time
// picker the schedule button opens.
Item {
    id: dialogs
    property var router: null
    property bool compact: false

    function show(prompt) {
        const dialog = prompt.kind === "confirm" ? confirm
                     : prompt.kind === "heldCopies" ? heldCopies
                     : prompt.kind === "schedule" ? schedule : null
        if (!dialog) {
            prompt.dismiss()
            return
        }
        dialog.prompt = prompt
        dialog.open()
    }

    component TextAction: PmText {
        id: action
        signal tapped()
        property bool enabledAction: true
        property color tint: PmColors.inkMuted
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: enabledAction ? tint : PmColors.inkFaint
        padding: 8
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            enabled: action.enabledAction
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    ShellDialog {
        id: confirm
        objectName: "composeConfirmDialog"
        router: dialogs.router
        sheet: dialogs.compact
        readonly property var payload: prompt ? prompt.payload : ({})

        PmText {
            width: parent.width
            text: confirm.payload.title || ""
            textStyle: PmThemeX.text.titleLarge
            wrapMode: Text.WordWrap
        }
        PmText {
            width: parent.width
            text: confirm.payload.message || ""
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            TextAction {
                objectName: "composeConfirmCancel"
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                onTapped: confirm.close()
            }
            PrimaryAction {
                objectName: "composeConfirmOk"
                label: confirm.payload.confirmLabel || "OK"
                compact: true
                onTapped: confirm.respond(true)
            }
        }
    }

    ShellDialog {
        id: heldCopies
        objectName: "heldCopiesDialog"
        router: dialogs.router
        readonly property var payload: prompt ? prompt.payload : ({})

        Row {
            width: parent.width
            spacing: 10
            PmIcon { name: "cloud_off"; size: 22; color: PmColors.warning; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                width: parent.width - 32
                text: heldCopies.payload.title || ""
                textStyle: PmThemeX.text.titleLarge
                wrapMode: Text.WordWrap
            }
        }
        PmText {
            width: parent.width
            text: heldCopies.payload.message || ""
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        PrimaryAction {
            objectName: "heldCopiesOk"
            anchors.right: parent.right
            label: "OK"
            compact: true
            onTapped: heldCopies.respond(true)
        }
    }

    // When the post goes out: a quick pick, or a date and a clock time in the local zone; "Remove schedule"
    // when the post has a time.
    ShellDialog {
        id: schedule
        objectName: "scheduleDialog"
        router: dialogs.router
        sheet: dialogs.compact
        maximumWidth: 640
        readonly property var payload: prompt ? prompt.payload : ({})
        readonly property bool hasTime: payload.current !== undefined && payload.current !== null
        readonly property var chosen: ScheduleTimes.parseLocal(dateField.text, timeField.text)
        property var picks: []
        property var judged: ({ label: "Schedule", accepted: false, zoneWords: "" })

        function rejudge() { judged = ScheduleTimes.judge(chosen, dialogs.compact) }
        function choose(ms) {
            dateField.text = ScheduleTimes.localDate(ms)
            timeField.text = ScheduleTimes.localTime(ms)
        }

        onOpened: {
            picks = ScheduleTimes.quickPicks()
            choose(ScheduleTimes.startingMoment(hasTime ? payload.current : -1))
            rejudge()
        }
        onChosenChanged: rejudge()

        PmText {
            width: parent.width
            text: "Schedule post"
            textStyle: PmThemeX.text.titleLarge
        }
        Grid {
            width: parent.width
            columns: ScheduleTimes.quickPickColumns(width)
            spacing: 8
            Repeater {
                model: schedule.picks
                delegate: PmCard {
                    required property var modelData
                    objectName: "quick-pick-" + modelData.label
                    width: (parent.width - (parent.columns - 1) * 8) / parent.columns
                    padding: 12
                    tappable: true
                    selected: schedule.chosen === modelData.ms
                    showCheck: false
                    onTapped: schedule.choose(modelData.ms)
                    Column {
                        width: parent.width
                        spacing: 2
                        PmText { width: parent.width; text: modelData.label; textStyle: PmThemeX.text.titleSmall; elide: Text.ElideRight }
                        PmText { width: parent.width; text: modelData.when; color: PmColors.inkMuted; textStyle: PmThemeX.text.bodySmall; elide: Text.ElideRight }
                    }
                }
            }
        }
        Row {
            width: parent.width
            spacing: 12
            C.TextField {
                id: dateField
                objectName: "scheduleDate"
                width: (parent.width - 12) * 0.6
                placeholderText: "2026-12-31"
                inputMethodHints: Qt.ImhDate
            }
            C.TextField {
                id: timeField
                objectName: "scheduleTime"
                width: (parent.width - 12) * 0.4
                placeholderText: "09:30"
                inputMethodHints: Qt.ImhTime
            }
        }
        PmText {
            width: parent.width
            text: schedule.chosen < 0 ? "Write the date as year-month-day and the time as hours:minutes" : schedule.judged.zoneWords
            color: schedule.chosen < 0 ? PmColors.danger : PmColors.inkMuted
            textStyle: PmThemeX.text.bodySmall
            wrapMode: Text.WordWrap
        }
        Rectangle { width: parent.width; height: 1; color: PmColors.divider }
        Flow {
            width: parent.width
            spacing: 8
            layoutDirection: Qt.RightToLeft
            PrimaryAction {
                objectName: "scheduleSet"
                label: schedule.chosen > 0 ? schedule.judged.label : "Pick a future time"
                compact: true
                actionable: schedule.chosen > 0 && schedule.judged.accepted
                onTapped: if (actionable) schedule.respond(schedule.chosen)
            }
            TextAction {
                text: "Cancel"
                onTapped: schedule.close()
            }
            TextAction {
                objectName: "scheduleRemove"
                visible: schedule.hasTime
                text: "Remove schedule"
                tint: PmColors.danger
                onTapped: schedule.respond(0)
            }
        }
    }
}
