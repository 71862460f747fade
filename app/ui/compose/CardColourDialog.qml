import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// One opaque colour for the words, the handle or the card: a swatch, the wheel or its hex code, or back to
// the automatic colour. The choice's state decides the swatches and the hex field's error; the answer goes
// to the style editor that asked. Dismissing it changes nothing.
PmSheet {
    id: dialog
    objectName: "card-colour-dialog"
    property var editorState: null
    property string suffix
    property var spec: ({})
    readonly property bool narrow: parent ? parent.width < 600 : false

    function ask(state, buttonSuffix) {
        editorState = state
        suffix = buttonSuffix
        spec = state.colourDialog(buttonSuffix)
        choice.start(spec.current === undefined ? null : spec.current, spec.fallback)
        hexField.text = choice.hex
        open()
    }
    function pickColour(colour) {
        choice.pick(colour)
        hexField.text = choice.hex
    }
    function answer(value) {
        const asked = editorState
        const what = suffix
        editorState = null
        close()
        if (asked)
            asked.applyColour(what, value)
    }

    compact: false
    maximumWidth: 488
    title: spec.title || ""
    scrollBar: true

    CardColourChoice { id: choice }

    PmText {
        width: parent.width
        text: "Pick a colour on the wheel or below it, or type its hex code."
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: choice.swatches
            delegate: Item {
                id: swatch
                required property var modelData
                objectName: "card-colour-swatch-" + modelData.hex.substring(1)
                width: 30
                height: 30
                Accessible.role: Accessible.Button
                Accessible.name: modelData.hex
                Accessible.checkable: true
                Accessible.checked: modelData.selected
                Rectangle {
                    anchors.fill: parent
                    radius: PmThemeX.squareCorners ? 0 : 15
                    color: "transparent"
                    border.width: 2
                    border.color: swatch.modelData.selected ? PmColors.ink : "transparent"
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 3
                    radius: PmThemeX.squareCorners ? 0 : width / 2
                    color: swatch.modelData.colour
                    border.width: 1
                    border.color: PmColors.borderStrong
                    SwatchCheck {
                        anchors.centerIn: parent
                        visible: parent.parent.modelData.selected
                        swatch: parent.color
                    }
                }
                function tapped() { dialog.pickColour(swatch.modelData.colour) }
                MouseArea {
                    anchors.fill: parent
                    onClicked: swatch.tapped()
                }
                ToolTipArea { text: swatch.modelData.hex }
            }
        }
    }
    Grid {
        width: parent.width
        columns: dialog.narrow ? 1 : 2
        spacing: 16
        ColorWheel {
            id: wheel
            x: dialog.narrow ? (parent.width - width) / 2 : 0
            diameter: dialog.narrow ? 180 : 164
            color: choice.color
            onChanged: c => dialog.pickColour(c)
        }
        Column {
            spacing: 8
            width: dialog.narrow ? parent.width : parent.width - wheel.width - 16
            C.TextField {
                id: hexField
                objectName: "card-colour-hex"
                width: parent.width
                placeholderText: "#7D00FF"
                maximumLength: 7
                validator: RegularExpressionValidator { regularExpression: /[#0-9a-fA-F]{0,7}/ }
                Accessible.name: "Hex colour"
                onTextEdited: choice.typed(text)
                onAccepted: if (choice.entersColour()) dialog.answer(choice.color)
            }
            PmText {
                width: parent.width
                text: choice.error !== "" ? choice.error : "Hex colour"
                textStyle: PmThemeX.text.labelSmall
                color: choice.error !== "" ? PmColors.danger : PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
            Rectangle {
                objectName: "card-colour-bar"
                width: parent.width
                height: 40
                radius: PmThemeX.squareCorners ? 0 : 10
                color: choice.color
                border.width: 1
                border.color: PmColors.borderStrong
                Accessible.name: "The colour picked, " + choice.hex
            }
        }
    }
    Flow {
        width: parent.width
        spacing: 8
        layoutDirection: Qt.RightToLeft
        C.Button {
            objectName: "card-colour-use"
            text: "Use this colour"
            highlighted: true
            onClicked: dialog.answer(choice.color)
        }
        C.Button {
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        C.Button {
            objectName: "card-colour-default"
            visible: choice.clearable
            text: dialog.spec.clearLabel || ""
            flat: true
            onClicked: dialog.answer(null)
        }
    }
}
