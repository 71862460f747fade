import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// The question before PELMORA ends while a post goes out or scheduled posts wait: "Cancel", "Quit anyway"
// and, where the publishing timer can be turned on here, a button that turns it on and quits. Every word
// and choice comes from the guard; closing it any other way answers "Cancel".
T.Dialog {
    id: dialog
    required property var guard
    readonly property string body: guard.questionBody
    // Set once the dialog has answered.
    property bool answered: false

    function answer(quit) {
        if (answered || guard.turningOn)
            return
        answered = true
        guard.answer(quit)
        close()
    }

    objectName: "quitQuestion"
    modal: true
    dim: true
    title: guard.questionTitle
    closePolicy: guard.turningOn ? T.Popup.NoAutoClose : (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside)
    anchors.centerIn: T.Overlay.overlay
    padding: 24
    implicitWidth: Math.min(468, (parent ? parent.width : 468) - 32)
    implicitHeight: column.implicitHeight + 2 * padding
    onClosed: answer(false)
    onOpened: answered = false

    // The guard is done with the question once it quits or the timer's answer came.
    Connections {
        target: dialog.guard
        function onAskingChanged() {
            if (!dialog.guard.asking && dialog.opened) {
                dialog.answered = true
                dialog.close()
            }
        }
    }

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
            objectName: "quitQuestion-body"
            width: Math.min(420, parent.width)
            textStyle: PmThemeX.text.bodyMedium
            color: PmColors.inkMuted
            text: dialog.body
            wrapMode: Text.Wrap
        }
        PmText {
            objectName: "quitQuestion-error"
            visible: text !== ""
            width: Math.min(420, parent.width)
            textStyle: PmThemeX.text.bodyMedium
            color: PmColors.danger
            text: dialog.guard.turnOnError
            wrapMode: Text.Wrap
        }
        // From the right: the offer, then quitting, then staying; a narrow window wraps them.
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8

            QuitQuestionButton {
                objectName: "quitQuestion-turnOn"
                visible: dialog.guard.turnOnLabel !== ""
                label: dialog.guard.turningOn ? "Turning on…" : dialog.guard.turnOnLabel
                fill: PmColors.accentFill
                enabled: !dialog.guard.turningOn
                onPressed: dialog.guard.turnOnTimerAndQuit()
            }
            QuitQuestionButton {
                objectName: "confirm-dialog-confirm"
                label: dialog.guard.quitLabel
                fill: PmColors.danger
                enabled: !dialog.guard.turningOn
                onPressed: dialog.answer(true)
            }
            QuitQuestionButton {
                objectName: "confirm-dialog-cancel"
                label: "Cancel"
                enabled: !dialog.guard.turningOn
                onPressed: dialog.answer(false)
            }
        }
    }
}
