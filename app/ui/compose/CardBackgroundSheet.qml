import QtQuick
import QtQuick.Controls as C
import QtQuick.Dialogs as D
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Shell
import Pelmora.Compose

// "Card background": the plain card of the theme, or the post's words over a photo, with which photo, how it
// sits, its adjustments and overlays and how the words stand on it, for every text card of the post. The
// state decides every value and writes each edit to the composer at once; this only lays it out. A dialog on
// a wide window, a bottom sheet on a compact one. Closing it by any means changes nothing further.
PmSheet {
    id: sheet
    objectName: "card-background-sheet"
    property var composerStore: null
    /// Not read: the preview is drawn from the post being written itself.
    property var previewsStore: null
    property var settingsStore: null
    property var filesStore: null
    property var mediaImportStore: null
    property var draftKeeperStore: null
    /// The card the preview shows; the first network's card when empty.
    property string accountId: ""
    readonly property alias sheetState: bg
    readonly property real bodyWidth: Math.max(0, availableWidth - scrollBarRoom)
    readonly property bool sideBySide: bodyWidth >= 520
    readonly property real labelWidth: 88

    function openFor(account) {
        accountId = account || ""
        bg.open()
        open()
    }

    title: "Card background"
    closeButton: true
    maximumWidth: 680
    maximumHeight: 860
    scrollBar: true

    CardBackgroundSheetState {
        id: bg
        composer: sheet.composerStore
        mediaImport: sheet.mediaImportStore
        draftKeeper: sheet.draftKeeperStore
        files: sheet.filesStore
        accountId: sheet.accountId
        previewing: sheet.visible
        onToast: (message, icon) => { if (sheet.visible) PmToasts.show(sheet.contentItem, message, icon) }
    }

    function startPick() {
        bg.beginPick()
        picker.active = true
    }
    function choosePhoto() {
        if (bg.choosePhotoCard(true))
            startPick()
    }

    component Heading: PmText {
        textStyle: PmThemeX.text.labelLarge
        topPadding: 6
    }
    component Chip: PreviewOptionPill {
        toggle: true
    }

    PmText {
        width: sheet.bodyWidth
        text: "For every text card of this post."
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    Grid {
        width: sheet.bodyWidth
        columns: sheet.sideBySide ? 2 : 1
        columnSpacing: 20
        rowSpacing: 16

        // The plain card of the post's words on the network's card, the photo behind them; dragging moves the
        // photo.
        Item {
            width: sheet.sideBySide ? 200 : sheet.bodyWidth
            height: preview.height
            TextCardPicture {
                id: preview
                objectName: "card-background-preview"
                x: (parent.width - width) / 2
                width: Math.min(200, 360 * Math.max(0.1, bg.previewAspect))
                picture: bg.previewPicture
                aspect: bg.previewAspect
                failed: bg.previewFailed
                Accessible.role: Accessible.Graphic
                Accessible.name: bg.hasBackground ? "Card preview over your photo" : "Card preview"
                MouseArea {
                    anchors.fill: parent
                    enabled: bg.hasBackground
                    cursorShape: enabled ? Qt.OpenHandCursor : Qt.ArrowCursor
                    property real lastX: 0
                    property real lastY: 0
                    onPressed: (mouse) => { lastX = mouse.x; lastY = mouse.y }
                    onPositionChanged: (mouse) => {
                        bg.drag(mouse.x - lastX, mouse.y - lastY)
                        lastX = mouse.x
                        lastY = mouse.y
                    }
                }
            }
        }

        Column {
            id: controls
            width: sheet.sideBySide ? sheet.bodyWidth - 220 : sheet.bodyWidth
            spacing: 10

            Row {
                objectName: "card-background-kind"
                spacing: 6
                Chip {
                    objectName: "card-background-colour"
                    label: "Colour"
                    selected: !bg.hasBackground
                    onTapped: bg.choosePhotoCard(false)
                }
                Chip {
                    objectName: "card-background-photo"
                    label: "Photo"
                    selected: bg.hasBackground
                    onTapped: sheet.choosePhoto()
                }
            }
            PmText {
                objectName: "card-background-plain-note"
                visible: !bg.hasBackground
                width: controls.width
                text: bg.plainNote
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }

            Flow {
                objectName: "card-background-groups"
                visible: bg.hasBackground
                width: controls.width
                spacing: 6
                Repeater {
                    model: bg.groups
                    delegate: Chip {
                        required property var modelData
                        objectName: "card-background-group-" + modelData.value
                        label: modelData.label
                        selected: modelData.selected
                        onTapped: bg.group = modelData.value
                    }
                }
            }

            // Photo: the choices, the picker, fit, placement.
            Column {
                visible: bg.hasBackground && bg.group === "photo"
                width: controls.width
                spacing: 8
                Heading { text: "Photo" }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: bg.photos
                        delegate: Rectangle {
                            id: thumb
                            required property var modelData
                            objectName: "card-background-thumb-" + modelData.id
                            width: 64
                            height: 64
                            radius: PmThemeX.squareCorners ? 0 : 8
                            color: PmColors.well
                            border.width: modelData.selected ? 3 : 1
                            border.color: modelData.selected ? PmColors.accent : PmColors.borderStrong
                            clip: true
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.name
                            Accessible.selected: modelData.selected
                            Accessible.onPressAction: bg.selectPhoto(modelData.id)
                            Keys.onPressed: (event) => {
                                if (PmKeys.activates(event.key, event.modifiers)) {
                                    bg.selectPhoto(modelData.id)
                                    event.accepted = true
                                }
                            }
                            Image {
                                anchors.fill: parent
                                anchors.margins: thumb.border.width
                                source: thumb.modelData.address
                                sourceSize.width: 128
                                sourceSize.height: 128
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                            SwatchCheck {
                                visible: thumb.modelData.selected
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: 4
                            }
                            PmFocusRing { shown: thumb.activeFocus; cornerRadius: thumb.radius }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: bg.selectPhoto(thumb.modelData.id)
                            }
                        }
                    }
                }
                PillButton {
                    objectName: "card-background-pick"
                    label: bg.pickLabel
                    icon: "add_photo"
                    enabled: !bg.picking
                    opacity: enabled ? 1 : 0.5
                    onPressed: if (enabled) sheet.startPick()
                }
                PmText {
                    width: parent.width
                    text: "The photo is only used inside the card. It is not posted by itself. Drag the preview to move it."
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Heading { text: "Fit" }
                Row {
                    spacing: 6
                    Chip {
                        objectName: "card-background-fit-cover"
                        label: "Fill the card"
                        selected: bg.fit === "cover"
                        onTapped: bg.setFit("cover")
                    }
                    Chip {
                        objectName: "card-background-fit-contain"
                        label: "Whole photo"
                        selected: bg.fit === "contain"
                        onTapped: bg.setFit("contain")
                    }
                }
            }

            // The sliders of the shown group.
            Column {
                visible: bg.hasBackground
                width: controls.width
                spacing: 4
                Repeater {
                    model: bg.sliders
                    delegate: Column {
                        required property var modelData
                        width: controls.width
                        Heading {
                            visible: modelData.key === "card-background-blur" || modelData.key === "card-background-tint"
                                     || modelData.key === "card-background-gradient-angle"
                                     || modelData.key === "card-background-vignette"
                            text: modelData.key === "card-background-blur" ? "Adjust"
                                : modelData.key === "card-background-tint" ? "Tint"
                                : modelData.key === "card-background-gradient-angle" ? "Gradient" : "Vignette"
                        }
                        Repeater {
                            // The colour rows stand above the slider of their overlay.
                            model: modelData.key === "card-background-tint" ? bg.colourRows.slice(0, 1)
                                 : modelData.key === "card-background-gradient-angle" ? bg.colourRows.slice(1, 3) : []
                            delegate: Column {
                                required property var modelData
                                width: controls.width
                                spacing: 2
                                PmText { text: modelData.label; textStyle: PmThemeX.text.labelSmall }
                                ColorSwatchField {
                                    objectName: "card-background-" + modelData.row
                                    width: controls.width
                                    label: modelData.label
                                    value: modelData.colour
                                    swatches: ["#FFFFFF", "#000000", "#FFFF00", "#7D00FF", "#FF3B30", "#FF9500", "#34C759", "#0A84FF", "#FF2D55"]
                                    onChanged: (value) => bg.setRowColour(modelData.row, value)
                                }
                            }
                        }
                        Row {
                            width: controls.width
                            spacing: 6
                            PmText {
                                width: sheet.labelWidth
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.label
                                textStyle: PmThemeX.text.labelMedium
                            }
                            C.Slider {
                                objectName: modelData.key
                                width: parent.width - sheet.labelWidth - 48 - 12
                                anchors.verticalCenter: parent.verticalCenter
                                from: modelData.from
                                to: modelData.to
                                value: modelData.value
                                Accessible.name: modelData.label + " " + modelData.text
                                onMoved: bg.setSlider(modelData.key, value)
                            }
                            PmText {
                                width: 48
                                anchors.verticalCenter: parent.verticalCenter
                                horizontalAlignment: Text.AlignRight
                                text: modelData.text
                                textStyle: PmThemeX.text.labelSmall
                            }
                        }
                    }
                }
            }

            // Turn, mirror and centre under the photo's sliders.
            Flow {
                visible: bg.hasBackground && bg.group === "photo"
                width: controls.width
                spacing: 6
                PillButton {
                    objectName: "card-background-rotate"
                    label: bg.turnLabel
                    icon: "refresh"
                    onPressed: bg.turn()
                }
                Chip {
                    objectName: "card-background-flip"
                    label: "Mirror"
                    selected: bg.mirrored
                    onTapped: bg.toggleMirror()
                }
                PillButton {
                    objectName: "card-background-centre"
                    visible: bg.centreShown
                    label: "Centre"
                    onPressed: bg.centre()
                }
            }

            PmSwitchField {
                objectName: "card-background-black-and-white"
                visible: bg.hasBackground && bg.group === "adjust"
                width: controls.width
                label: "Black and white"
                value: bg.blackAndWhite
                onChanged: (value) => bg.setBlackAndWhite(value)
            }

            // Words: position, colour, box.
            Column {
                visible: bg.hasBackground && bg.group === "words"
                width: controls.width
                spacing: 8
                Heading { text: "Position" }
                Row {
                    spacing: 6
                    Repeater {
                        model: [{ value: "top", label: "Top" }, { value: "center", label: "Middle" }, { value: "bottom", label: "Bottom" }]
                        delegate: Chip {
                            required property var modelData
                            objectName: "card-background-position-" + modelData.value
                            label: modelData.label
                            selected: bg.position === modelData.value
                            onTapped: bg.setPosition(modelData.value)
                        }
                    }
                }
                Heading { text: "Text colour" }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: [{ value: "automatic", label: "Automatic" }, { value: "white", label: "White" }, { value: "black", label: "Black" }]
                        delegate: Chip {
                            required property var modelData
                            objectName: "card-background-text-" + modelData.value
                            label: modelData.label
                            selected: bg.wordsColourChip === modelData.value
                            onTapped: bg.setWordsColour(modelData.value)
                        }
                    }
                    Chip {
                        objectName: "card-background-text-own"
                        label: bg.ownColourLabel
                        icon: bg.wordsColourChip === "own" ? "" : "palette"
                        selected: bg.wordsColourChip === "own"
                        onTapped: colourDialog.ask(bg, "words")
                    }
                }
                PmSwitchField {
                    objectName: "card-background-text-box"
                    width: parent.width
                    label: "Box behind the words"
                    value: bg.textBox
                    onChanged: (value) => bg.setTextBox(value)
                }
                PmText {
                    width: parent.width
                    text: "Helps the words stand out on a busy photo."
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }

            PillButton {
                objectName: "card-background-reset"
                visible: bg.hasBackground
                label: "Reset placement, adjustments and overlays"
                icon: "refresh"
                onPressed: bg.reset()
            }
        }
    }

    pinned: Column {
        width: sheet.availableWidth
        spacing: 8
        Rectangle { width: parent.width; height: 1; color: PmColors.divider }
        PrimaryAction {
            objectName: "card-background-done"
            anchors.right: parent.right
            label: "Done"
            onTapped: sheet.close()
        }
    }

    Loader {
        id: picker
        active: false
        onLoaded: item.open()
        sourceComponent: Component {
            D.FileDialog {
                title: "Pick a photo"
                nameFilters: ["Photos (*.jpg *.jpeg *.png *.webp *.heic *.avif)", "All files (*)"]
                onAccepted: {
                    const picked = selectedFile
                    picker.active = false
                    bg.pickFile(picked)
                }
                onRejected: {
                    picker.active = false
                    bg.cancelPick()
                }
            }
        }
    }

    CardColourDialog { id: colourDialog }
}
