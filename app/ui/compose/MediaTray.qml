import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// The strip of attachments under an editor: one square per attachment with its controls, then the Add
// tile. An item is reordered by holding it and dragging it along the strip, or from the keyboard with
// Ctrl+Left and Ctrl+Right while it has the focus. Everything it shows and does goes through the tray's
// controller to the composer.
Item {
    id: tray
    property var composer
    /// -1: the whole post's media; else one part's (0 = the main text).
    property int part: -1
    property url mediaFolder
    property bool compact: false
    /// Opens the paragraph links sheet; there is none to open while this is not set.
    property var paragraphSheet: null
    readonly property alias controller: trayController
    /// The alt-text dialog, once it was first asked for; null before.
    readonly property var altDialog: altLoader.item
    /// The track details sheet, once a sound file's tags chip was first tapped; null before.
    readonly property var trackSheet: trackLoader.item
    readonly property real itemSize: 104
    readonly property real gap: 8
    /// A large file being attached, shown in the whole post's tray (or the main text's) until it is in.
    readonly property var importing: AppState.mediaImport
    readonly property bool importShown: tray.part <= 0 && !!importing && importing.showsProgress
    signal addRequested(int part)

    objectName: trayController.trayKey
    visible: trayController.count > 0 || importShown
    height: visible ? 112 : 0

    MediaTrayController {
        id: trayController
        composer: tray.composer
        part: tray.part
        mediaFolder: tray.mediaFolder
    }

    // Back at the front, the window looks for the attached files again.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                trayController.recheckFiles()
        }
    }

    function openTrackDetails(mediaId) {
        trackLoader.load()
        trackLoader.item.openFor(mediaId)
    }

    function openAlt(mediaId) {
        altLoader.load()
        if (trayController.prepareAltText(altLoader.item.model, mediaId))
            altLoader.item.open()
    }

    ListView {
        id: list
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: tray.gap
        clip: true
        interactive: !dragging
        property bool dragging: false
        model: trayController.items
        footer: Item {
            width: (tray.importShown ? 2 : 1) * (tray.itemSize + tray.gap)
            height: tray.itemSize
            // The file being stored: its name, how far it got and a way to stop it.
            PmWell {
                objectName: "media-tray-import"
                visible: tray.importShown
                x: tray.gap
                y: (list.height - tray.itemSize) / 2
                width: tray.itemSize
                height: tray.itemSize
                padding: 0
                cornerRadius: 0.14 * tray.itemSize
                Accessible.role: Accessible.ProgressBar
                Accessible.name: tray.importShown ? "Attaching " + tray.importing.fileName + ", " + tray.importing.progressText : ""
                Column {
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 8 }
                    spacing: 4
                    PmText {
                        width: parent.width
                        text: tray.importShown ? tray.importing.fileName : ""
                        elide: Text.ElideMiddle
                        textStyle: PmThemeX.text.labelSmall
                        color: PmColors.ink
                    }
                    C.ProgressBar {
                        objectName: "media-tray-import-bar"
                        width: parent.width
                        height: 5
                        from: 0
                        to: 1
                        value: tray.importShown ? tray.importing.fraction : 0
                    }
                    PmText {
                        width: parent.width
                        text: tray.importShown ? tray.importing.progressText : ""
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        textStyle: PmThemeX.text.labelSmall
                        color: PmColors.inkMuted
                    }
                    PmText {
                        objectName: "media-tray-import-cancel"
                        text: "Cancel"
                        textStyle: PmThemeX.text.labelSmall
                        color: PmColors.accent
                        Accessible.role: Accessible.Button
                        Accessible.name: "Cancel attaching"
                        Accessible.onPressAction: tray.importing.cancel()
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -4
                            cursorShape: Qt.PointingHandCursor
                            onClicked: tray.importing.cancel()
                        }
                    }
                }
            }
            PmWell {
                objectName: trayController.addKey
                x: (tray.importShown ? tray.itemSize + tray.gap : 0) + tray.gap
                y: (list.height - tray.itemSize) / 2
                width: tray.itemSize
                height: tray.itemSize
                padding: 0
                cornerRadius: 0.14 * tray.itemSize
                Accessible.role: Accessible.Button
                Accessible.name: "Add photos, videos or sound"
                Accessible.onPressAction: tray.addRequested(Math.max(tray.part, 0))
                Column {
                    anchors.centerIn: parent
                    spacing: 4
                    PmIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "add_photo"; size: 24; color: PmColors.inkMuted }
                    PmText { anchors.horizontalCenter: parent.horizontalCenter; text: "Add"; textStyle: PmThemeX.text.labelSmall; color: PmColors.inkMuted }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: tray.addRequested(Math.max(tray.part, 0))
                }
                ToolTipArea { text: "Add photos, videos or sound" }
            }
        }

        delegate: FocusScope {
            id: slot
            required property int index
            required property string mediaId
            required property var view
            required property string tooltip
            required property string removeLabel
            required property string removeKey
            required property bool altButton
            required property bool hasAlt
            required property string altTooltip
            required property bool tagChip
            required property bool hasTags
            required property string tagTooltip
            required property int partChip
            required property int partCount
            required property string partLabel
            required property string paragraphChip
            required property string paragraphTooltip
            required property string paragraphKey
            required property bool missing
            required property string accessibleName
            objectName: mediaId
            width: tray.itemSize
            height: list.height
            // The item being dragged passes over its neighbours.
            z: holder.drag.active ? 10 : 0
            activeFocusOnTab: true
            Accessible.role: Accessible.ListItem
            Accessible.name: accessibleName
            Accessible.description: "Hold and drag, or press Ctrl+Left or Ctrl+Right, to move it"

            Keys.onPressed: (event) => {
                if ((event.modifiers & Qt.ControlModifier) && (event.key === Qt.Key_Left || event.key === Qt.Key_Right)) {
                    trayController.moveBy(slot.mediaId, event.key === Qt.Key_Left ? -1 : 1)
                    event.accepted = true
                }
            }

            Rectangle {
                anchors.fill: content
                anchors.margins: -2
                visible: slot.activeFocus
                color: "transparent"
                border.width: 2
                border.color: PmColors.accent
                radius: PmThemeX.squareCorners ? 0 : 0.14 * tray.itemSize + 2
            }

            // Below the small controls: a hold picks the item up, a drop puts it where it lands.
            MouseArea {
                id: holder
                objectName: "media-tray-holder"
                x: 0
                y: content.y
                width: tray.itemSize
                height: tray.itemSize
                cursorShape: drag.active ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                pressAndHoldInterval: 400
                drag.axis: Drag.XAxis
                onPressed: slot.forceActiveFocus()
                onPressAndHold: {
                    drag.target = content
                    list.dragging = true
                }
                onReleased: {
                    if (drag.target) {
                        const centre = slot.x + content.x + tray.itemSize / 2
                        const to = Math.max(0, Math.min(trayController.count - 1,
                                                        Math.floor(centre / (tray.itemSize + tray.gap))))
                        drag.target = null
                        list.dragging = false
                        content.x = 0
                        trayController.move(slot.index, to)
                    }
                }
                onCanceled: {
                    drag.target = null
                    list.dragging = false
                    content.x = 0
                }
            }

            MediaItem {
                id: content
                y: (list.height - tray.itemSize) / 2
                size: tray.itemSize
                view: slot.view
                tooltip: slot.tooltip
                removeLabel: slot.removeLabel
                removeKey: slot.removeKey
                removable: true
                mediaFolder: tray.mediaFolder
                altButton: slot.altButton
                hasAlt: slot.hasAlt
                altTooltip: slot.altTooltip
                tagChip: slot.tagChip
                hasTags: slot.hasTags
                tagTooltip: slot.tagTooltip
                partChip: slot.partChip
                partCount: slot.partCount
                partEntries: trayController.partEntries(slot.partCount)
                partLabel: slot.partLabel
                // The chip opens the links sheet, so it shows only where there is one.
                paragraphChip: tray.paragraphSheet ? slot.paragraphChip : ""
                paragraphTooltip: slot.paragraphTooltip
                paragraphKey: slot.paragraphKey
                missing: slot.missing
                onRemoveRequested: trayController.remove(slot.mediaId)
                onAltRequested: tray.openAlt(slot.mediaId)
                onTagsRequested: tray.openTrackDetails(slot.mediaId)
                onPartChosen: (part) => trayController.choosePart(slot.mediaId, part)
                onParagraphRequested: if (tray.paragraphSheet) tray.paragraphSheet.open()
            }
        }
    }

    // Made when a description is first asked for: most attachments never get one here. Loaded from its file,
    // so that its type loads then, not with every tray.
    Loader {
        id: altLoader
        function load() {
            if (!item) {
                setSource(Qt.resolvedUrl("AltTextDialog.qml"), {
                    compact: Qt.binding(function() { return tray.compact }),
                    mediaFolder: Qt.binding(function() { return tray.mediaFolder })
                })
            }
        }
    }
    Connections {
        target: altLoader.item
        function onAnswered(mediaId, text) { trayController.saveAltText(mediaId, text) }
    }

    // Made when a sound file's tags are first asked for: most posts carry no sound. Loaded from its file, so
    // that the sheet's type and the file dialogs' module it imports load then, not with every tray.
    Loader {
        id: trackLoader
        function load() {
            if (!item) {
                setSource(Qt.resolvedUrl("TrackDetailsSheet.qml"), {
                    composer: Qt.binding(function() { return tray.composer }),
                    settings: Qt.binding(function() { return AppState.settings }),
                    files: Qt.binding(function() { return AppState.composerFiles }),
                    mediaFolder: Qt.binding(function() { return tray.mediaFolder }),
                    compact: Qt.binding(function() { return tray.compact })
                })
            }
        }
    }
}
