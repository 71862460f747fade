import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// When the post goes out: a quick pick, a day on the calendar and a time, or a time for each network. It
// answers its prompt with the moment (epoch ms), 0 for "Remove schedule", and nothing when dismissed.
// A bottom sheet on compact windows, else a dialog.
T.Dialog {
    id: sheet
    objectName: "scheduleSheet"
    property var prompt: null
    property var router: null
    property bool compact: false
    readonly property var payload: prompt ? prompt.payload : ({})
    readonly property alias sheetState: st

    function respond(value) {
        const asked = prompt
        prompt = null
        if (asked)
            asked.respond(value)
        close()
    }
    function confirm() {
        const answer = st.confirm()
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
        const start = st.beginTargetPick(account)
        if (start.hour === undefined)
            return
        datePicker.account = account
        datePicker.start = start
        datePicker.open()
    }

    function chooseRandomPreset(key) {
        if (key === "custom") {
            st.beginCustomRange()
            rangePicker.open()
        } else {
            st.choosePreset(key)
        }
    }

    ScheduleSheetState {
        id: st
        state: AppState
        compact: sheet.compact
        onScrollToTop: flick.contentY = 0
    }

    modal: true
    dim: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (compact ? parent.height - height : Math.round((parent.height - height) / 2)) : 0
    width: parent ? (compact ? parent.width : Math.min(640, parent.width - 32)) : 640
    height: parent ? Math.min(implicitHeight, compact ? parent.height : Math.min(820, parent.height - 48)) : implicitHeight
    padding: compact ? 16 : 24
    implicitHeight: titleText.implicitHeight + body.implicitHeight + 1 + buttons.implicitHeight + 3 * 14 + topPadding + bottomPadding

    onAboutToShow: st.open(payload)
    onOpened: if (router) router.popupOpened(sheet, compact ? "bottomSheet" : "dialog", true)
    onClosed: {
        st.end()
        rangePicker.close()
        datePicker.close()
        timePicker.close()
        if (router)
            router.popupClosed(sheet)
        const asked = prompt
        prompt = null
        if (asked)
            asked.dismiss()
    }

    T.Overlay.modal: Rectangle { color: PmColors.scrim }

    background: Rectangle {
        color: PmColors.surfaceRaised
        radius: PmThemeX.squareCorners ? 0 : 20
        border.width: 1
        border.color: PmColors.border
    }

    component TextAction: PmText {
        id: action
        signal tapped()
        property color tint: PmColors.inkMuted
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: tint
        padding: 8
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    // An outlined button with a clock icon; its words in the tint.
    component TimeButton: Rectangle {
        id: timeButton
        property string label
        property color tint: PmColors.ink
        property bool mono: false
        signal tapped()
        implicitHeight: 36
        implicitWidth: 15 + 8 + timeText.implicitWidth + 24
        radius: PmThemeX.squareCorners ? 0 : height / 2
        color: timeMouse.containsMouse ? PmColors.hover : "transparent"
        border.width: 1
        border.color: PmColors.divider
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: timeButton.tapped()
        Row {
            anchors.centerIn: parent
            spacing: 8
            PmIcon { name: "schedule"; size: 15; color: timeButton.tint; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                id: timeText
                objectName: "time-button-label"
                anchors.verticalCenter: parent.verticalCenter
                // Cut only when the button is given less room than its words need.
                width: Math.min(implicitWidth, Math.max(0, timeButton.width - 24 - 23))
                text: timeButton.label
                color: timeButton.tint
                textStyle: timeButton.mono ? PmThemeX.monoStyle(timeButton.tint, 14, 500) : PmThemeX.text.labelLarge
            }
        }
        MouseArea {
            id: timeMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: timeButton.tapped()
        }
    }

    // A month between the calendar's bounds; days that cannot be picked (outside them, or past) are shown
    // faint and take no taps.
    component MonthCalendar: Column {
        id: monthView
        property var cal: null
        // A range picker: the span's ends show as chosen, the days between tinted.
        property bool spanned: false
        signal picked(int year, int month, int day)
        spacing: 4

        Item {
            width: parent.width
            height: 36
            PmText {
                objectName: "schedule-calendar-title"
                anchors.verticalCenter: parent.verticalCenter
                text: monthView.cal ? monthView.cal.title : ""
                textStyle: PmThemeX.text.titleSmall
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: [{ icon: "arrow_back", back: true }, { icon: "arrow_forward", back: false }]
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool able: monthView.cal ? (modelData.back ? monthView.cal.canGoBack : monthView.cal.canGoForward) : false
                        objectName: modelData.back ? "schedule-calendar-back" : "schedule-calendar-forward"
                        width: 32
                        height: 32
                        radius: PmThemeX.squareCorners ? 0 : 16
                        color: navMouse.containsMouse && able ? PmColors.hover : "transparent"
                        PmIcon {
                            anchors.centerIn: parent
                            name: modelData.icon
                            size: 14
                            color: parent.able ? PmColors.ink : PmColors.inkFaint
                        }
                        MouseArea {
                            id: navMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            enabled: parent.able
                            onClicked: modelData.back ? monthView.cal.goBack() : monthView.cal.goForward()
                        }
                    }
                }
            }
        }
        C.DayOfWeekRow {
            width: parent.width
            locale: grid.locale
            delegate: PmText {
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                color: PmColors.inkMuted
                textStyle: PmThemeX.text.bodySmall
            }
        }
        C.MonthGrid {
            id: grid
            width: parent.width
            height: 6 * 38
            locale: Qt.locale("en_US")
            year: monthView.cal && monthView.cal.year > 0 ? monthView.cal.year : 2000
            month: monthView.cal && monthView.cal.month > 0 ? monthView.cal.month - 1 : 0
            delegate: Item {
                id: cell
                required property var model
                readonly property bool inMonth: model.month === grid.month
                readonly property bool pickable: inMonth && monthView.cal.revision >= 0 && monthView.cal.pickable(model.year, model.month + 1, model.day)
                readonly property bool chosen: inMonth && monthView.cal.revision >= 0 && (monthView.cal.isChosen(model.year, model.month + 1, model.day) && !monthView.spanned
                    || monthView.cal.isSpanEnd(model.year, model.month + 1, model.day))
                readonly property bool inside: inMonth && monthView.spanned && monthView.cal.revision >= 0 && monthView.cal.inSpan(model.year, model.month + 1, model.day)
                objectName: inMonth ? "schedule-day-" + model.year + "-" + (model.month + 1) + "-" + model.day : ""
                implicitHeight: 36
                enabled: pickable
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: 1
                    anchors.bottomMargin: 1
                    visible: cell.inside
                    color: PmColors.accentSoft
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    radius: PmThemeX.squareCorners ? 0 : 17
                    visible: cell.inMonth && (cell.chosen || cell.model.today || dayMouse.containsMouse && cell.pickable)
                    color: cell.chosen ? PmColors.selectedFill : dayMouse.containsMouse ? PmColors.hover : "transparent"
                    border.width: cell.model.today && !cell.chosen ? 1 : 0
                    border.color: PmColors.borderStrong
                }
                PmText {
                    objectName: "schedule-day-number"
                    anchors.centerIn: parent
                    visible: cell.inMonth
                    text: cell.model.day
                    tabular: true
                    weight: cell.chosen ? 700 : 400
                    color: cell.chosen ? "white" : cell.pickable ? PmColors.ink : PmColors.inkFaint
                }
                MouseArea {
                    id: dayMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: cell.pickable ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: if (cell.pickable) monthView.picked(cell.model.year, cell.model.month + 1, cell.model.day)
                }
            }
        }
    }

    // The way into random mode.
    component RandomCard: PmCard {
        objectName: "schedule-random-card"
        padding: 12
        tappable: true
        showCheck: false
        onTapped: st.enterRandomMode()
        Column {
            width: parent.width
            spacing: 2
            PmText { width: parent.width; text: st.randomCardTitle; textStyle: PmThemeX.text.titleSmall; wrapMode: Text.WordWrap }
            PmText { width: parent.width; text: st.randomCardSubtitle; color: PmColors.inkMuted; textStyle: PmThemeX.text.bodySmall; wrapMode: Text.WordWrap }
        }
    }

    component PresetChip: Rectangle {
        id: chip
        property string label
        property bool chosen: false
        signal tapped()
        implicitHeight: 32
        implicitWidth: chipRow.implicitWidth + 24
        radius: PmThemeX.squareCorners ? 0 : 8
        color: chosen ? PmColors.accentSoft : chipMouse.containsMouse ? PmColors.hover : "transparent"
        border.width: 1
        border.color: chosen ? PmColors.accent : PmColors.divider
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.checked: chosen
        Accessible.onPressAction: chip.tapped()
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            PmIcon { visible: chip.chosen; name: "check"; size: 12; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                textStyle: PmThemeX.text.labelLarge
                color: chip.chosen ? PmColors.accent : PmColors.ink
            }
        }
        MouseArea {
            id: chipMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: chip.tapped()
        }
    }

    component Wheel: C.Tumbler {
        id: wheel
        width: 64
        height: 180
        visibleItemCount: 5
        delegate: PmText {
            required property var modelData
            required property int index
            text: modelData
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textStyle: PmThemeX.monoStyle(PmColors.ink, 20, index === wheel.currentIndex ? 700 : 400)
            opacity: 1.0 - Math.min(1, Math.abs(C.Tumbler.displacement) / (wheel.visibleItemCount / 2)) * 0.8
        }
    }

    contentItem: Column {
        objectName: "schedule-content"
        // The sheet is a popup: its state is reached through its content.
        readonly property alias sheetState: st
        width: sheet.availableWidth
        spacing: 14

        PmText {
            id: titleText
            objectName: "schedule-title"
            width: parent.width
            text: st.title
            textStyle: PmThemeX.text.titleLarge
        }

        Flickable {
            id: flick
            width: parent.width
            height: Math.max(0, sheet.availableHeight - titleText.height - 1 - buttons.height - 3 * 14)
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: body
                width: flick.width
                spacing: 14

                Column {
                    width: parent.width
                    spacing: 6
                    visible: st.eachTargetOffered
                    PmSwitchField {
                        objectName: "schedule-each-target"
                        width: parent.width
                        label: st.eachTargetLabel
                        value: st.eachTargetOn
                        onChanged: (value) => st.setEachTarget(value)
                    }
                    PmText {
                        objectName: "schedule-each-target-subtitle"
                        width: parent.width - 16
                        x: 16
                        text: st.eachTargetSubtitle
                        color: PmColors.inkMuted
                        textStyle: PmThemeX.text.bodySmall
                        wrapMode: Text.WordWrap
                    }
                }

                // Random mode.
                Column {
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
                        TextAction {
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
                            delegate: PresetChip {
                                required property var model
                                objectName: "random-preset-" + model.key
                                label: model.label
                                chosen: model.selected
                                onTapped: sheet.chooseRandomPreset(model.key)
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

                // Calendar mode.
                Column {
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
                                onTapped: st.choosePick(label)
                                Column {
                                    width: parent.width
                                    spacing: 2
                                    PmText { width: parent.width; text: label; textStyle: PmThemeX.text.titleSmall; wrapMode: Text.WordWrap }
                                    PmText { width: parent.width; text: when; color: PmColors.inkMuted; textStyle: PmThemeX.text.bodySmall; wrapMode: Text.WordWrap }
                                }
                            }
                        }
                        RandomCard {
                            width: (picks.width - (picks.columns - 1) * 8) / picks.columns
                        }
                    }

                    MonthCalendar {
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
                        TimeButton {
                            id: timeButton
                            objectName: "schedule-time"
                            anchors.right: parent.right
                            label: st.timeText
                            mono: true
                            onTapped: sheet.pickTime("", null, st.hour, st.minute)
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

                // Per-network mode.
                Column {
                    width: parent.width
                    spacing: 10
                    visible: st.eachTargetMode && !st.randomMode

                    RandomCard {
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
                            TimeButton {
                                id: rowTime
                                objectName: "schedule-row-time-" + accountId
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, parent.width * 0.6)
                                label: timeLabel
                                tint: inPast ? PmColors.danger : PmColors.ink
                                onTapped: sheet.pickTargetTime(accountId)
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

                PmText {
                    objectName: "schedule-too-close"
                    width: parent.width
                    visible: text !== ""
                    text: st.tooCloseWords
                    color: PmColors.danger
                    textStyle: PmThemeX.text.bodySmall
                    wrapMode: Text.WordWrap
                }

                ScheduleNotes { width: parent.width; notes: st.notes }
            }
        }

        Rectangle { width: parent.width; height: 1; color: PmColors.divider }

        Flow {
            id: buttons
            width: parent.width
            spacing: 8
            layoutDirection: Qt.RightToLeft

            // The confirm button; its label is cut when it does not fit.
            Rectangle {
                id: confirmButton
                objectName: "scheduleSet"
                readonly property bool active: st.confirmEnabled
                height: 40
                width: Math.min(confirmLabel.implicitWidth + 32, buttons.width)
                radius: PmThemeX.squareCorners ? 0 : height / 2.6
                color: active ? PmColors.selectedFill : PmColors.well
                border.width: active ? 0 : 1
                border.color: PmColors.divider
                Accessible.role: Accessible.Button
                Accessible.name: st.confirmLabel
                Accessible.onPressAction: if (active) sheet.confirm()
                PmText {
                    id: confirmLabel
                    objectName: "scheduleSetLabel"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 32)
                    text: st.confirmLabel
                    textStyle: PmThemeX.text.labelLarge
                    weight: 700
                    maximumLineCount: 1
                    color: confirmButton.active ? "white" : PmColors.inkFaint
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: confirmButton.active ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: if (confirmButton.active) sheet.confirm()
                }
            }
            TextAction {
                objectName: "scheduleCancel"
                text: "Cancel"
                onTapped: sheet.close()
            }
            TextAction {
                objectName: "scheduleRemove"
                visible: st.removeOffered
                text: "Remove schedule"
                tint: PmColors.danger
                onTapped: sheet.respond(st.remove())
            }
        }
    }

    // The date picker of one network's time; the time picker follows it.
    T.Popup {
        id: datePicker
        objectName: "scheduleDatePicker"
        property string account
        property var start: ({})
        parent: T.Overlay.overlay
        modal: true
        dim: true
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        width: parent ? Math.min(360, parent.width - 32) : 360
        padding: 16
        // The templates give a popup no size of its own: it takes its content's.
        implicitWidth: contentWidth + leftPadding + rightPadding
        implicitHeight: contentHeight + topPadding + bottomPadding
        T.Overlay.modal: Rectangle { color: PmColors.scrim }
        background: Rectangle {
            color: PmColors.surfaceRaised
            radius: PmThemeX.squareCorners ? 0 : 16
            border.width: 1
            border.color: PmColors.border
        }
        contentItem: Column {
            spacing: 8
            PmText { text: "Select date"; textStyle: PmThemeX.text.titleSmall; color: PmColors.inkMuted }
            MonthCalendar {
                objectName: "schedule-target-calendar"
                width: parent.width
                cal: st.targetCalendar
                onPicked: (year, month, day) => {
                    const account = datePicker.account
                    const start = datePicker.start
                    datePicker.close()
                    sheet.pickTime(account, { year: year, month: month, day: day }, start.hour, start.minute)
                }
            }
            TextAction {
                anchors.right: parent.right
                text: "Cancel"
                onTapped: datePicker.close()
            }
        }
    }

    // The days of a custom random range: a tap on the first day, then one on the last.
    T.Popup {
        id: rangePicker
        objectName: "scheduleRangePicker"
        parent: T.Overlay.overlay
        modal: true
        dim: true
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        width: parent ? Math.min(360, parent.width - 32) : 360
        padding: 16
        // The templates give a popup no size of its own: it takes its content's.
        implicitWidth: contentWidth + leftPadding + rightPadding
        implicitHeight: contentHeight + topPadding + bottomPadding
        T.Overlay.modal: Rectangle { color: PmColors.scrim }
        background: Rectangle {
            color: PmColors.surfaceRaised
            radius: PmThemeX.squareCorners ? 0 : 16
            border.width: 1
            border.color: PmColors.border
        }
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
            MonthCalendar {
                objectName: "schedule-range-calendar"
                width: parent.width
                cal: st.rangeCalendar
                spanned: true
                onPicked: (year, month, day) => st.tapRangeDay(year, month, day)
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                TextAction { objectName: "scheduleRangeCancel"; text: "Cancel"; onTapped: rangePicker.close() }
                TextAction {
                    objectName: "scheduleRangeOk"
                    text: "OK"
                    tint: st.rangePickReady ? PmColors.accent : PmColors.inkFaint
                    onTapped: if (st.applyCustomRange()) rangePicker.close()
                }
            }
        }
    }

    // Hours and minutes in the person's clock.
    T.Popup {
        id: timePicker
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
        parent: T.Overlay.overlay
        modal: true
        dim: true
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        padding: 16
        // The templates give a popup no size of its own: it takes its content's.
        implicitWidth: contentWidth + leftPadding + rightPadding
        implicitHeight: contentHeight + topPadding + bottomPadding
        T.Overlay.modal: Rectangle { color: PmColors.scrim }
        background: Rectangle {
            color: PmColors.surfaceRaised
            radius: PmThemeX.squareCorners ? 0 : 16
            border.width: 1
            border.color: PmColors.border
        }
        contentItem: Column {
            spacing: 8
            PmText { text: "Select time"; textStyle: PmThemeX.text.titleSmall; color: PmColors.inkMuted }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Wheel { id: hourWheel; objectName: "schedule-hour-wheel"; model: st.hourLabels }
                PmText { anchors.verticalCenter: parent.verticalCenter; text: ":"; textStyle: PmThemeX.monoStyle(PmColors.ink, 20, 700) }
                Wheel { id: minuteWheel; objectName: "schedule-minute-wheel"; model: st.minuteLabels }
                Wheel { id: periodWheel; objectName: "schedule-period-wheel"; visible: !st.use24Hour; model: st.periodLabels }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                TextAction { text: "Cancel"; onTapped: timePicker.close() }
                TextAction { objectName: "scheduleTimeOk"; text: "OK"; tint: PmColors.accent; onTapped: timePicker.accept() }
            }
        }
    }
}
