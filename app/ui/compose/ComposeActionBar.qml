import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The bar below the write side: how ready the post is, why it cannot go out yet, and save, schedule and
// post (or schedule). Its arrangement follows the window and its own width.
Rectangle {
    id: bar
    property var screenState
    readonly property string arrangement: screenState.arrangementFor(width)
    readonly property bool keyboardOpen: screenState.keyboardOpen

    color: PmColors.page
    implicitHeight: content.implicitHeight + 24

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: PmColors.border
    }

    component Dot: Item {
        id: dot
        required property var modelData
        readonly property color tint: modelData.tone === "success" ? PmColors.success
                                    : modelData.tone === "warning" ? PmColors.warning : PmColors.danger
        objectName: "readiness-" + modelData.tone
        implicitWidth: dotRow.implicitWidth
        implicitHeight: dotRow.implicitHeight
        Accessible.role: dot.modelData.tappable ? Accessible.Button : Accessible.StaticText
        Accessible.name: dot.modelData.label
        // The keyboard reaches it with Tab and presses it with Space or Enter.
        activeFocusOnTab: dot.modelData.tappable
        Keys.onPressed: (event) => {
            if (!PmKeys.activates(event.key, event.modifiers))
                return
            event.accepted = true
            if (dot.modelData.tappable)
                bar.screenState.showProblems()
        }
        PmFocusRing { shown: dot.activeFocus; cornerRadius: PmThemeX.radiusSmall }
        Accessible.onPressAction: if (dot.modelData.tappable) bar.screenState.showProblems()
        Row {
            id: dotRow
            spacing: 6
            Rectangle { width: 7; height: 7; radius: 3.5; color: dot.tint; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                text: dot.modelData.label
                textStyle: PmThemeX.text.labelMedium
                color: PmColors.inkMuted
                font.underline: dot.modelData.tappable
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: dot.modelData.tappable
            cursorShape: dot.modelData.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: bar.screenState.showProblems()
        }
    }

    component Summary: Flow {
        spacing: 12
        Repeater {
            model: bar.screenState.dots
            delegate: Dot {}
        }
    }

    // The post button, in its short or long form.
    component PostButton: PrimaryAction {
        property bool shortForm: true
        objectName: "compose-post"
        label: shortForm ? bar.screenState.postLabelShort : bar.screenState.postLabelLong
        icon: bar.screenState.postIcon
        busy: bar.screenState.busy
        compact: bar.screenState.compact
        actionable: bar.screenState.canPost
        onTapped: bar.screenState.publish()
        ToolTipArea { text: bar.screenState.postTooltip }
    }

    // "Schedule", or the chip with the time when one is set.
    component ScheduleControl: Item {
        id: control
        property bool shortForm: true
        implicitWidth: bar.screenState.hasTime ? (chip.item ? chip.item.implicitWidth : 0) : (bar.screenState.compact ? 44 : pill.implicitWidth)
        implicitHeight: 44

        ToolButton {
            visible: !bar.screenState.hasTime && bar.screenState.compact
            objectName: "compose-schedule"
            anchors.centerIn: parent
            icon: "schedule"
            tooltip: "Schedule"
            size: 44
            actionable: !bar.screenState.busy
            onTapped: bar.screenState.schedule()
        }
        PillButton {
            id: pill
            visible: !bar.screenState.hasTime && !bar.screenState.compact
            objectName: "compose-schedule"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, control.width)
            label: "Schedule"
            icon: "schedule"
            enabled: !bar.screenState.busy
            opacity: enabled ? 1 : 0.5
            onPressed: if (enabled) bar.screenState.schedule()
        }
        // The chip exists while a time is set.
        Loader {
            id: chip
            active: bar.screenState.hasTime
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: Component {
                Rectangle {
                    id: chipFace
                    objectName: "compose-schedule-chip"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Change the time: " + (control.shortForm ? bar.screenState.chipTextShort : bar.screenState.chipTextLong)
                    // The keyboard reaches it with Tab and presses it with Space or Enter.
                    activeFocusOnTab: true
                    Keys.onPressed: (event) => {
                        if (!PmKeys.activates(event.key, event.modifiers))
                            return
                        event.accepted = true
                        bar.screenState.schedule()
                    }
                    PmFocusRing { shown: chipFace.activeFocus; cornerRadius: chipFace.radius }
                    Accessible.onPressAction: bar.screenState.schedule()
                    width: Math.min(implicitWidth, control.width)
                    // From the time's natural width, not its shown one: the shown width follows the
                    // chip's, and a chip sized from it shrank until the time read as an ellipsis.
                    implicitWidth: timeText.implicitWidth + 14 + 4 + 26 + 3 * chipRow.spacing + 20
                    height: 36
                    radius: PmThemeX.radius(18)
                    color: PmColors.accentSoft
                    border.width: 1
                    border.color: PmColors.border
                    Row {
                        id: chipRow
                        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                        spacing: 6
                        PmIcon { name: "schedule"; size: 14; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
                        PmText {
                            id: timeText
                            objectName: "compose-schedule-time"
                            width: Math.min(implicitWidth, chipFace.width - 70)
                            text: control.shortForm ? bar.screenState.chipTextShort : bar.screenState.chipTextLong
                            textStyle: PmThemeX.text.labelLarge
                            elide: Text.ElideRight
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Item { width: 4; height: 1 }
                        ToolButton {
                            objectName: "compose-schedule-clear"
                            icon: "close"
                            tooltip: "Remove time"
                            size: 26
                            anchors.verticalCenter: parent.verticalCenter
                            onTapped: bar.screenState.clearSchedule()
                        }
                    }
                    MouseArea {
                        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: parent.right; rightMargin: 34 }
                        cursorShape: Qt.PointingHandCursor
                        onClicked: bar.screenState.schedule()
                    }
                    ToolTipArea { text: bar.screenState.chipTooltip; anchors.rightMargin: 34 }
                }
            }
        }
    }

    // Only the arrangement in use is made: the others' buttons would be objects nobody sees.
    Component {
        id: compactArrangement
        // Compact windows: the summary above one row.
        Column {
            spacing: 8
            Summary {
                width: parent.width
                visible: bar.screenState.total > 0 && !bar.keyboardOpen
            }
            Row {
                id: compactRow
                width: parent.width
                spacing: 4
                ToolButton {
                    visible: bar.keyboardOpen
                    icon: "keyboard_hide"
                    tooltip: "Hide keyboard"
                    onTapped: bar.forceActiveFocus()
                }
                ToolButton {
                    objectName: "compose-save"
                    icon: "save"
                    tooltip: "Save draft"
                    actionable: !bar.screenState.busy
                    onTapped: bar.screenState.saveDraft()
                }
                ScheduleControl {
                    width: Math.min(implicitWidth, compactRow.width * 0.45)
                    height: 44
                }
                Item { width: 8; height: 1 }
                PostButton {
                    width: compactRow.width - x
                    expand: true
                }
            }
        }
    }

    Component {
        id: shortArrangement
        // Narrow bars: one short row aligned to the end.
        Item {
            implicitHeight: shortRow.height
            Row {
                id: shortRow
                anchors.right: parent.right
                spacing: 8
                ToolButton {
                    visible: bar.keyboardOpen
                    icon: "keyboard_hide"
                    tooltip: "Hide keyboard"
                    onTapped: bar.forceActiveFocus()
                }
                ToolButton {
                    objectName: "compose-save"
                    icon: "save"
                    tooltip: "Save draft"
                    actionable: !bar.screenState.busy
                    onTapped: bar.screenState.saveDraft()
                    anchors.verticalCenter: parent.verticalCenter
                }
                ScheduleControl {
                    width: Math.min(implicitWidth, (bar.width - 120) / 2)
                    anchors.verticalCenter: parent.verticalCenter
                }
                PostButton { anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }

    Component {
        id: fullArrangement
        // Wide bars: the full row.
        Item {
            implicitHeight: 50
            Row {
                id: fullStart
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                spacing: 12
                PillButton {
                    objectName: "compose-save"
                    label: "Save draft"
                    icon: "save"
                    enabled: !bar.screenState.busy
                    opacity: enabled ? 1 : 0.5
                    onPressed: if (enabled) bar.screenState.saveDraft()
                }
            }
            Summary {
                anchors { left: fullStart.right; leftMargin: 12; right: fullEnd.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
            }
            Row {
                id: fullEnd
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 8
                ScheduleControl {
                    shortForm: false
                    width: implicitWidth
                    anchors.verticalCenter: parent.verticalCenter
                }
                PostButton {
                    shortForm: false
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Loader {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        sourceComponent: bar.arrangement === "compact" ? compactArrangement
                       : bar.arrangement === "short" ? shortArrangement : fullArrangement
    }
}
