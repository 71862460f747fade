import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// A month between the calendar's bounds; days that cannot be picked (outside them, or past) are shown
// faint and take no taps.
Column {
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
                    id: monthStep
                    required property var modelData
                    readonly property bool able: monthView.cal ? (modelData.back ? monthView.cal.canGoBack : monthView.cal.canGoForward) : false
                    objectName: modelData.back ? "schedule-calendar-back" : "schedule-calendar-forward"
                    function step() { modelData.back ? monthView.cal.goBack() : monthView.cal.goForward() }
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.back ? "Previous month" : "Next month"
                    // The keyboard reaches it with Tab and presses it with Space or Enter.
                    activeFocusOnTab: monthStep.able
                    Keys.onPressed: (event) => {
                        if (!PmKeys.activates(event.key, event.modifiers))
                            return
                        event.accepted = true
                        if (monthStep.able)
                            monthStep.step()
                    }
                    PmFocusRing { shown: monthStep.activeFocus; cornerRadius: monthStep.radius }
                    Accessible.onPressAction: if (able) step()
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
    // The days: one stop for the keyboard, where the arrows move the chosen day, a week, a month.
    Item {
        id: days
        width: parent.width
        height: grid.height
        activeFocusOnTab: true
        Accessible.role: Accessible.Table
        Accessible.name: monthView.cal ? "Calendar, " + monthView.cal.title : "Calendar"
        Keys.onPressed: (event) => {
            if (!monthView.cal || event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                return
            const day = monthView.cal.keyDay(event.key)
            if (day.year === undefined)
                return
            event.accepted = true
            monthView.picked(day.year, day.month, day.day)
        }
        PmFocusRing { shown: days.activeFocus; cornerRadius: PmThemeX.radiusSmall }

        C.MonthGrid {
            id: grid
            focusPolicy: Qt.NoFocus
            activeFocusOnTab: false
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
}
