import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose
import Pelmora.Shell

// The words and @handle of the classic text card: the handle field, then, under the fold, the handle's,
// the words' and the card's controls. The state decides every value, note and key; this only lays them out.
Column {
    id: editor
    /// The card (or cards) the editor speaks for.
    property var source: null
    property string keyPrefix: "text-card-style"
    readonly property alias editorState: editorState
    readonly property real labelWidth: 84

    spacing: 10
    visible: editorState.shown

    TextCardStyleEditorState {
        id: editorState
        source: editor.source
        keyPrefix: editor.keyPrefix
        onHandleReplaced: if (handleField.text !== editorState.handleField) handleField.text = editorState.handleField
        onAttributionReplaced: attributionRow.replace()
    }

    component SectionHeading: Row {
        property string text
        property string icon
        spacing: 6
        PmIcon { name: parent.icon; size: 16; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
        PmText { text: parent.text; textStyle: PmThemeX.text.labelLarge; anchors.verticalCenter: parent.verticalCenter }
    }

    // The handle on the cards, always shown.
    SectionHeading { text: "Your @handle"; icon: "person" }
    Column {
        width: editor.width
        spacing: 4
        Row {
            width: parent.width
            spacing: 4
            C.TextField {
                id: handleField
                objectName: editor.keyPrefix + "-handle"
                width: parent.width - (handleReset.visible ? handleReset.width + 4 : 0)
                maximumLength: 80
                placeholderText: editorState.handleHint
                Accessible.name: editorState.handleLabel
                EnterKey.type: Qt.EnterKeyDone
                onTextEdited: editorState.setHandle(text)
                Component.onCompleted: text = editorState.handleField
            }
            ToolButton {
                id: handleReset
                objectName: editor.keyPrefix + "-handle-reset"
                visible: editorState.handleResettable
                anchors.verticalCenter: handleField.verticalCenter
                icon: "refresh"
                size: 30
                tooltip: "Back to each network's own handle"
                onTapped: editorState.resetHandle()
            }
        }
        PmText {
            width: parent.width
            text: editorState.handleLabel
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.inkMuted
        }
        PmText {
            objectName: editor.keyPrefix + "-handle-note"
            width: parent.width
            text: editorState.handleNote
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
            maximumLineCount: 4
        }
    }

    // The fold header.
    Rectangle {
        id: foldHeader
        objectName: editor.keyPrefix + "-more"
        width: editor.width
        height: foldRow.implicitHeight + 16
        radius: PmThemeX.squareCorners ? 0 : 14
        color: "transparent"
        border.width: 1
        border.color: editorState.customised ? PmColors.accent : PmColors.divider
        Accessible.role: Accessible.Button
        Accessible.name: "Style the words and the handle"
        Accessible.checkable: true
        Accessible.checked: editorState.expanded
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            if (!PmKeys.activates(event.key, event.modifiers))
                return
            event.accepted = true
            editorState.toggleExpanded()
        }
        function tapped() { editorState.toggleExpanded() }
        PmFocusRing { shown: foldHeader.activeFocus; cornerRadius: foldHeader.radius }
        Row {
            id: foldRow
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 20
            spacing: 8
            PmIcon { name: "tune"; size: 18; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
            Column {
                width: parent.width - 18 - 18 - 16
                PmText { text: "Style the words and the handle"; textStyle: PmThemeX.text.labelLarge }
                PmText {
                    objectName: editor.keyPrefix + "-summary"
                    width: parent.width
                    text: editorState.summary
                    textStyle: PmThemeX.text.labelSmall
                    color: PmColors.inkFaint
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            PmIcon {
                name: editorState.expanded ? "expand_less" : "expand_more"
                size: 18
                color: PmColors.inkMuted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea { anchors.fill: parent; onClicked: foldHeader.tapped() }
    }

    // The controls under the fold.
    Column {
        width: editor.width
        spacing: 8
        visible: editorState.expanded
        // The rows keep their places while their values change: a slider being dragged and a field being
        // typed in stay the same items.
        Repeater {
            model: editorState.expanded ? editorState.rows.length : 0
            delegate: Loader {
                id: row
                required property int index
                readonly property var rowData: editorState.rows[index] || ({})
                width: editor.width
                sourceComponent: rowData.kind === "heading" ? headingRow
                               : rowData.kind === "slider" ? sliderRow
                               : rowData.kind === "chips" ? chipsRow
                               : rowData.kind === "colours" ? coloursRow
                               : rowData.kind === "attribution" ? attributionComponent : null
            }
        }
    }

    Component {
        id: headingRow
        SectionHeading { text: parent ? parent.rowData.label : ""; icon: parent ? parent.rowData.icon : "" }
    }
    Component {
        id: sliderRow
        Column {
            readonly property var d: parent ? parent.rowData : ({})
            width: parent ? parent.width : 0
            spacing: 2
            Row {
                width: parent.width
                spacing: 4
                PmText {
                    width: editor.labelWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: d.label
                    textStyle: PmThemeX.text.labelSmall
                    color: PmColors.inkMuted
                }
                ToolButton {
                    objectName: d.smallerKey
                    visible: d.step > 0
                    anchors.verticalCenter: parent.verticalCenter
                    size: 30
                    icon: "remove"
                    tooltip: "Smaller"
                    actionable: d.smallerEnabled
                    opacity: d.smallerEnabled ? 1 : 0.4
                    onTapped: editorState.stepSlider(d.suffix, false)
                }
                C.Slider {
                    objectName: d.key
                    width: parent.width - editor.labelWidth - 48 - 12 - (d.step > 0 ? 68 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    from: d.from
                    to: d.to
                    value: d.value
                    Accessible.name: d.label + " " + d.valueText
                    onMoved: editorState.moveSlider(d.suffix, value)
                }
                ToolButton {
                    objectName: d.largerKey
                    visible: d.step > 0
                    anchors.verticalCenter: parent.verticalCenter
                    size: 30
                    icon: "add"
                    tooltip: "Larger"
                    actionable: d.largerEnabled
                    opacity: d.largerEnabled ? 1 : 0.4
                    onTapped: editorState.stepSlider(d.suffix, true)
                }
                PmText {
                    width: 48
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: d.valueText
                    textStyle: PmThemeX.text.labelSmall
                }
            }
            PmText {
                objectName: d.noteKey
                visible: d.note !== ""
                x: editor.labelWidth
                width: parent.width - editor.labelWidth
                text: d.note
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.warning
                wrapMode: Text.WordWrap
            }
        }
    }
    Component {
        id: chipsRow
        Row {
            readonly property var d: parent ? parent.rowData : ({})
            width: parent ? parent.width : 0
            spacing: 4
            PmText {
                width: editor.labelWidth
                text: d.label
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.inkMuted
            }
            Flow {
                width: parent.width - editor.labelWidth - 4
                spacing: 4
                Repeater {
                    model: d.chips
                    delegate: PreviewOptionPill {
                        required property var modelData
                        objectName: modelData.key
                        label: modelData.label
                        selected: modelData.selected
                        tooltip: modelData.label
                        onTapped: editorState.chooseChip(d.suffix, modelData.value)
                    }
                }
            }
        }
    }
    Component {
        id: coloursRow
        Row {
            readonly property var d: parent ? parent.rowData : ({})
            width: parent ? parent.width : 0
            spacing: 4
            PmText {
                width: editor.labelWidth
                anchors.verticalCenter: parent.verticalCenter
                text: d.label
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.inkMuted
            }
            Flow {
                width: parent.width - editor.labelWidth - 4
                spacing: 2
                Repeater {
                    model: d.buttons
                    delegate: Rectangle {
                        id: colourButton
                        required property var modelData
                        objectName: modelData.key
                        width: buttonRow.width + 20
                        height: 30
                        radius: PmThemeX.squareCorners ? 0 : 15
                        color: "transparent"
                        border.width: 1
                        border.color: modelData.custom ? PmColors.accent : PmColors.divider
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.text
                        function tapped() { colourDialog.ask(editorState, modelData.suffix) }
                        Row {
                            id: buttonRow
                            anchors.centerIn: parent
                            spacing: 6
                            Rectangle {
                                width: 16
                                height: 16
                                anchors.verticalCenter: parent.verticalCenter
                                radius: PmThemeX.squareCorners ? 0 : 8
                                color: colourButton.modelData.colour
                                border.width: 1
                                border.color: PmColors.borderStrong
                            }
                            PmText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: colourButton.modelData.text
                                textStyle: PmThemeX.text.labelMedium
                            }
                        }
                        MouseArea { anchors.fill: parent; onClicked: colourButton.tapped() }
                        ToolTipArea { text: colourButton.modelData.tooltip }
                    }
                }
            }
        }
    }
    Component {
        id: attributionComponent
        Column {
            readonly property var d: parent ? parent.rowData : ({})
            width: parent ? parent.width : 0
            spacing: 4
            Component.onCompleted: attributionRow.field = attributionField
            Row {
                width: parent.width
                spacing: 4
                C.TextField {
                    id: attributionField
                    objectName: d.key
                    width: parent.width - (attributionClear.visible ? attributionClear.width + 4 : 0)
                    maximumLength: 80
                    placeholderText: "- Ana Lima"
                    Accessible.name: d.label
                    EnterKey.type: Qt.EnterKeyDone
                    onTextEdited: editorState.setAttribution(text)
                    Component.onCompleted: text = editorState.attributionField
                }
                ToolButton {
                    id: attributionClear
                    objectName: editor.keyPrefix + "-attribution-clear"
                    visible: editorState.attributionClearable
                    anchors.verticalCenter: attributionField.verticalCenter
                    icon: "close"
                    size: 30
                    tooltip: "Remove the attribution"
                    onTapped: editorState.clearAttribution()
                }
            }
            PmText {
                width: parent.width
                text: d.label
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.inkMuted
            }
            PmText {
                width: parent.width
                text: "In bold, below the words. Put words between ** for bold or * for italic, like **this**."
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
                maximumLineCount: 3
            }
        }
    }
    // The attribution field, while it is shown, follows the style when it changes elsewhere.
    QtObject {
        id: attributionRow
        property var field: null
        function replace() {
            if (field && field.text !== editorState.attributionField)
                field.text = editorState.attributionField
        }
    }

    Flow {
        width: editor.width
        spacing: 2
        PillButton {
            objectName: editor.keyPrefix + "-reset"
            label: "Reset handle and words"
            icon: "refresh"
            iconSize: 18
            enabled: editorState.resettable
            opacity: enabled ? 1 : 0.5
            onPressed: if (enabled) editorState.reset()
        }
        PillButton {
            objectName: editor.keyPrefix + "-guide"
            label: "How it works"
            icon: "quiz"
            iconSize: 18
            ink: PmColors.inkMuted
            onPressed: Guides.show("text-cards", "text-cards.md")
        }
    }

    CardColourDialog { id: colourDialog }
}
