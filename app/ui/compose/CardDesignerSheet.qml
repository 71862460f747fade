import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.State
import Pelmora.Compose

// The card designer: a designed text card or sound picture with undo, redo and a live preview. Every change
// is saved at once by the designer's state; "Done" and Escape only close (after a failed save, closing
// first saves again and the sheet stays open while that fails).
ShellDialog {
    id: sheet
    objectName: "card-designer-sheet"
    property bool compact: false
    property alias composer: opener.composer
    property alias settings: opener.settings
    property alias files: opener.files
    /// The workspace's fonts: the font picker's and the missing-font note's.
    property FontLibrary fonts: AppState.fonts
    readonly property CardDesignerSheetModel opener: CardDesignerSheetModel { id: opener }
    readonly property CardDesigner designer: opener.designer
    /// Asked when the background group wants the card background sheet. The sheet answers it itself with the
    /// card background sheet over the post's composer, on the card of its first selected network; a host
    /// that answers it otherwise sets `backgroundSheetAnswered` and connects the signal.
    signal showCardBackgroundSheet()
    property bool backgroundSheetAnswered: true
    onShowCardBackgroundSheet: backgroundSheet.showCardBackgroundSheet({})

    function openFor(kind, defaults) {
        opener.open(kind, defaults === true)
        open()
    }

    /// Two columns, the preview beside the groups, when the sheet has room for them.
    readonly property bool wide: !compact && availableWidth >= 760

    title: designer ? designer.title : ""
    closeButton: true
    maximumWidth: 1040
    maximumHeight: 900
    // Two columns take the dialog's full height, so that each scrolls in its own room; one column is as
    // tall as its content needs, up to that.
    height: parent ? (wide ? Math.min(maximumHeight, parent.height - 48)
                           : Math.min(implicitHeight, compact ? parent.height - compactGap : Math.min(maximumHeight, parent.height - 48)))
                   : implicitHeight
    sheet: compact
    // With a change not saved, only the sheet's own Done closes it: it saves again first.
    keepsOpen: designer !== null && designer.saveProblem !== ""
    onClosed: opener.discard()

    Connections {
        target: opener
        function onShowCardBackgroundSheet() { sheet.showCardBackgroundSheet() }
    }
    CardBackgroundSheetHost {
        id: backgroundSheet
        context: sheet.contentItem
        composerStore: sheet.composer
        settingsStore: sheet.settings
        filesStore: sheet.files
    }
    Connections {
        target: sheet.designer
        function onCloseAccepted() { sheet.close() }
        function onToast(text) { PmToasts.show(sheet.contentItem, text, "check") }
    }

    // The font choice of a text block, made when it is asked for and let go of once closed. Loaded from its
    // file, so that its type and the file dialogs it imports load then, not with the designer.
    Loader {
        id: fontPicker
        visible: false

        function openFor(current, networkId, title) {
            if (!item) {
                setSource(Qt.resolvedUrl("FontPickerSheet.qml"), {
                    fonts: Qt.binding(function() { return sheet.fonts }),
                    settings: Qt.binding(function() { return sheet.settings }),
                    router: Qt.binding(function() { return sheet.router })
                })
            }
            if (item)
                item.openFor(current, networkId, title)
        }
    }
    Connections {
        target: fontPicker.item
        function onPicked(choice) { if (sheet.opened) sheet.opener.applyBlockFont(choice) }
        function onClosed() { fontPicker.source = "" }
    }

    // The preset name dialog, made when it is first asked for.
    Loader {
        id: presetNameDialog
        visible: false
        active: false
        sourceComponent: Component {
            CardPresetNameDialog { }
        }
        function ask() {
            active = true
            if (item)
                item.ask(sheet.designer)
        }
    }

    component Heading: PmText {
        topPadding: 16
        bottomPadding: 8
        textStyle: PmThemeX.text.titleSmall
        color: PmColors.ink
    }
    component Hint: PmText {
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
    }
    // A slider over a design field; the designer stores and shows the value by the field's rule.
    component FieldSlider: Row {
        id: fieldSlider
        required property string field
        property string label: sheet.designer ? sheet.designer.sliderLabel(field) : ""
        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
        width: parent ? parent.width : 0
        spacing: 8
        topPadding: 4
        PmText { width: 104; anchors.verticalCenter: parent.verticalCenter; text: fieldSlider.label }
        C.Slider {
            objectName: "card-slider-" + fieldSlider.field
            width: fieldSlider.width - 104 - 52 - 16
            from: sheet.designer ? sheet.designer.sliderMinimum(fieldSlider.field) : 0
            to: sheet.designer ? sheet.designer.sliderMaximum(fieldSlider.field) : 1
            value: fieldSlider.revision >= 0 && sheet.designer ? sheet.designer.sliderPosition(fieldSlider.field) : 0
            Accessible.name: fieldSlider.label
            onMoved: sheet.designer.setNumber(fieldSlider.field, value)
        }
        PmText {
            width: 52
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            textStyle: PmThemeX.text.bodySmall
            text: fieldSlider.revision >= 0 && sheet.designer ? sheet.designer.sliderText(fieldSlider.field) : ""
        }
    }
    component FieldSwitch: C.Switch {
        id: fieldSwitch
        required property string field
        property string label
        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
        objectName: "card-switch-" + field
        text: label
        checked: revision >= 0 && sheet.designer ? sheet.designer.value(field) === true : false
        Accessible.name: label
        onToggled: sheet.designer.setFlag(field, checked)
    }
    // Single-choice chips over an enumeration field: `choices` is [[value, label], …].
    component FieldChips: Flow {
        id: fieldChips
        required property string field
        required property var choices
        property string keyPrefix
        property string label
        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
        readonly property var current: revision >= 0 && sheet.designer ? sheet.designer.value(field) : undefined
        width: parent ? parent.width : 0
        spacing: 4
        Accessible.role: Accessible.Grouping
        Accessible.name: label
        Repeater {
            model: fieldChips.choices
            delegate: C.Button {
                required property var modelData
                objectName: fieldChips.keyPrefix + "-" + modelData[0]
                text: modelData[1]
                checkable: true
                checked: fieldChips.current === modelData[0]
                flat: !checked
                Accessible.name: fieldChips.label + ": " + modelData[1]
                onClicked: sheet.designer.setChoice(fieldChips.field, modelData[0])
            }
        }
    }
    // A colour row: swatches with their own hex field; `withOpacity` adds the opacity slider of the alpha.
    component FieldColour: Column {
        id: fieldColour
        required property string field
        property string label
        property bool withOpacity: false
        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
        readonly property string hex: revision >= 0 && sheet.designer ? sheet.designer.colorText(field) : ""
        width: parent ? parent.width : 0
        spacing: 4
        topPadding: 4
        Row {
            width: parent.width
            spacing: 8
            PmText { width: 104; anchors.verticalCenter: parent.verticalCenter; text: fieldColour.label }
            ColorSwatchField {
                objectName: "card-colour-" + fieldColour.field
                width: parent.width - 104 - 8
                label: fieldColour.label
                value: fieldColour.hex !== "" ? fieldColour.hex : "black"
                swatches: ["#FFFFFF", "#000000", "#FFFF00", "#7D00FF", "#FF3B30", "#FF9500", "#34C759", "#0A84FF", "#FF2D55"]
                onChanged: (value) => sheet.designer.pickColor(fieldColour.field,
                    Math.round(value.r * 255) * 65536 + Math.round(value.g * 255) * 256 + Math.round(value.b * 255) + 4278190080)
            }
        }
        Row {
            visible: fieldColour.withOpacity
            width: parent.width
            spacing: 8
            PmText { width: 104; anchors.verticalCenter: parent.verticalCenter; text: "Opacity" }
            C.Slider {
                objectName: "card-opacity-" + fieldColour.field
                width: parent.width - 104 - 52 - 16
                from: 0
                to: 1
                value: fieldColour.hex.length === 9 ? parseInt(fieldColour.hex.substring(1, 3), 16) / 255 : 1
                Accessible.name: fieldColour.label + " opacity"
                onMoved: sheet.designer.setOpacity(fieldColour.field, value)
            }
            PmText {
                width: 52
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                textStyle: PmThemeX.text.bodySmall
                text: Math.round((fieldColour.hex.length === 9 ? parseInt(fieldColour.hex.substring(1, 3), 16) / 255 : 1) * 100) + "%"
            }
        }
    }
    // The nine anchors in three rows.
    component AnchorGrid: Grid {
        id: anchorGrid
        required property string field
        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
        readonly property var current: revision >= 0 && sheet.designer ? sheet.designer.value(field) : undefined
        readonly property var anchors9: [["topLeft", "Top left"], ["topCenter", "Top"], ["topRight", "Top right"],
            ["centerLeft", "Left"], ["center", "Middle"], ["centerRight", "Right"],
            ["bottomLeft", "Bottom left"], ["bottomCenter", "Bottom"], ["bottomRight", "Bottom right"]]
        columns: 3
        spacing: 4
        Accessible.role: Accessible.Grouping
        Accessible.name: "Place in the card"
        Repeater {
            model: anchorGrid.anchors9
            delegate: C.Button {
                required property var modelData
                required property int index
                readonly property bool chosen: anchorGrid.current === modelData[0]
                objectName: "card-anchor-" + modelData[0]
                width: 40
                height: 32
                checkable: true
                checked: chosen
                Accessible.name: modelData[1]
                C.ToolTip.visible: hovered
                C.ToolTip.text: modelData[1]
                background: Rectangle {
                    radius: PmThemeX.squareCorners ? 0 : 6
                    color: parent.chosen ? PmColors.accentSoft : "transparent"
                    border.width: parent.activeFocus ? 2 : 1
                    border.color: parent.chosen || parent.activeFocus ? PmColors.accent : PmColors.border
                }
                contentItem: Item {
                    Rectangle {
                        width: 8
                        height: 8
                        radius: PmThemeX.squareCorners ? 0 : 4
                        color: parent.parent.chosen ? PmColors.accent : PmColors.inkFaint
                        x: (parent.width - width) / 2 + (parent.parent.index % 3 - 1) * 0.6 * (parent.width - width) / 2
                        y: (parent.height - height) / 2 + (Math.floor(parent.parent.index / 3) - 1) * 0.6 * (parent.height - height) / 2
                    }
                }
                onClicked: sheet.designer.setChoice(anchorGrid.field, modelData[0])
            }
        }
    }
    component ActionButton: C.Button {
        property string label
        text: label
        Accessible.name: label
    }

    // The header's undo and redo, beside the title.
    headerLeading: Row {
        spacing: 4
        C.ToolButton {
            id: undoButton
            objectName: "card-designer-undo"
            text: "Undo"
            display: C.AbstractButton.IconOnly
            enabled: sheet.designer !== null && sheet.designer.canUndo
            Accessible.name: "Undo"
            C.ToolTip.visible: hovered
            C.ToolTip.text: "Undo"
            contentItem: PmIcon {
                name: "undo"
                size: 18
                color: undoButton.enabled ? PmColors.ink : PmColors.inkFaint
            }
            onClicked: sheet.designer.undo()
        }
        C.ToolButton {
            id: redoButton
            objectName: "card-designer-redo"
            text: "Redo"
            display: C.AbstractButton.IconOnly
            enabled: sheet.designer !== null && sheet.designer.canRedo
            Accessible.name: "Redo"
            C.ToolTip.visible: hovered
            C.ToolTip.text: "Redo"
            contentItem: PmIcon {
                name: "redo"
                size: 18
                color: redoButton.enabled ? PmColors.ink : PmColors.inkFaint
            }
            onClicked: sheet.designer.redo()
        }
    }

    Shortcut {
        sequences: [StandardKey.Undo]
        enabled: sheet.opened && sheet.designer !== null
        onActivated: sheet.designer.undo()
    }
    Shortcut {
        sequences: [StandardKey.Redo]
        enabled: sheet.opened && sheet.designer !== null
        onActivated: sheet.designer.redo()
    }

    Hint { text: sheet.designer ? sheet.designer.subtitle : "" }

    PmText {
        objectName: "card-designer-save-problem"
        width: parent.width
        visible: text !== ""
        wrapMode: Text.WordWrap
        color: PmColors.danger
        text: sheet.designer ? sheet.designer.saveProblem : ""
    }

    // The body: on a wide sheet the preview in a column of its own beside the group chips and the open group,
    // the preview and the group each scrolling by itself under chips that stay; on a narrow sheet all of it
    // in one column that scrolls with the sheet.
    Item {
        id: body
        objectName: "card-designer-body"
        width: parent.width
        height: sheet.wide ? Math.max(0, Math.floor(sheet.bodyView.height - y)) : groupsPane.y + groupsPane.height

        Flickable {
            id: previewPane
            objectName: "card-designer-preview-pane"
            width: sheet.wide ? 340 : body.width
            height: sheet.wide ? body.height : previewColumn.implicitHeight
            contentHeight: previewColumn.implicitHeight
            interactive: sheet.wide && contentHeight > height
            clip: sheet.wide
            boundsBehavior: Flickable.StopAtBounds
            C.ScrollIndicator.vertical: C.ScrollIndicator { }

            // The live preview, its frames and the note.
            Column {
                id: previewColumn
                objectName: "card-designer-preview-area"
                width: previewPane.width
                spacing: 8
                Item {
                    width: parent.width
                    height: Math.min(420, width / preview.aspect)
                    Rectangle {
                        objectName: "card-designer-classic-preview"
                        visible: sheet.designer !== null && sheet.designer.classic
                        anchors.centerIn: parent
                        height: parent.height
                        width: height * preview.aspect
                        radius: PmThemeX.squareCorners ? 0 : 14
                        color: PmColors.well
                        PmText {
                            anchors.fill: parent
                            anchors.margins: 16
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            textStyle: PmThemeX.text.bodySmall
                            text: sheet.designer && sheet.designer.kind === "audio"
                                ? "The classic audio card. Pick a template to design your own."
                                : "The classic PELMORA card. Pick a template to design your own."
                        }
                    }
                    Rectangle {
                        visible: sheet.designer !== null && !sheet.designer.classic
                        anchors.centerIn: parent
                        height: parent.height
                        width: height * preview.aspect
                        radius: PmThemeX.squareCorners ? 0 : 14
                        color: PmColors.well
                        clip: true
                        CardDesignPicture {
                            id: preview
                            objectName: "card-designer-preview"
                            anchors.fill: parent
                            designer: sheet.designer
                            settleMs: 180
                            Accessible.role: Accessible.Graphic
                            Accessible.name: "Preview of the card"
                        }
                        PmSpinner {
                            visible: preview.drawing
                            size: 14
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 8
                        }
                        PmIcon {
                            visible: preview.failed && !preview.hasPicture
                            anchors.centerIn: parent
                            name: "broken_image"
                            color: PmColors.inkFaint
                        }
                        Rectangle {
                            anchors.fill: parent
                            color: "transparent"
                            radius: parent.radius
                            border.width: 1
                            border.color: PmColors.border
                        }
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 4
                    Repeater {
                        model: sheet.designer ? sheet.designer.frames : []
                        delegate: C.Button {
                            required property var modelData
                            objectName: "card-designer-frame-" + modelData.name
                            text: modelData.label
                            checkable: true
                            checked: sheet.designer.frame === modelData.name
                            flat: !checked
                            Accessible.name: "Preview frame " + modelData.label
                            onClicked: sheet.designer.frame = modelData.name
                        }
                    }
                }
                Hint { text: "Drawn exactly as it is saved. Each network gets it at its own size." }
            }

        }

        Item {
            id: groupsPane
            objectName: "card-designer-groups-pane"
            x: sheet.wide ? previewPane.width + 24 : 0
            y: sheet.wide ? 0 : previewPane.height + 12
            width: body.width - x
            height: sheet.wide ? body.height : groupsView.y + groupsColumn.implicitHeight

            // The group chips.
            Flow {
                id: groupChips
                objectName: "card-designer-groups"
                width: parent.width
                spacing: 4
                Repeater {
                    model: [["template", "Template"], ["background", "Background"], ["cover", "Cover"],
                        ["waveform", "Waveform"], ["text", "Text"], ["layout", "Layout"]]
                    delegate: C.Button {
                        required property var modelData
                        objectName: "card-designer-group-" + modelData[0]
                        text: modelData[1]
                        checkable: true
                        checked: sheet.designer !== null && sheet.designer.group === modelData[0]
                        flat: !checked
                        Accessible.name: modelData[1] + " group"
                        onClicked: sheet.designer.group = modelData[0]
                    }
                }
            }


            Flickable {
                id: groupsView
                objectName: "card-designer-group-view"
                // Each group opens at its top.
                readonly property string group: sheet.designer ? sheet.designer.group : ""
                onGroupChanged: contentY = 0
                y: groupChips.height + 8
                width: parent.width
                height: parent.height - y
                contentHeight: groupsColumn.implicitHeight
                interactive: sheet.wide && contentHeight > height
                clip: sheet.wide
                boundsBehavior: Flickable.StopAtBounds
                C.ScrollIndicator.vertical: C.ScrollIndicator { }

                Column {
                    id: groupsColumn
                    width: groupsView.width - (sheet.wide ? 12 : 0)
                    spacing: sheet.spacing

                    // A layer group on the classic card.
                    Column {
                        objectName: "card-designer-needs-design"
                        visible: sheet.designer !== null && sheet.designer.classic && sheet.designer.group !== "template"
                        width: parent.width
                        spacing: 8
                        topPadding: 16
                        bottomPadding: 16
                        PmText { text: "The classic card has no layers to edit." }
                        ActionButton {
                            objectName: "card-designer-start"
                            label: "Start from " + (sheet.designer && sheet.designer.templates.length > 0 ? sheet.designer.templates[0].name : "")
                            onClicked: sheet.designer.startFromFirstTemplate()
                        }
                    }

                    // Template: the classic tile, the templates, the presets.
                    Column {
                        objectName: "card-designer-template-group"
                        visible: sheet.designer !== null && sheet.designer.group === "template"
                        width: parent.width
                        spacing: 4
                        Heading { text: "Templates" }
                        Hint { text: "Start from one, then change anything." }
                        Flow {
                            width: parent.width
                            spacing: 8
                            C.Button {
                                objectName: "card-template-classic"
                                width: 132
                                // The picture is 124 wide: four on each side, whatever the style's padding.
                                leftPadding: 4
                                rightPadding: 4
                                topPadding: 4
                                bottomPadding: 4
                                checkable: true
                                checked: sheet.designer !== null && sheet.designer.classic
                                text: "Classic"
                                Accessible.name: "Classic"
                                Accessible.description: sheet.designer && sheet.designer.kind === "audio" ? "The PELMORA audio card" : "The PELMORA card"
                                onClicked: sheet.designer.useClassic()
                                contentItem: Column {
                                    spacing: 4
                                    Rectangle {
                                        width: 124
                                        height: 124 / 0.8
                                        color: "black"
                                        radius: PmThemeX.squareCorners ? 0 : 10
                                        PmText { anchors.centerIn: parent; text: "PELMORA"; color: "#FFFF00"; font.family: "Bricolage"; font.pixelSize: 13; font.weight: 800 }
                                    }
                                    PmText { width: 124; elide: Text.ElideRight; text: "Classic" }
                                }
                            }
                            Repeater {
                                model: sheet.designer ? sheet.designer.templates : []
                                delegate: C.Button {
                                    id: tile
                                    required property var modelData
                                    objectName: "card-template-" + modelData.id
                                    width: 132
                                    leftPadding: 4
                                    rightPadding: 4
                                    topPadding: 4
                                    bottomPadding: 4
                                    checkable: true
                                    checked: sheet.designer.templateId === modelData.id
                                    text: modelData.name
                                    Accessible.name: modelData.name
                                    Accessible.description: modelData.description
                                    onClicked: sheet.designer.useTemplate(modelData.id)
                                    contentItem: Column {
                                        spacing: 4
                                        Rectangle {
                                            width: 124
                                            height: 124 / thumb.aspect
                                            color: PmColors.well
                                            radius: PmThemeX.squareCorners ? 0 : 10
                                            clip: true
                                            CardDesignPicture {
                                                id: thumb
                                                anchors.fill: parent
                                                designer: sheet.designer
                                                templateId: tile.modelData.id
                                                settleMs: 0
                                            }
                                        }
                                        PmText { width: 124; elide: Text.ElideRight; text: tile.modelData.name }
                                        PmText {
                                            width: 124
                                            maximumLineCount: 2
                                            wrapMode: Text.WordWrap
                                            elide: Text.ElideRight
                                            textStyle: PmThemeX.text.bodySmall
                                            color: PmColors.inkFaint
                                            text: tile.modelData.description
                                        }
                                    }
                                }
                            }
                        }
                        Heading { text: "Your presets" }
                        Hint {
                            visible: sheet.designer !== null && sheet.designer.presets.length === 0
                            text: "Save a design you like to use it again."
                        }
                        Flow {
                            width: parent.width
                            spacing: 4
                            Repeater {
                                model: sheet.designer ? sheet.designer.presets : []
                                delegate: Row {
                                    required property var modelData
                                    spacing: 0
                                    C.Button {
                                        objectName: "card-preset-" + parent.modelData.name
                                        text: parent.modelData.name
                                        Accessible.name: "Preset " + parent.modelData.name
                                        onClicked: sheet.designer.usePreset(parent.modelData.name)
                                    }
                                    C.ToolButton {
                                        objectName: "card-preset-delete-" + parent.modelData.name
                                        display: C.AbstractButton.IconOnly
                                        contentItem: PmIcon { name: "close"; size: 12; color: PmColors.inkMuted }
                                        C.ToolTip.visible: hovered
                                        C.ToolTip.text: text
                                        text: "Delete the preset " + parent.modelData.name
                                        Accessible.name: text
                                        onClicked: sheet.designer.deletePreset(parent.modelData.name)
                                    }
                                }
                            }
                        }
                        Item { width: 1; height: 4 }
                        ActionButton {
                            objectName: "card-preset-save"
                            label: "Save as preset…"
                            enabled: sheet.designer !== null && !sheet.designer.classic
                            onClicked: presetNameDialog.ask()
                        }
                    }

                    // Background.
                    Loader {
                        width: parent.width
                        active: sheet.designer !== null && !sheet.designer.classic && sheet.designer.group === "background"
                        visible: active
                        sourceComponent: Component {
                    Column {
                        objectName: "card-designer-background-group"
                        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
                        readonly property string fill: revision >= 0 && sheet.designer && !sheet.designer.classic ? sheet.designer.value("background.kind") : ""
                        readonly property string pattern: revision >= 0 && sheet.designer && !sheet.designer.classic ? sheet.designer.value("background.pattern") : ""
                        readonly property int stops: revision >= 0 && sheet.designer && !sheet.designer.classic && sheet.designer.value("background.colors.2") !== undefined ? 3 : 2
                        width: parent ? parent.width : 0
                        spacing: 2
                        Heading { text: "Fill" }
                        FieldChips {
                            field: "background.kind"
                            label: "Fill"
                            keyPrefix: "card-fill"
                            choices: [["solid", "Colour"], ["linear", "Linear gradient"], ["radial", "Radial gradient"], ["image", "Photo"]]
                        }
                        FieldColour { visible: parent.fill === "solid" || parent.fill === "image"; field: "background.color"; label: "Colour" }
                        FieldColour { visible: parent.fill === "linear" || parent.fill === "radial"; field: "background.colors.0"; label: "Colour 1" }
                        FieldColour { visible: parent.fill === "linear" || parent.fill === "radial"; field: "background.colors.1"; label: "Colour 2" }
                        FieldColour { visible: (parent.fill === "linear" || parent.fill === "radial") && parent.stops === 3; field: "background.colors.2"; label: "Colour 3" }
                        C.Switch {
                            objectName: "card-gradient-three"
                            visible: parent.fill === "linear" || parent.fill === "radial"
                            text: "Three colours"
                            checked: parent.stops === 3
                            Accessible.name: "Three colours"
                            onToggled: sheet.designer.setThreeColours(checked)
                        }
                        FieldSlider { visible: parent.fill === "linear"; field: "background.angle" }
                        FieldSlider { visible: parent.fill === "radial"; field: "background.centerX" }
                        FieldSlider { visible: parent.fill === "radial"; field: "background.centerY" }
                        FieldSlider { visible: parent.fill === "radial"; field: "background.radius" }
                        Hint {
                            visible: parent.fill === "image"
                            text: !sheet.designer ? "" : sheet.designer.kind === "audio"
                                ? "The track's cover art, or the post's photo. Without either, the card is the colour below."
                                : sheet.designer.postScope
                                    ? "The card's background photo, with its placement, colours, blur, dimming, tint and gradient."
                                    : "Each post's card background photo. Without one, the card is the colour below."
                        }
                        PillButton {
                            objectName: "card-designer-photo"
                            visible: parent.fill === "image" && sheet.backgroundSheetAnswered && sheet.designer !== null
                                && sheet.designer.canOpenPhotoSheet
                            label: "Choose and adjust the photo…"
                            icon: "image"
                            onPressed: sheet.designer.openPhotoSheet()
                        }
                        FieldSlider { visible: parent.fill === "image" && sheet.designer.kind === "audio"; field: "background.photoBlur" }
                        FieldSlider { visible: parent.fill === "image" && sheet.designer.kind === "audio"; field: "background.photoDimming" }
                        FieldSlider { visible: parent.fill === "image" && sheet.designer.kind === "audio"; field: "background.photoZoom" }
                        FieldSlider { visible: parent.fill === "image" && sheet.designer.kind === "audio"; field: "background.photoOffsetX" }
                        FieldSlider { visible: parent.fill === "image" && sheet.designer.kind === "audio"; field: "background.photoOffsetY" }
                        Heading { text: "Pattern" }
                        FieldChips {
                            field: "background.pattern"
                            label: "Pattern"
                            keyPrefix: "card-pattern"
                            choices: [["none", "None"], ["stripes", "Stripes"], ["dots", "Dots"], ["grid", "Grid"]]
                        }
                        FieldColour { visible: parent.pattern !== "none"; field: "background.patternColor"; label: "Pattern"; withOpacity: true }
                        FieldSlider { visible: parent.pattern !== "none"; field: "background.patternScale" }
                        FieldSlider { visible: parent.pattern !== "none"; field: "background.patternThickness" }
                        FieldSlider { visible: parent.pattern === "stripes"; field: "background.patternAngle" }
                        Heading { text: "Finish" }
                        FieldSlider { objectName: "card-grain"; field: "background.grain" }
                        FieldSlider { objectName: "card-vignette"; field: "background.vignette" }
                    }
                        }
                    }

                    // Cover.
                    Loader {
                        width: parent.width
                        active: sheet.designer !== null && !sheet.designer.classic && sheet.designer.group === "cover"
                        visible: active
                        sourceComponent: Component {
                    Column {
                        objectName: "card-designer-cover-group"
                        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
                        readonly property bool shown: revision >= 0 && sheet.designer && !sheet.designer.classic && sheet.designer.value("cover.visible") === true
                        width: parent ? parent.width : 0
                        spacing: 2
                        FieldSwitch { field: "cover.visible"; label: sheet.designer && sheet.designer.kind === "text" ? "Show the photo" : "Show the cover" }
                        Heading { visible: parent.shown; text: "Shape" }
                        FieldChips {
                            visible: parent.shown
                            field: "cover.shape"
                            label: "Shape"
                            keyPrefix: "card-cover-shape"
                            choices: [["square", "Square"], ["rounded", "Rounded"], ["circle", "Circle"], ["vinyl", "Vinyl"]]
                        }
                        FieldSlider { visible: parent.shown; field: "cover.size" }
                        FieldSlider { visible: parent.shown && sheet.designer.value("cover.shape") === "rounded"; field: "cover.cornerRadius" }
                        FieldSlider { visible: parent.shown; field: "cover.rotation" }
                        Heading { visible: parent.shown; text: "Border" }
                        FieldSlider { visible: parent.shown; field: "cover.borderWidth" }
                        FieldColour { visible: parent.shown && sheet.designer.value("cover.borderWidth") > 0; field: "cover.borderColor"; label: "Colour" }
                        Heading { visible: parent.shown; text: "Shadow" }
                        FieldSlider { visible: parent.shown; field: "cover.shadow" }
                        FieldSlider { visible: parent.shown; field: "cover.shadowBlur" }
                        FieldSlider { visible: parent.shown; field: "cover.shadowOffsetY" }
                    }
                        }
                    }

                    // Waveform.
                    Loader {
                        width: parent.width
                        active: sheet.designer !== null && !sheet.designer.classic && sheet.designer.group === "waveform"
                        visible: active
                        sourceComponent: Component {
                    Column {
                        objectName: "card-designer-waveform-group"
                        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
                        readonly property bool shown: revision >= 0 && sheet.designer && !sheet.designer.classic && sheet.designer.value("waveform.visible") === true
                        width: parent ? parent.width : 0
                        spacing: 2
                        FieldSwitch { field: "waveform.visible"; label: "Show the waveform" }
                        Heading { visible: parent.shown; text: "Style" }
                        FieldChips {
                            visible: parent.shown
                            field: "waveform.style"
                            label: "Style"
                            keyPrefix: "card-waveform-style"
                            choices: [["bars", "Bars"], ["line", "Line"], ["mirrored", "Mirrored"], ["dots", "Dots"]]
                        }
                        FieldColour { visible: parent.shown; field: "waveform.color"; label: "Colour" }
                        FieldSlider { visible: parent.shown; field: "waveform.opacity" }
                        FieldSlider { visible: parent.shown; field: "waveform.thickness" }
                        FieldSlider { visible: parent.shown; field: "waveform.bars" }
                        FieldSlider { visible: parent.shown; field: "waveform.height" }
                        FieldSlider { visible: parent.shown; field: "waveform.width" }
                    }
                        }
                    }

                    // Text: the blocks, then the selected block's controls.
                    Loader {
                        width: parent.width
                        active: sheet.designer !== null && !sheet.designer.classic && sheet.designer.group === "text"
                        visible: active
                        sourceComponent: Component {
                    Column {
                        id: textGroup
                        objectName: "card-designer-text-group"
                        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
                        readonly property int picked: revision >= 0 && sheet.designer ? sheet.designer.pickedBlock : -1
                        readonly property bool hasBlock: picked >= 0
                        readonly property string role: hasBlock ? sheet.designer.blocks[picked].role : ""
                        width: parent ? parent.width : 0
                        spacing: 2
                        Heading { text: "Text blocks" }
                        Flow {
                            id: blockChips
                            width: parent.width
                            spacing: 4
                            Repeater {
                                model: sheet.designer ? sheet.designer.blocks : []
                                delegate: C.Button {
                                    required property var modelData
                                    objectName: "card-block-" + modelData.index
                                    text: modelData.name
                                    checkable: true
                                    checked: blockChips.parent.picked === modelData.index
                                    flat: !checked
                                    Accessible.name: "Block " + modelData.name
                                    onClicked: sheet.designer.block = modelData.index
                                }
                            }
                            C.Button {
                                id: addBlock
                                objectName: "card-block-add"
                                text: "Add"
                                enabled: sheet.designer !== null && sheet.designer.canAddBlock
                                contentItem: Row {
                                    spacing: 6
                                    PmIcon { anchors.verticalCenter: parent.verticalCenter; name: "add"; size: 14; color: addBlock.enabled ? PmColors.ink : PmColors.inkFaint }
                                    PmText { anchors.verticalCenter: parent.verticalCenter; text: addBlock.text; color: addBlock.enabled ? PmColors.ink : PmColors.inkFaint }
                                }
                                Accessible.name: "Add a text block"
                                C.ToolTip.visible: hovered
                                C.ToolTip.text: "Add a text block"
                                onClicked: addMenu.open()
                                C.Menu {
                                    id: addMenu
                                    objectName: "card-block-add-menu"
                                    y: addBlock.height
                                    Repeater {
                                        model: sheet.designer ? sheet.designer.addableRoles : []
                                        delegate: C.MenuItem {
                                            required property var modelData
                                            objectName: "card-block-add-" + modelData.role
                                            text: modelData.label
                                            Accessible.name: modelData.label
                                            onTriggered: sheet.designer.addBlock(modelData.role)
                                        }
                                    }
                                }
                            }
                        }
                        FieldSwitch { visible: parent.hasBlock; field: "block.visible"; label: "Show this block" }
                        C.TextArea {
                            id: blockWordsField
                            objectName: "card-block-text-" + parent.picked
                            visible: parent.role === "custom"
                            width: parent.width
                            wrapMode: TextEdit.Wrap
                            placeholderText: "Words"
                            Accessible.name: "Words"
                            text: parent.hasBlock && parent.role === "custom" ? sheet.designer.value("block.text") || "" : ""
                            onTextChanged: if (activeFocus) sheet.designer.setText("block.text", text)
                            EmojiTargetField { field: blockWordsField; defaultTarget: true; onTextInserted: (text) => sheet.designer.setText("block.text", text) }
                        }
                        EmojiButton { objectName: "card-words-characters"; visible: parent.role === "custom"; size: 36 }
                        Heading { visible: parent.hasBlock; text: "Font" }
                        C.Button {
                            id: fontButton
                            objectName: "card-block-font"
                            visible: parent.hasBlock
                            width: parent.width
                            text: parent.revision >= 0 && sheet.designer ? sheet.designer.blockFontLabel : ""
                            Accessible.name: "Font: " + text
                            contentItem: Row {
                                spacing: 8
                                PmIcon { anchors.verticalCenter: parent.verticalCenter; name: "font"; size: 16 }
                                PmText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: fontButton.availableWidth - 24
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    text: fontButton.text
                                }
                            }
                            onClicked: fontPicker.openFor(sheet.opener.blockFontChoice(), sheet.designer.frameNetwork,
                                sheet.designer.blockFontTitle)
                        }
                        CustomFontReadiness {
                            id: blockFontReadiness
                            fonts: sheet.fonts
                            // Not "parent": a plain object has none, and the name would reach the sheet's.
                            font: textGroup.revision >= 0 && sheet.designer ? sheet.designer.blockCustomFont : ({})
                        }
                        PmText {
                            objectName: "card-block-missing-font"
                            visible: parent.hasBlock && blockFontReadiness.missing
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: parent.revision >= 0 && sheet.designer ? sheet.designer.blockMissingFontNote : ""
                            textStyle: PmThemeX.text.bodySmall
                            color: PmColors.warning
                        }
                        MissingFontDownloadButton {
                            width: parent.width
                            visible: parent.hasBlock && blockFontReadiness.missing && model.shown
                            fonts: sheet.fonts
                            settings: sheet.settings
                            font: blockFontReadiness.font
                            toastHost: sheet.contentItem
                        }
                        FieldSlider { visible: parent.hasBlock; field: "block.size" }
                        FieldSwitch { visible: parent.hasBlock; field: "block.autoFit"; label: "Smaller to fit" }
                        FieldSlider { visible: parent.hasBlock; field: "block.weight" }
                        Row {
                            visible: parent.hasBlock
                            spacing: 4
                            FieldSwitch { field: "block.italic"; label: "Italic" }
                            FieldSwitch { field: "block.uppercase"; label: "Capitals" }
                        }
                        FieldSlider { visible: parent.hasBlock; field: "block.letterSpacing" }
                        FieldSlider { visible: parent.hasBlock; field: "block.lineHeight" }
                        Heading { visible: parent.hasBlock; text: "Alignment" }
                        FieldChips {
                            visible: parent.hasBlock
                            field: "block.alignment"
                            label: "Alignment"
                            keyPrefix: "card-block-alignment"
                            choices: [["left", "Left"], ["center", "Centre"], ["right", "Right"], ["justify", "Justify"], ["distributed", "Distributed"]]
                        }
                        FieldColour { visible: parent.hasBlock; field: "block.color"; label: "Colour"; withOpacity: true }
                        Heading { visible: parent.hasBlock; text: "Outline" }
                        FieldSlider { visible: parent.hasBlock; field: "block.outlineWidth" }
                        FieldColour { visible: parent.hasBlock && sheet.designer.value("block.outlineWidth") > 0; field: "block.outlineColor"; label: "Colour" }
                        Heading { visible: parent.hasBlock; text: "Shadow" }
                        FieldSlider { visible: parent.hasBlock; field: "block.shadowBlur" }
                        FieldSlider { visible: parent.hasBlock; field: "block.shadowOffsetY" }
                        FieldColour {
                            visible: parent.hasBlock && (sheet.designer.value("block.shadowBlur") > 0 || sheet.designer.value("block.shadowOffsetY") !== 0)
                            field: "block.shadowColor"
                            label: "Shadow"
                            withOpacity: true
                        }
                        Heading { visible: parent.hasBlock; text: "Room" }
                        FieldSlider { visible: parent.hasBlock; field: "block.maxLines" }
                        FieldSlider { visible: parent.hasBlock; field: "block.maxHeight" }
                        FieldSlider { visible: parent.hasBlock; field: "block.gapBefore" }
                        Row {
                            visible: parent.hasBlock
                            spacing: 8
                            topPadding: 12
                            C.Button {
                                id: earlier
                                objectName: "card-block-earlier"
                                text: "Earlier"
                                enabled: sheet.designer !== null && parent.parent.revision >= 0 && sheet.designer.canMoveBlockEarlier
                                Accessible.name: "Move the block earlier"
                                contentItem: Row {
                                    spacing: 6
                                    PmIcon { anchors.verticalCenter: parent.verticalCenter; name: "arrow_up"; size: 14; color: earlier.enabled ? PmColors.ink : PmColors.inkFaint }
                                    PmText { anchors.verticalCenter: parent.verticalCenter; text: earlier.text; color: earlier.enabled ? PmColors.ink : PmColors.inkFaint }
                                }
                                onClicked: sheet.designer.moveBlock(-1)
                            }
                            C.Button {
                                id: later
                                objectName: "card-block-later"
                                text: "Later"
                                enabled: sheet.designer !== null && parent.parent.revision >= 0 && sheet.designer.canMoveBlockLater
                                Accessible.name: "Move the block later"
                                contentItem: Row {
                                    spacing: 6
                                    PmIcon { anchors.verticalCenter: parent.verticalCenter; name: "arrow_down"; size: 14; color: later.enabled ? PmColors.ink : PmColors.inkFaint }
                                    PmText { anchors.verticalCenter: parent.verticalCenter; text: later.text; color: later.enabled ? PmColors.ink : PmColors.inkFaint }
                                }
                                onClicked: sheet.designer.moveBlock(1)
                            }
                            C.Button {
                                id: remove
                                objectName: "card-block-remove"
                                text: "Remove"
                                Accessible.name: "Remove the block"
                                contentItem: Row {
                                    spacing: 6
                                    PmIcon { anchors.verticalCenter: parent.verticalCenter; name: "delete"; size: 14; color: PmColors.danger }
                                    PmText { anchors.verticalCenter: parent.verticalCenter; text: remove.text; color: PmColors.danger }
                                }
                                onClicked: sheet.designer.removeBlock()
                            }
                        }
                    }
                        }
                    }

                    // Layout.
                    Loader {
                        width: parent.width
                        active: sheet.designer !== null && !sheet.designer.classic && sheet.designer.group === "layout"
                        visible: active
                        sourceComponent: Component {
                    Column {
                        id: layoutGroup
                        objectName: "card-designer-layout-group"
                        readonly property int revision: sheet.designer ? sheet.designer.revision : 0
                        readonly property int shownElement: revision >= 0 && sheet.designer ? sheet.designer.shownElement : -3
                        readonly property string elementField: shownElement === -2 ? "cover" : shownElement === -1 ? "waveform" : "block"
                        width: parent ? parent.width : 0
                        spacing: 2
                        Heading { text: "Margin" }
                        FieldSlider { objectName: "card-margin"; field: "margin" }
                        Hint { text: "Room around everything. Full-screen stories also keep clear of the network's buttons." }
                        C.Switch {
                            objectName: "card-place-clear"
                            visible: sheet.designer !== null && sheet.designer.kind === "text"
                            width: parent.width
                            text: "Keep the words and handle clear of the pictures"
                            checked: parent.revision >= 0 && sheet.designer !== null && !sheet.designer.classic
                                && (sheet.designer.value("placeWords") === true || sheet.designer.value("placeHandle") === true)
                            Accessible.name: text
                            onToggled: sheet.designer.setPlaceClear(checked)
                        }
                        Heading { visible: layoutGroup.shownElement !== -3; text: "Place" }
                        Flow {
                            visible: layoutGroup.shownElement !== -3
                            width: parent.width
                            spacing: 4
                            Repeater {
                                model: sheet.designer ? sheet.designer.elements : []
                                delegate: C.Button {
                                    required property var modelData
                                    objectName: "card-layout-element-" + modelData.id
                                    text: modelData.label
                                    checkable: true
                                    checked: layoutGroup.shownElement === modelData.id
                                    flat: !checked
                                    Accessible.name: "Place " + modelData.label
                                    onClicked: {
                                        sheet.designer.element = modelData.id
                                        if (modelData.id >= 0)
                                            sheet.designer.block = modelData.id
                                    }
                                }
                            }
                        }
                        Row {
                            visible: layoutGroup.shownElement !== -3
                            spacing: 16
                            AnchorGrid { field: layoutGroup.elementField + ".anchor" }
                            Hint {
                                width: 220
                                text: layoutGroup.shownElement < 0 ? "Where it sits in the card."
                                    : "Blocks at the same spot stack in their order. Change it in Text."
                            }
                        }
                        FieldSlider { visible: layoutGroup.shownElement !== -3; field: layoutGroup.elementField + ".offsetX" }
                        FieldSlider { visible: layoutGroup.shownElement !== -3; field: layoutGroup.elementField + ".offsetY" }
                        FieldSlider { visible: layoutGroup.shownElement >= -1; field: layoutGroup.elementField + ".width" }
                    }
                        }
                    }

                }
            }
        }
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
                objectName: "card-designer-done"
                label: "Done"
                compact: true
                Accessible.name: "Done"
                onTapped: sheet.designer ? sheet.designer.close() : sheet.close()
            }
            PillButton {
                objectName: "card-designer-default"
                visible: sheet.designer !== null && sheet.designer.postScope
                label: "Use for new posts"
                Accessible.name: "Use for new posts"
                onPressed: sheet.designer.useForNewPosts()
            }
            PillButton {
                objectName: "card-designer-reset"
                visible: sheet.designer !== null && sheet.designer.canResetToTemplate
                icon: "reset"
                label: "Back to the template"
                Accessible.name: "Back to the template"
                onPressed: sheet.designer.resetToTemplate()
            }
        }
    }
}
