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

    // A plain time picker: a date and a clock time in the local zone, "Remove time" when the post has one.
    ShellDialog {
        id: schedule
        objectName: "scheduleDialog"
        router: dialogs.router
        sheet: dialogs.compact
        readonly property var payload: prompt ? prompt.payload : ({})
        readonly property bool hasTime: payload.current !== undefined && payload.current !== null
        readonly property var chosen: ScheduleTimes.parseLocal(dateField.text, timeField.text)

        onOpened: {
            const start = ScheduleTimes.startingMoment(hasTime ? payload.current : -1)
            dateField.text = ScheduleTimes.localDate(start)
            timeField.text = ScheduleTimes.localTime(start)
        }

        PmText {
            width: parent.width
            text: "Schedule"
            textStyle: PmThemeX.text.titleLarge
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
            visible: schedule.chosen < 0
            text: "Write the date as year-month-day and the time as hours:minutes"
            color: PmColors.danger
            textStyle: PmThemeX.text.bodySmall
            wrapMode: Text.WordWrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            TextAction {
                objectName: "scheduleRemove"
                visible: schedule.hasTime
                anchors.verticalCenter: parent.verticalCenter
                text: "Remove time"
                tint: PmColors.danger
                onTapped: schedule.respond(0)
            }
            TextAction {
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                onTapped: schedule.close()
            }
            PrimaryAction {
                objectName: "scheduleSet"
                label: "Set time"
                compact: true
                actionable: schedule.chosen > 0
                onTapped: if (actionable) schedule.respond(schedule.chosen)
            }
        }
    }
}
