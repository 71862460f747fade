import QtQuick
import QtTest
import Pelmora.Theme
import Pelmora.Widgets

TestCase {
    id: testCase
    name: "DialogsAndSwitches"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: confirmComponent
        PmConfirmDialog {
            title: "Delete the post?"
            body: "It goes from every list."
            confirmLabel: "Delete"
            destructive: true
            property var answers: []
            onFinished: confirmed => answers.push(confirmed)
        }
    }
    Component {
        id: switchComponent
        PmSwitchField {
            width: 300
            label: "Post as a thread"
            property int changes: 0
            onChanged: next => { ++changes; value = next }
        }
    }

    function test_confirmAnswersOnceEachWay() {
        const dialog = createTemporaryObject(confirmComponent, testCase)
        dialog.open()
        tryVerify(() => dialog.opened)
        compare(findChild(dialog.contentItem, "confirm-dialog-confirm").color, PmColors.danger)
        mouseClick(findChild(dialog.contentItem, "confirm-dialog-confirm"))
        tryVerify(() => !dialog.visible)
        compare(dialog.answers, [true])

        dialog.open()
        tryVerify(() => dialog.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
        compare(dialog.answers, [true, false], "closing it any other way answers no")

        dialog.open()
        tryVerify(() => dialog.opened)
        mouseClick(findChild(dialog.contentItem, "confirm-dialog-cancel"))
        tryVerify(() => !dialog.visible)
        compare(dialog.answers, [true, false, false])
    }

    function test_tappingTheLabelTogglesOnce() {
        const field = createTemporaryObject(switchComponent, testCase)
        mouseClick(field, 20, 10)
        compare(field.changes, 1)
        verify(field.value)
        mouseClick(findChild(field, "switch-field-switch"))
        compare(field.changes, 2, "the switch itself toggles through the same action, once")
        verify(!field.value)
    }
}
