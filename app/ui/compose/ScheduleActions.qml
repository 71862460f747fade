import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The schedule sheet's buttons: the confirm button naming the moment, Cancel and Remove schedule.
Flow {
    id: buttons
    required property ScheduleSheetState st
    /// The confirm button was pressed while it may be.
    signal confirmed()
    signal cancelled()
    signal removeAsked()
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
        // The keyboard reaches it with Tab and presses it with Space or Enter.
        activeFocusOnTab: confirmButton.active
        Keys.onPressed: (event) => {
            if (!PmKeys.activates(event.key, event.modifiers))
                return
            event.accepted = true
            if (confirmButton.active)
                buttons.confirmed()
        }
        PmFocusRing { shown: confirmButton.activeFocus; cornerRadius: confirmButton.radius }
        Accessible.name: st.confirmLabel
        Accessible.onPressAction: if (active) buttons.confirmed()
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
            onClicked: if (confirmButton.active) buttons.confirmed()
        }
    }
    ScheduleTextAction {
        objectName: "scheduleCancel"
        text: "Cancel"
        onTapped: buttons.cancelled()
    }
    ScheduleTextAction {
        objectName: "scheduleRemove"
        visible: st.removeOffered
        text: "Remove schedule"
        tint: PmColors.danger
        onTapped: buttons.removeAsked()
    }
}
