import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// Asks to confirm: "Cancel" and the confirm button; any other way of closing it answers no.
T.Dialog {
    id: dialog
    property string confirmLabel: "OK"
    property string body
    property bool destructive: false
    // Set once the dialog has answered.
    property bool answered: false
    signal finished(bool confirmed)

    function answer(confirmed) {
        if (answered)
            return
        answered = true
        finished(confirmed)
        close()
    }

    objectName: "confirm-dialog"
    modal: true
    // Takes the keyboard while open: Tab goes round its own controls and Escape reaches it.
    focus: true
    dim: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    padding: 24
    implicitWidth: Math.min(468, (parent ? parent.width : 468) - 32)
    implicitHeight: column.implicitHeight + 2 * padding
    onClosed: answer(false)
    onOpened: answered = false

    T.Overlay.modal: Rectangle { color: PmColors.scrim }

    background: Rectangle {
        color: PmColors.surfaceRaised
        radius: (PmThemeX.squareCorners ? 0 : 20)
        border.width: 1
        border.color: PmColors.border
    }

    contentItem: Column {
        id: column
        spacing: 16

        PmText {
            width: parent.width
            textStyle: PmThemeX.text.titleLarge
            text: dialog.title
            wrapMode: Text.Wrap
        }
        PmText {
            width: Math.min(420, parent.width)
            textStyle: PmThemeX.text.bodyMedium
            color: PmColors.inkMuted
            text: dialog.body
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8

            Rectangle {
                objectName: "confirm-dialog-cancel"
                width: cancelText.implicitWidth + 24
                height: 40
                radius: (PmThemeX.squareCorners ? 0 : 20)
                color: cancelMouse.containsMouse ? PmColors.hover : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: cancelText.text
                Accessible.onPressAction: dialog.answer(false)
                PmText {
                    id: cancelText
                    anchors.centerIn: parent
                    textStyle: PmThemeX.text.labelLarge
                    text: "Cancel"
                    color: PmColors.inkMuted
                }
                MouseArea {
                    id: cancelMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.answer(false)
                }
            }
            Rectangle {
                objectName: "confirm-dialog-confirm"
                width: confirmText.implicitWidth + 32
                height: 40
                radius: (PmThemeX.squareCorners ? 0 : 20)
                color: dialog.destructive ? PmColors.danger : PmColors.accentFill
                Accessible.role: Accessible.Button
                Accessible.name: confirmText.text
                Accessible.onPressAction: dialog.answer(true)
                PmText {
                    id: confirmText
                    anchors.centerIn: parent
                    textStyle: PmThemeX.text.labelLarge
                    text: dialog.confirmLabel
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.answer(true)
                }
            }
        }
    }
}
