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

    // The field stands in a form among one-line text fields: as tall as theirs, and taller for a label that
    // wraps; its switch and label stay inside its frame.
    function test_theFieldIsAsTallAsATextFieldAndHoldsItsSwitchAndLabel() {
        const field = createTemporaryObject(switchComponent, testCase)
        const toggle = findChild(field, "switch-field-switch")
        compare(field.height, PmThemeX.measures.inputDense ? 40 : 48)
        verify(toggle.y >= 4 && toggle.y + toggle.height <= field.height - 4, "the switch at " + toggle.y)
        field.width = 160
        field.label = "Copy the next part of the post when I come back"
        tryVerify(() => field.height > (PmThemeX.measures.inputDense ? 40 : 48), 5000, "a wrapped label makes it taller")
        const label = findChild(field, "switch-field-label")
        verify(label.y >= 4 && label.y + label.height <= field.height - 4, "the label at " + label.y + " of " + field.height)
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
