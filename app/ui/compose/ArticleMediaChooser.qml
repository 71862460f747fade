import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// Chooses photos, videos or sound files for an article block or the cover: the post's own files of the
// kind, and new ones from this device, which join the post. Answers with the chosen ids through `chosen`
// (an empty list when dismissed); it never changes the article itself.
ShellDialog {
    id: sheet
    objectName: "article-media-chooser"
    /// The operations of the editor: {composer, mediaImport, mediaFolder, pickerFolder, compact}.
    property var ops: null
    property alias kind: chooser.kind
    property alias multiple: chooser.multiple
    property alias selected: chooser.selected
    property alias givenTitle: chooser.givenTitle
    readonly property ArticleMediaChooserModel model: ArticleMediaChooserModel {
        id: chooser
        composer: sheet.ops ? sheet.ops.composer : null
        mediaImport: sheet.ops ? sheet.ops.mediaImport : null
        onAnswered: (ids) => { sheet.chosen(ids); sheet.close() }
        onToastAsked: (text, icon) => toastLine.show(text, icon)
    }
    readonly property real tileSide: sheet.compactWindow ? Math.floor((sheet.windowWidth - 48) / 3) : 112
    readonly property real windowWidth: parent ? parent.width : 800
    readonly property bool compactWindow: windowWidth < 720
    signal chosen(var mediaIds)
    // The tile tapped by keys, while the tiles are made anew.
    property string refocusId: ""
    function tapByKey(id) {
        refocusId = id
        chooser.tap(id)
        refocusId = ""
    }

    title: chooser.title
    closeButton: true
    maximumWidth: 640
    maximumHeight: (parent ? parent.height : 800) * 0.8
    sheet: ops ? ops.compact : false
    onClosed: chooser.dismiss()

    PmText {
        objectName: "article-media-chooser-line"
        width: parent.width
        text: chooser.line
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    Flow {
        objectName: "article-media-chooser-grid"
        width: parent.width
        spacing: 8
        Repeater {
            model: chooser.tiles
            delegate: Item {
                id: tile
                required property var modelData
                objectName: "article-media-tile-" + modelData.id
                width: sheet.tileSide
                height: sheet.tileSide
                activeFocusOnTab: true
                Accessible.role: Accessible.CheckBox
                Accessible.name: modelData.accessibleName
                Accessible.checked: modelData.picked
                Keys.onSpacePressed: sheet.tapByKey(modelData.id)
                Keys.onReturnPressed: sheet.tapByKey(modelData.id)
                // A tap makes the tiles anew: the one tapped by keys keeps the focus.
                Component.onCompleted: {
                    if (modelData.id === sheet.refocusId) {
                        sheet.refocusId = ""
                        forceActiveFocus(Qt.TabFocusReason)
                    }
                }
                MediaThumb {
                    anchors.fill: parent
                    size: sheet.tileSide
                    view: PmPostCards.thumb(tile.modelData.json, sheet.tileSide, false)
                    mediaFolder: (sheet.ops && sheet.ops.mediaFolder) ? sheet.ops.mediaFolder : ""
                }
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    radius: PmThemeX.radius(8)
                    border.width: tile.activeFocus || tile.modelData.picked ? 2 : 0
                    border.color: PmColors.accent
                }
                SelectionCheckBadge {
                    visible: tile.modelData.picked
                    anchors { top: parent.top; right: parent.right; margins: 6 }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: chooser.tap(tile.modelData.id)
                }
            }
        }
    }

    PmText {
        id: toastLine
        objectName: "article-media-chooser-toast"
        property string icon
        function show(message, toastIcon) { text = message; icon = toastIcon }
        visible: text !== ""
        width: parent.width
        color: icon === "error" ? PmColors.danger : PmColors.info
        wrapMode: Text.WordWrap
    }

    Item {
        width: parent.width
        height: addButton.height
        PillButton {
            id: addButton
            objectName: "article-media-chooser-add"
            label: "Add from this device"
            icon: "add_photo"
            onPressed: picker.open()
        }
        PillButton {
            objectName: "article-media-chooser-use"
            visible: chooser.multiple
            enabled: chooser.canUse
            opacity: enabled ? 1 : 0.5
            anchors.right: parent.right
            label: chooser.useLabel
            icon: "check"
            onPressed: chooser.use()
        }
    }

    // The device's file dialog, made when first opened.
    Loader {
        id: picker
        active: false
        function open() {
            active = true
            if (item)
                item.open()
        }
        sourceComponent: MediaPickerDialog {
            currentFolder: (sheet.ops && sheet.ops.pickerFolder) ? sheet.ops.pickerFolder : ""
            onAccepted: chooser.addFiles(selectedFiles)
        }
    }
}
