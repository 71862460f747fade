import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// One row of a settings section: its texts and the control its kind asks for. The row keeps no copy of
// the setting: it shows what the controller reads and hands every change back to it.
Item {
    id: row
    property var spec: ({})
    property SettingsScreenState controller
    readonly property string kind: spec.kind || "note"
    readonly property string key: spec.key || ""
    // Read again on every change of the settings.
    readonly property var value: controller && key !== "" ? (controller.revision, controller.valueOf(key)) : undefined
    readonly property bool compact: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)
    // A row whose choices do not fit beside its texts puts them on a line of their own.
    readonly property bool stacked: ((spec.stackOnCompact || false) && compact)
        || (kind === "segmented" && trailing.item !== null && trailing.item.naturalWidth > content.width * 0.55)
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    // The card style and the card font are chosen on miniature cards under the row's texts.
    readonly property bool swatches: key === "textCardTheme" || key === "textCardFont"
    readonly property bool hasTrailing: kind === "toggle" || kind === "demoWorkspace" || (kind === "segmented" && !swatches)
        || kind === "dataFolder" || kind === "accent" || kind === "navigationColor" || kind === "background"
        || kind === "exportPosts" || kind === "deleteEverything"
        || pill !== ""
    readonly property string pill: controller && key !== "" ? (controller.revision, controller.pillOf(key)) : ""

    readonly property bool hasPicture: controller ? (controller.revision, controller.valueOf("backgroundImagePath") !== null
        && controller.valueOf("backgroundImagePath") !== undefined && controller.valueOf("backgroundImagePath") !== "") : false
    property var picker: null

    function pickPicture() {
        if (!picker)
            picker = pickerComponent.createObject(row, { currentFolder: row.controller.backgroundFolder() })
        picker.open()
    }

    objectName: "setting-" + (key !== "" ? key : spec.title)
    implicitHeight: content.implicitHeight + 2 * inset

    function flip() {
        if (kind === "toggle")
            controller.write(key, !value)
        else if (kind === "demoWorkspace")
            controller.setDemo(!controller.demo)
    }

    MouseArea {
        anchors.fill: parent
        enabled: row.kind === "toggle" || row.kind === "demoWorkspace"
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.flip()
    }

    Column {
        id: content
        x: 20
        y: row.inset
        width: row.width - 40
        spacing: 12

        GridLayout {
            width: parent.width
            columns: row.stacked ? 1 : 2
            columnSpacing: 16
            rowSpacing: 12

            Column {
                Layout.fillWidth: true
                spacing: 2
                PmText {
                    width: parent.width
                    textStyle: PmThemeX.text.titleSmall
                    text: row.spec.title || ""
                    color: PmColors.ink
                    wrapMode: Text.WordWrap
                }
                PmText {
                    objectName: row.objectName + "-description"
                    width: parent.width
                    visible: text !== ""
                    textStyle: row.kind === "dataFolder" ? PmThemeX.mono : PmThemeX.text.bodySmall
                    text: row.kind === "seeThrough" ? (row.controller.revision, row.controller.seeThroughDescription())
                        : row.kind === "mediaSize" ? row.controller.mediaSizeText
                        : (row.spec.description || "")
                    color: PmColors.inkMuted
                    wrapMode: row.kind === "dataFolder" ? Text.WrapAnywhere : Text.WordWrap
                }
            }

            Loader {
                id: trailing
                Layout.alignment: row.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
                active: row.hasTrailing
                visible: active
                Layout.maximumWidth: row.stacked ? content.width : content.width * 0.55
                sourceComponent: row.kind === "segmented" ? segments
                    : row.kind === "dataFolder" ? copyButton
                    : row.kind === "accent" ? accentSwatches
                    : row.kind === "navigationColor" ? navigationColor
                    : row.kind === "background" ? backgroundChoice
                    : row.kind === "exportPosts" ? exportButton
                    : row.kind === "deleteEverything" ? deleteButton
                    : row.pill !== "" ? pillView : toggleSwitch
            }
        }

        // The miniature cards, each drawn as the settings would draw it.
        Flow {
            objectName: row.objectName + "-swatches"
            visible: row.swatches
            width: parent.width
            spacing: 12
            TextCardSwatchesState {
                id: swatchPictures
                settings: row.swatches ? AppState.settings : null
                files: AppState.composerFiles
                key: row.key
                values: row.swatches ? row.spec.options.map(function(option) { return option.value }) : []
            }
            Repeater {
                model: row.swatches ? row.spec.options : []
                delegate: TextCardSwatch {
                    required property var modelData
                    objectName: row.objectName + "-" + modelData.value
                    label: modelData.label
                    chosen: row.value === modelData.value
                    picture: swatchPictures.pictures[modelData.value] || ""
                    onClicked: if (row.enabled) row.controller.write(row.key, modelData.value)
                }
            }
        }

        // The options of a choice row, one line each.
        Column {
            width: parent.width
            visible: row.kind === "choice" && !row.swatches
            spacing: 2
            Repeater {
                model: row.kind === "choice" && !row.swatches ? row.spec.options : []
                delegate: Rectangle {
                    id: line
                    required property var modelData
                    readonly property bool chosen: row.value === modelData.value
                    objectName: row.objectName + "-" + modelData.value
                    width: parent.width
                    height: lineColumn.implicitHeight + 16
                    radius: PmThemeX.radius(10)
                    color: lineMouse.containsMouse ? PmColors.hover : "transparent"
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checked: chosen
                    C.RadioButton {
                        id: radio
                        Accessible.name: line.modelData.label
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        checked: line.chosen
                        // The row owns the value; the button only asks for it.
                        onToggled: {
                            checked = Qt.binding(() => line.chosen)
                            row.controller.write(row.key, line.modelData.value)
                        }
                    }
                    Column {
                        id: lineColumn
                        x: radio.x + radio.width + 8
                        y: 8
                        width: parent.width - x - 8
                        PmText {
                            width: parent.width
                            text: line.modelData.label
                            weight: line.chosen ? Font.DemiBold : Font.Normal
                            color: PmColors.ink
                            wrapMode: Text.WordWrap
                        }
                        PmText {
                            width: parent.width
                            visible: text !== ""
                            textStyle: PmThemeX.text.bodySmall
                            text: line.modelData.detail
                            color: PmColors.inkFaint
                            wrapMode: Text.WordWrap
                        }
                    }
                    MouseArea {
                        id: lineMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.controller.write(row.key, line.modelData.value)
                    }
                }
            }
        }

        // The see-through navigation bar: how much shows through, how blurred, under which tint.
        Loader {
            width: parent.width
            active: row.kind === "seeThrough"
            visible: active
            sourceComponent: seeThroughLines
        }
        // The background picture: its thumbnail, another or none, and how blurred and dimmed it is.
        Loader {
            width: parent.width
            active: row.kind === "background" && row.hasPicture
            visible: active
            sourceComponent: pictureLines
        }

        // A scale row: the slider, its value and the reset to the default.
        RowLayout {
            width: parent.width
            visible: row.kind === "scale"
            spacing: 12
            C.Slider {
                id: slider
                objectName: row.objectName + "-slider"
                Accessible.name: row.spec.title || ""
                Layout.fillWidth: true
                from: row.spec.from || 0
                to: row.spec.to || 1
                stepSize: row.spec.step || 0
                snapMode: C.Slider.SnapAlways
                value: typeof row.value === "number" ? row.value : (row.spec.resetValue || 0)
                onMoved: {
                    row.controller.write(row.key, value)
                    value = Qt.binding(() => typeof row.value === "number" ? row.value : (row.spec.resetValue || 0))
                }
            }
            PmText {
                objectName: row.objectName + "-label"
                text: Math.round((typeof row.value === "number" ? row.value : 1) * 100) + "%"
                tabular: true
            }
            C.Button {
                objectName: row.objectName + "-reset"
                text: "Reset"
                flat: true
                enabled: row.value !== row.spec.resetValue
                onClicked: row.controller.reset(row.key)
            }
        }
    }

    Component {
        id: toggleSwitch
        C.Switch {
            objectName: row.objectName + "-switch"
            Accessible.name: row.spec.title || ""
            checked: row.kind === "demoWorkspace" ? row.controller.demo : row.value === true
            onToggled: {
                checked = Qt.binding(() => row.kind === "demoWorkspace" ? row.controller.demo : row.value === true)
                row.flip()
            }
        }
    }

    Component {
        id: segments
        // The choices on one line while they fit; on a narrower row they go on as many lines as they need.
        Item {
            id: segmentBox
            readonly property real naturalWidth: {
                let sum = 0
                for (let i = 0; i < segmentRepeater.count; ++i) {
                    const segment = segmentRepeater.itemAt(i)
                    if (segment)
                        sum += segment.width
                }
                return sum
            }
            implicitWidth: Math.min(naturalWidth, content.width)
            implicitHeight: segmentFlow.implicitHeight
            Flow {
                id: segmentFlow
                width: segmentBox.width
                spacing: 0
                Repeater {
                    id: segmentRepeater
                    model: row.spec.options
                    delegate: Rectangle {
                        id: segment
                        required property var modelData
                        required property int index
                        readonly property bool chosen: row.value === modelData.value
                        objectName: row.objectName + "-" + modelData.value
                        width: segmentLabel.implicitWidth + 28
                        height: 36
                        radius: PmThemeX.radius(8)
                        color: chosen ? PmColors.accentSoft : (segmentMouse.containsMouse ? PmColors.hover : PmColors.surface)
                        border.width: 1
                        border.color: chosen ? PmColors.accent : PmColors.borderStrong
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.checked: chosen
                        PmText {
                            id: segmentLabel
                            anchors.centerIn: parent
                            text: segment.modelData.label
                            textStyle: PmThemeX.text.labelLarge
                            color: segment.chosen ? PmColors.accent : PmColors.ink
                        }
                        MouseArea {
                            id: segmentMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: row.controller.write(row.key, segment.modelData.value)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: copyButton
        C.ToolButton {
            objectName: row.objectName + "-copy"
            // The icon alone: a label from the style would be drawn over it.
            Accessible.name: "Copy"
            C.ToolTip.visible: hovered
            C.ToolTip.text: "Copy"
            onClicked: row.controller.copyDataFolder()
            PmIcon { anchors.centerIn: parent; name: "copy"; color: PmColors.inkMuted }
        }
    }

    Component {
        id: pillView
        StatusPill {
            objectName: row.objectName + "-pill"
            label: row.pill
        }
    }

    Component {
        id: accentSwatches
        Flow {
            width: Math.min(row.stacked ? content.width : content.width * 0.55, 420)
            spacing: 6
            Repeater {
                model: row.controller ? row.controller.accentSwatches : []
                delegate: Swatch {
                    required property var modelData
                    readonly property bool chosen: modelData.selected
                    objectName: "setting-accent-" + modelData.value
                    swatch: modelData.color
                    label: modelData.label
                    selected: modelData.selected
                    onClicked: row.controller.write("accent", modelData.value)
                }
            }
            CustomColorButton {
                objectName: "setting-accent-custom-color"
                onClicked: row.controller.askColor("accent")
            }
        }
    }

    Component {
        id: navigationColor
        Row {
            spacing: 12
            ColorInUse {
                objectName: "setting-navigationChromeColor-inuse"
                anchors.verticalCenter: parent.verticalCenter
                readonly property var inUse: (row.controller.revision, row.controller.navigationColorInUse())
                dot: inUse.color
                label: inUse.label
            }
            CustomColorButton {
                objectName: "setting-navigationChromeColor-custom"
                onClicked: row.controller.askColor("navigation")
            }
        }
    }

    Component {
        id: backgroundChoice
        Row {
            spacing: 0
            Repeater {
                model: [{ value: "none", label: "None" }, { value: "image", label: "Image" }]
                delegate: Rectangle {
                    id: pictureSegment
                    required property var modelData
                    readonly property bool chosen: (modelData.value === "image") === row.hasPicture
                    objectName: "setting-backgroundImagePath-" + modelData.value
                    width: pictureLabel.implicitWidth + 28
                    height: 36
                    radius: PmThemeX.radius(8)
                    enabled: !row.controller.backgroundBusy
                    opacity: enabled ? 1 : 0.5
                    color: chosen ? PmColors.accentSoft : PmColors.surface
                    border.width: 1
                    border.color: chosen ? PmColors.accent : PmColors.borderStrong
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checked: chosen
                    PmText {
                        id: pictureLabel
                        anchors.centerIn: parent
                        text: pictureSegment.modelData.label
                        textStyle: PmThemeX.text.labelLarge
                        color: pictureSegment.chosen ? PmColors.accent : PmColors.ink
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            if (pictureSegment.modelData.value === "image")
                                row.pickPicture()
                            else if (row.hasPicture)
                                row.controller.removeBackground()
                        }
                    }
                }
            }
        }
    }

    Component {
        id: pickerComponent
        BackgroundPictureDialog {
            onAccepted: row.controller.chooseBackground(selectedFile)
        }
    }

    Component {
        id: seeThroughLines
        Column {
            spacing: 8
            SliderLine {
                width: parent.width
                controller: row.controller
                name: "Opacity"
                key: "navigationChromeOpacity"
                from: 0; to: 1; stepSize: 0.05
            }
            SliderLine {
                width: parent.width
                visible: row.hasPicture
                controller: row.controller
                name: "Blur"
                key: "navigationChromeBlur"
                from: 0; to: 24; stepSize: 1
                valueStyle: "blur"
            }
            Row {
                spacing: 12
                PmText { anchors.verticalCenter: parent.verticalCenter; text: "Tint"; width: 64; color: PmColors.ink }
                ColorInUse {
                    objectName: "setting-navigationChromeTint-inuse"
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property var inUse: (row.controller.revision, row.controller.tintInUse(PmColors.isDark))
                    dot: inUse.color
                    label: inUse.label
                }
                CustomColorButton {
                    objectName: "setting-navigationChromeTint-custom"
                    onClicked: row.controller.askColor("tint")
                }
            }
        }

    }

    Component {
        id: pictureLines
        Column {
            spacing: 8
            Row {
                spacing: 12
                Image {
                    objectName: "setting-backgroundImagePath-thumbnail"
                    width: 72
                    height: 48
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize: Qt.size(144, 96)
                    source: row.hasPicture ? (row.controller.revision, row.controller.backgroundPicture()) : ""
                    Accessible.name: "The background picture"
                    clip: true
                }
                C.Button {
                    objectName: "setting-backgroundImagePath-another"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Choose another"
                    enabled: !row.controller.backgroundBusy
                    onClicked: row.pickPicture()
                }
                C.Button {
                    objectName: "setting-backgroundImagePath-remove"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Remove"
                    flat: true
                    enabled: !row.controller.backgroundBusy
                    onClicked: row.controller.removeBackground()
                }
            }
            SliderLine {
                width: parent.width
                controller: row.controller
                name: "Blur"
                key: "backgroundBlur"
                from: 0; to: 40; stepSize: 1
                valueStyle: "blur"
                onRelease: true
            }
            SliderLine {
                width: parent.width
                controller: row.controller
                name: "Dim"
                key: "backgroundDim"
                from: 0; to: 1; stepSize: 0.05
            }
        }
    }

    property var exportDialog: null
    property var confirmDialog: null

    Component {
        id: exportButton
        PmButton {
            objectName: "setting-export-posts"
            text: "Export"
            iconName: "download"
            onClicked: {
                if (!row.exportDialog)
                    row.exportDialog = exportDialogComponent.createObject(row)
                row.exportDialog.selectedFile = row.controller.exportSuggestion()
                row.exportDialog.open()
            }
        }
    }
    Component {
        id: exportDialogComponent
        ExportPostsDialog {
            onAccepted: row.controller.exportPostsTo(selectedFile)
        }
    }

    Component {
        id: deleteButton
        C.Button {
            id: deleteControl
            objectName: "setting-delete-everything"
            text: "Delete\u2026"
            enabled: !row.controller.deleting
            contentItem: PmText {
                text: deleteControl.text
                textStyle: PmThemeX.text.labelLarge
                color: PmColors.danger
                horizontalAlignment: Text.AlignHCenter
            }
            background: Rectangle {
                PmFocusRing { shown: deleteControl.visualFocus; cornerRadius: parent.radius }
                implicitHeight: 36
                radius: PmThemeX.radius(18)
                color: deleteControl.hovered ? PmColors.dangerSoft : "transparent"
                border.width: 1
                border.color: PmColors.danger
            }
            onClicked: {
                // Made on the window's overlay at once, so that the first tap already shows it.
                if (!row.confirmDialog)
                    row.confirmDialog = confirmComponent.createObject(row, { parent: T.Overlay.overlay })
                row.confirmDialog.open()
            }
        }
    }
    Component {
        id: confirmComponent
        PmConfirmDialog {
            title: "Delete everything?"
            body: "This removes every account, key, post, draft, scheduled post and downloaded font from this device. Posts already published stay online. This cannot be undone."
            confirmLabel: "Delete everything"
            destructive: true
            onFinished: confirmed => { if (confirmed) row.controller.deleteEverything() }
        }
    }
}
