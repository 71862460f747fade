import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// The wheel in a dialog: "Use this colour" answers with the colour picked so far.
T.Dialog {
    id: dialog
    property color pickedColor: "white"
    signal picked(color color)

    function openOn(color) {
        pickedColor = PmColorField.opaque(color)
        wheel.color = pickedColor
        open()
    }

    objectName: "color-wheel-dialog"
    modal: true
    // Takes the keyboard while open: Tab goes round its own controls and Escape reaches it.
    focus: true
    dim: true
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    padding: 24
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    T.Overlay.modal: Rectangle { color: PmColors.scrim }
    background: Rectangle {
        color: PmColors.surfaceRaised
        radius: (PmThemeX.squareCorners ? 0 : 20)
        border.width: 1
        border.color: PmColors.border
    }

    contentItem: Column {
        spacing: 12

        PmText {
            textStyle: PmThemeX.text.titleLarge
            text: dialog.title
        }
        ColorWheel {
            id: wheel
            diameter: 200
            onChanged: color => dialog.pickedColor = color
        }
        Rectangle {
            objectName: "color-wheel-dialog-preview"
            width: wheel.width
            height: 28
            radius: (PmThemeX.squareCorners ? 0 : 10)
            color: dialog.pickedColor
            border.width: 1
            border.color: PmColors.borderStrong
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            PillButton {
                objectName: "color-wheel-dialog-cancel"
                label: "Cancel"
                onPressed: dialog.close()
            }
            PillButton {
                objectName: "color-wheel-dialog-use"
                label: "Use this colour"
                onPressed: {
                    dialog.picked(dialog.pickedColor)
                    dialog.close()
                }
            }
        }
    }
}
