import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// How the caption written on TikTok and Instagram photos and videos looks, for the post being written or
// for new posts. Every change is written back at once, so there is nothing to cancel: Done only closes.
ShellDialog {
    id: sheet
    objectName: "caption-editor-sheet"
    property bool compact: false
    property url mediaFolder
    property alias composer: editor.composer
    property alias settings: editor.settings
    property alias fontLibrary: editor.fontLibrary
    property alias writing: editor.writing
    readonly property CaptionEditorModel model: CaptionEditorModel { id: editor }

    function openFor(platformId, defaults) {
        editor.open(platformId, defaults === true)
        open()
    }

    title: editor.heading
    closeButton: true
    maximumWidth: 720
    maximumHeight: 860
    sheet: compact

    Connections {
        target: editor
        function onToastRequested(text, icon) { PmToasts.show(sheet.contentItem, text, icon) }
        function onWordsReset() {
            if (wordsField.text !== editor.words)
                wordsField.text = editor.words
        }
    }

    component Chip: PreviewOptionPill {
        required property var modelData
        label: modelData.label
        tooltip: modelData.tooltip
        selected: modelData.selected
    }
    component Heading: PmText {
        textStyle: PmThemeX.text.labelLarge
        color: PmColors.ink
    }
    component SliderRow: Row {
        id: sliderRow
        property string name
        property string valueText
        property real from: 0
        property real to: 1
        property real stepSize: 0
        property real value: 0
        signal moved(real value)
        width: parent ? parent.width : 0
        spacing: 8
        PmText { width: 96; anchors.verticalCenter: parent.verticalCenter; text: sliderRow.name }
        C.Slider {
            objectName: "caption-slider-" + sliderRow.name
            width: sliderRow.width - 96 - 56 - 16
            from: sliderRow.from
            to: sliderRow.to
            stepSize: sliderRow.stepSize
            value: Math.max(sliderRow.from, Math.min(sliderRow.to, sliderRow.value))
            onMoved: sliderRow.moved(value)
        }
        PmText {
            width: 56
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: sliderRow.valueText
        }
    }
    component Swatches: Flow {
        id: swatchRow
        property string word
        property string selectedKey
        signal picked(string colour)
        width: parent ? parent.width : 0
        spacing: 8
        Repeater {
            model: editor.swatches
            delegate: Rectangle {
                required property var modelData
                readonly property bool chosen: modelData[swatchRow.selectedKey]
                width: 28
                height: 28
                radius: PmThemeX.squareCorners ? 0 : 14
                color: modelData.colour
                border.width: chosen ? 3 : 1
                border.color: PmColors.borderStrong
                Accessible.role: Accessible.Button
                Accessible.name: swatchRow.word + " " + modelData.name
                Accessible.checked: chosen
                SwatchCheck {
                    anchors.centerIn: parent
                    visible: parent.chosen
                    swatch: parent.modelData.colour
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: swatchRow.picked(parent.modelData.colour)
                }
            }
        }
    }

    PmText {
        width: parent.width
        wrapMode: Text.WordWrap
        text: editor.intro
        color: PmColors.inkMuted
    }

    CaptionPicture {
        id: preview
        objectName: "caption-editor-preview"
        readonly property real aspect: editor.previewAspect > 0 ? editor.previewAspect : 0.5625
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(260, 340 * aspect)
        height: width / aspect
        caption: editor.preview
        photo: editor.previewPhotoPath !== "" ? PmPostCards.fileAddress(editor.previewPhotoPath, sheet.mediaFolder) : ""
        drawsPhoto: true
    }
    PmText {
        objectName: "caption-length-problem"
        width: parent.width
        visible: text !== ""
        wrapMode: Text.WordWrap
        text: editor.lengthProblem
        color: PmColors.danger
    }

    Repeater {
        model: editor.switches
        delegate: PmSwitchField {
            required property var modelData
            objectName: "caption-on-" + modelData.network
            width: parent ? parent.width : 0
            label: modelData.label
            value: modelData.on
            onChanged: (on) => editor.setCaptionOn(modelData.network, on)
        }
    }
    Column {
        width: parent.width
        visible: editor.storyShown
        PmSwitchField {
            objectName: "caption-on-story"
            width: parent.width
            enabled: editor.storyEnabled
            label: "Write it on the Instagram story too"
            value: editor.storyOn
            onChanged: (on) => editor.setCaptionOnStory(on)
        }
        PmText {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "A story has no caption field: its photo gets your caption, in the story's 9:16 frame."
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.inkMuted
        }
    }

    Column {
        width: parent.width
        visible: !editor.defaults
        spacing: 4
        Heading { text: "Words on the photo" }
        Row {
            width: parent.width
            spacing: 4
            C.TextArea {
                id: wordsField
                objectName: "caption-words"
                width: parent.width - wordsCharacters.width - 4 - (clearWords.visible ? clearWords.width + 4 : 0)
                wrapMode: TextEdit.Wrap
                placeholderText: "Same as the caption"
                onTextChanged: if (activeFocus) editor.setWords(text)
                Component.onCompleted: text = editor.words
                EmojiTargetField { field: wordsField; defaultTarget: true; onTextInserted: (text) => editor.setWords(text) }
            }
            EmojiButton { id: wordsCharacters; objectName: "caption-words-characters"; size: 38 }
            ToolButton {
                id: clearWords
                objectName: "caption-words-clear"
                visible: wordsField.text !== ""
                icon: "close"
                size: 28
                tooltip: "Use the caption"
                onTapped: editor.clearWords()
            }
        }
        PmText {
            width: parent.width
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            text: "Leave empty to use your caption, without trailing hashtags and links."
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.inkMuted
        }
    }

    Heading { text: "Place" }
    Flow {
        width: parent.width
        spacing: 6
        Repeater {
            model: editor.placements
            delegate: Chip {
                objectName: "caption-placement-" + modelData.value
                onTapped: editor.setPlacement(modelData.value)
            }
        }
    }

    Heading { text: "Text size" }
    Row {
        width: parent.width
        spacing: 8
        PreviewOptionPill {
            objectName: "caption-size-automatic"
            anchors.verticalCenter: parent.verticalCenter
            label: "Fit automatically"
            selected: editor.style.textScale === undefined
            onTapped: editor.setAutomaticSize(!selected)
        }
        C.Slider {
            objectName: "caption-size"
            anchors.verticalCenter: parent.verticalCenter
            visible: editor.style.textScale !== undefined
            width: parent.width - 200
            from: 0.5
            to: 2.5
            stepSize: 0.1
            value: editor.style.textScale !== undefined ? editor.style.textScale : 1
            onMoved: editor.setTextScale(value)
        }
        PmText {
            anchors.verticalCenter: parent.verticalCenter
            visible: editor.style.textScale !== undefined
            text: editor.style.textScale !== undefined ? Math.round(editor.style.textScale * 100) + "%" : ""
        }
    }

    Heading { text: "Text colour" }
    Swatches {
        word: "Text"
        selectedKey: "textSelected"
        onPicked: (colour) => editor.setTextColor(colour)
    }

    Heading { text: "Background" }
    Flow {
        width: parent.width
        spacing: 6
        Repeater {
            model: editor.backgrounds
            delegate: Chip {
                objectName: "caption-background-" + modelData.value
                onTapped: editor.setBackground(modelData.value)
            }
        }
    }
    Swatches {
        visible: editor.style.background === "solid"
        word: "Background"
        selectedKey: "backgroundSelected"
        onPicked: (colour) => editor.setBackgroundColor(colour)
    }
    SliderRow {
        visible: editor.style.background !== "none"
        name: "Opacity"
        value: editor.style.opacity
        valueText: Math.round(editor.style.opacity * 100) + "%"
        onMoved: (value) => editor.setOpacity(value)
    }

    Heading { text: "Alignment" }
    Flow {
        width: parent.width
        spacing: 6
        Repeater {
            model: editor.alignments
            delegate: Chip {
                objectName: "caption-alignment-" + modelData.value
                onTapped: editor.setAlignment(modelData.value)
            }
        }
    }

    Heading { text: "Font" }
    Flow {
        width: parent.width
        spacing: 6
        Repeater {
            model: editor.fonts
            delegate: Chip {
                objectName: modelData.value === "custom" ? "caption-custom-font"
                          : modelData.value === "more" ? "caption-more-fonts" : "caption-font-" + modelData.value
                onTapped: {
                    if (modelData.value === "custom" || modelData.value === "more")
                        fontPicker.openFor(editor.fontChoice, editor.platformId, "Caption font")
                    else
                        editor.setFont(modelData.value)
                }
            }
        }
    }
    PmText {
        objectName: "caption-missing-font"
        width: parent.width
        visible: text !== ""
        wrapMode: Text.WordWrap
        text: editor.missingFontNote
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.warning
    }
    MissingFontDownloadButton {
        width: parent.width
        visible: editor.missingFontNote !== "" && model.shown
        fonts: editor.fontLibrary
        settings: editor.settings
        font: editor.missingFont
        toastHost: sheet.contentItem
    }
    FontPickerSheet {
        id: fontPicker
        fonts: editor.fontLibrary
        settings: editor.settings
        router: sheet.router
        // A choice that comes back after the editor closed changes nothing.
        onPicked: (choice) => { if (sheet.opened) editor.applyFontChoice(choice) }
    }

    Flow {
        width: parent.width
        spacing: 6
        PreviewOptionPill {
            objectName: "caption-bold"
            label: "Bold"
            icon: "format_bold"
            selected: editor.style.bold === true
            onTapped: editor.setBold(!selected)
        }
        PreviewOptionPill {
            objectName: "caption-shadow"
            label: "Shadow"
            icon: "format_color_fill"
            selected: editor.style.shadow === true
            onTapped: editor.setShadow(!selected)
        }
    }
    SliderRow {
        name: "Line spacing"
        from: 0.9
        to: 2.2
        value: editor.style.lineSpacing
        valueText: Number(editor.style.lineSpacing).toFixed(2)
        onMoved: (value) => editor.setLineSpacing(value)
    }
    SliderRow {
        name: "Padding"
        from: 0
        to: 96
        value: editor.style.padding
        valueText: Math.round(editor.style.padding) + " px"
        onMoved: (value) => editor.setPadding(value)
    }

    pinned: Column {
        width: parent ? parent.width : 0
        spacing: 12
        Rectangle { width: parent.width; height: 1; color: PmColors.border }
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
            PrimaryAction {
                objectName: "caption-done"
                label: "Done"
                compact: true
                onTapped: sheet.close()
            }
            PillButton {
                objectName: "caption-save-default"
                visible: !editor.defaults
                label: "Save as default"
                onPressed: editor.saveAsDefault()
            }
            PillButton {
                objectName: "caption-reset"
                icon: "reset"
                label: editor.resetLabel
                onPressed: editor.reset()
            }
        }
    }
}
