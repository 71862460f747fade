import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Settings

// A colour to choose from swatches, the wheel or its hex code, with a preview of what it would look like.
// The controller says what the dialog of a mode shows and takes its answer.
T.Dialog {
    id: dialog
    property SettingsScreenState controller
    property string mode
    property var spec: ({})
    readonly property bool compact: PmThemeX.isCompact(parent ? parent.width : 800)
    // Set once the dialog has answered.
    property bool answered: false

    function ask(newMode) {
        mode = newMode
        spec = controller.colorDialog(newMode)
        choice.start(spec.initial, spec.suggestions)
        hexField.text = choice.hex
        answered = false
        open()
    }
    function answer(value) {
        if (answered)
            return
        answered = true
        controller.answerColor(mode, value)
        close()
    }

    objectName: "color-choice-popup"
    modal: true
    // Takes the keyboard while open: Tab goes round its own controls and Escape reaches it.
    focus: true
    dim: true
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    padding: 24
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    onClosed: answer(null)

    T.Overlay.modal: Rectangle { color: PmColors.scrim }
    background: Rectangle {
        color: PmColors.surfaceRaised
        radius: PmThemeX.radius(20)
        border.width: 1
        border.color: PmColors.border
    }

    ColorChoiceState { id: choice }

    implicitWidth: Math.min(440, (parent ? parent.width : 488) - 32 - 2 * padding) + 2 * padding
    implicitHeight: dialogColumn.implicitHeight + 2 * padding

    contentItem: Column {
        id: dialogColumn
        objectName: "color-choice-dialog"
        spacing: 16

        PmText {
            width: parent.width
            textStyle: PmThemeX.text.titleLarge
            text: dialog.spec.title || ""
            wrapMode: Text.WordWrap
        }
        Flickable {
            width: parent.width
            height: Math.min(body.implicitHeight, (dialog.parent ? dialog.parent.height : 800) - 220)
            contentHeight: body.implicitHeight
            clip: true
            Column {
                id: body
                width: parent.width
                spacing: 14
                PmText {
                    width: parent.width
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    text: dialog.spec.description || ""
                    wrapMode: Text.WordWrap
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: choice.suggestions
                        delegate: Swatch {
                            required property var modelData
                            objectName: "color-choice-swatch-" + modelData.label.substring(1)
                            swatch: modelData.color
                            label: modelData.label
                            selected: (choice.hasColor, choice.isChosen(modelData.color))
                            onClicked: {
                                choice.pick(modelData.color)
                                hexField.text = choice.hex
                            }
                        }
                    }
                }
                Grid {
                    columns: dialog.compact ? 1 : 2
                    spacing: 16
                    ColorWheel {
                        id: wheel
                        diameter: dialog.compact ? 180 : 164
                        color: choice.wheelColor
                        onChanged: c => {
                            choice.pick(c)
                            hexField.text = choice.hex
                        }
                    }
                    Column {
                        spacing: 10
                        width: dialog.compact ? body.width : body.width - wheel.width - 16
                        C.TextField {
                            id: hexField
                            objectName: "color-choice-hex"
                            width: parent.width
                            placeholderText: "#7D00FF"
                            maximumLength: 7
                            validator: RegularExpressionValidator { regularExpression: /[#0-9a-fA-F]{0,7}/ }
                            onTextEdited: choice.typed(text)
                        }
                        PmText {
                            width: parent.width
                            text: "Hex color"
                            textStyle: PmThemeX.text.labelSmall
                            color: PmColors.inkMuted
                        }
                        PmText {
                            objectName: "color-choice-error"
                            width: parent.width
                            visible: text !== ""
                            text: choice.error
                            textStyle: PmThemeX.text.bodySmall
                            color: PmColors.danger
                            wrapMode: Text.WordWrap
                        }
                        Loader {
                            objectName: "color-choice-preview"
                            width: parent.width
                            active: choice.hasColor
                            visible: active
                            sourceComponent: dialog.spec.preview === "accent" ? accentPreview : chromePreview
                        }
                    }
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            C.Button {
                objectName: "color-choice-reset"
                visible: (dialog.spec.resetLabel || "") !== ""
                text: dialog.spec.resetLabel || ""
                flat: true
                onClicked: dialog.answer(0)
            }
            C.Button {
                objectName: "color-choice-cancel"
                text: "Cancel"
                flat: true
                onClicked: dialog.answer(null)
            }
            C.Button {
                objectName: "color-choice-use"
                text: "Use this color"
                highlighted: true
                enabled: choice.hasColor
                onClicked: dialog.answer(choice.color)
            }
        }
    }

    Component {
        id: accentPreview
        Column {
            readonly property var look: dialog.controller.accentPreview(choice.color, PmColors.isDark)
            spacing: 6
            Row {
                spacing: 12
                Rectangle {
                    width: buttonLabel.implicitWidth + 24
                    height: 30
                    radius: PmThemeX.radius(15)
                    color: look.button
                    PmText { id: buttonLabel; anchors.centerIn: parent; text: "Button"; color: "white"; textStyle: PmThemeX.text.labelLarge }
                }
                PmText { anchors.verticalCenter: parent.verticalCenter; text: "Link text"; color: look.link }
            }
            PmText {
                objectName: "color-choice-adjusted"
                width: parent.width
                visible: look.adjusted
                text: "Adjusted a little so text on it and beside it stays readable."
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
    }

    Component {
        id: chromePreview
        ChromePreview {
            look: dialog.spec.preview === "tint" ? dialog.controller.tintPreview(choice.color, PmColors.isDark)
                                                  : dialog.controller.navigationPreview(choice.color, PmColors.isDark)
        }
    }
}
