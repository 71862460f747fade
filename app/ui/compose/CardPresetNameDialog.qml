import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.State

// Asks the name of a preset of the shown design: the template's name at first, kept as typed. "Save" (or
// Enter) stores it through the designer, which refuses a blank name; "Cancel" or dismissing saves nothing.
ShellDialog {
    id: dialog
    objectName: "card-preset-dialog"
    property CardDesigner designer: null
    readonly property bool usable: designer !== null && designer.presetNameUsable(field.text)

    function ask(forDesigner) {
        designer = forDesigner
        field.text = forDesigner ? forDesigner.proposedPresetName() : ""
        open()
    }
    function save() {
        if (!usable)
            return
        const saving = designer
        const name = field.text
        close()
        saving.savePreset(name)
    }

    title: "Save as preset"
    maximumWidth: 420
    sheet: false
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }
    onClosed: designer = null

    C.TextField {
        id: field
        objectName: "card-preset-name"
        width: parent.width
        placeholderText: "Name"
        Accessible.name: "Name"
        onAccepted: dialog.save()
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        PillButton {
            objectName: "card-preset-cancel"
            label: "Cancel"
            Accessible.name: "Cancel"
            onPressed: dialog.close()
        }
        PrimaryAction {
            objectName: "card-preset-confirm"
            label: "Save"
            compact: true
            actionable: dialog.usable
            Accessible.name: "Save"
            onTapped: dialog.save()
        }
    }
}
