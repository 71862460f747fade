import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The body of an image, gallery, video, sound or embed block, loaded by the block's row. `block` is the
// block's id (or an object with an `id`); `ops` the editor's operations: {composer, mediaImport,
// mediaFolder, pickerFolder, compact}.
Column {
    id: body
    objectName: "article-media-body-" + media.blockId
    property var block: null
    property var ops: null
    readonly property ArticleMediaBodyModel model: ArticleMediaBodyModel {
        id: media
        composer: body.ops ? body.ops.composer : null
        blockId: body.block === null || body.block === undefined ? ""
            : (typeof body.block === "string" ? body.block : body.block.id)
    }
    readonly property bool compact: ops ? ops.compact : false
    readonly property real tileSide: compact ? 88 : 112
    readonly property bool embed: media.kind === "embed"

    width: parent ? parent.width : 400
    spacing: 8

    // Fields show what the article holds; a field the person types in already sent its text there.
    function follow(field, value) {
        if (field.text !== value)
            field.text = value
    }
    Connections {
        target: media
        function onChanged() {
            body.follow(captionField, media.caption)
            body.follow(creditField, media.credit)
            body.follow(urlField, media.url)
        }
    }

    // Embed: the address, its caption and a note.
    C.TextField {
        id: urlField
        objectName: "article-embed-url"
        visible: body.embed
        width: parent.width
        placeholderText: "Address of the video, post or page"
        font.family: PmThemeX.mono.family
        font.pixelSize: 13
        inputMethodHints: Qt.ImhUrlCharactersOnly
        text: media.url
        onTextEdited: media.setUrl(text)
        Accessible.name: "Address of the video, post or page"
    }
    PmText {
        objectName: "article-embed-url-error"
        visible: body.embed && media.urlError !== ""
        width: parent.width
        text: media.urlError
        color: PmColors.danger
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }

    // Files: one tile per reference, then the change button.
    Flow {
        visible: !body.embed
        width: parent.width
        spacing: 8
        Repeater {
            model: media.tiles
            delegate: Item {
                id: tile
                required property var modelData
                width: body.tileSide
                height: body.tileSide
                MediaThumb {
                    visible: tile.modelData.present
                    anchors.fill: parent
                    size: body.tileSide
                    view: tile.modelData.present ? PmPostCards.thumb(tile.modelData.json, body.tileSide, false) : null
                    mediaFolder: (body.ops && body.ops.mediaFolder) ? body.ops.mediaFolder : ""
                }
                Rectangle {
                    objectName: "article-file-removed"
                    visible: !tile.modelData.present
                    anchors.fill: parent
                    radius: PmThemeX.radius(8)
                    color: PmColors.well
                    PmText {
                        anchors.centerIn: parent
                        text: "File removed"
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkFaint
                    }
                }
                Rectangle {
                    visible: tile.modelData.closeButton
                    anchors { top: parent.top; right: parent.right; margins: 4 }
                    width: 24
                    height: 24
                    radius: 12
                    color: PmColors.surface
                    opacity: 0.9
                }
                ToolButton {
                    objectName: "article-gallery-take-out"
                    visible: tile.modelData.closeButton
                    anchors { top: parent.top; right: parent.right; margins: 2 }
                    size: 28
                    icon: "close"
                    tooltip: "Take this photo out of the gallery"
                    onTapped: media.takeOut(tile.modelData.id)
                }
            }
        }
        PillButton {
            objectName: "article-media-change"
            label: media.kind === "gallery" ? "Photos" : "Change"
            icon: media.kind === "gallery" ? "add" : "swap_vert"
            onPressed: chooserLoader.open()
        }
    }

    C.TextField {
        id: captionField
        objectName: "article-media-caption"
        width: parent.width
        placeholderText: media.captionLabel
        text: media.caption
        onTextEdited: media.setCaption(text)
        Accessible.name: media.captionLabel
    }
    C.TextField {
        id: creditField
        objectName: "article-media-credit"
        visible: !body.embed && media.kind !== "gallery"
        width: parent.width
        placeholderText: "Credit (optional)"
        text: media.credit
        onTextEdited: media.setCredit(text)
        Accessible.name: "Credit (optional)"
    }
    PmText {
        visible: body.embed
        width: parent.width
        text: "Shown as a player or card where the blog can, as a link elsewhere."
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkFaint
        wrapMode: Text.WordWrap
    }
    PillButton {
        objectName: "article-media-alt"
        visible: media.altShown
        label: media.altLabel
        icon: media.altHas ? "check" : "add"
        ink: media.altHas ? PmColors.ink : PmColors.warning
        onPressed: altLoader.open()
    }

    Loader {
        id: chooserLoader
        active: false
        function open() {
            active = true
            item.kind = media.chooserKind
            item.multiple = media.kind === "gallery"
            item.selected = media.chooserSelected
            item.open()
        }
        sourceComponent: ArticleMediaChooser {
            parent: C.Overlay.overlay
            ops: body.ops
            onChosen: (ids) => media.mediaChosen(ids)
            onClosed: Qt.callLater(() => { chooserLoader.active = false })
        }
    }
    Loader {
        id: altLoader
        active: false
        function open() {
            active = true
            if (media.prepareAltText(item.model))
                item.open()
        }
        sourceComponent: AltTextDialog {
            parent: C.Overlay.overlay
            compact: body.compact
            mediaFolder: (body.ops && body.ops.mediaFolder) ? body.ops.mediaFolder : ""
            onAnswered: (mediaId, text) => media.saveAltText(mediaId, text)
            onClosed: Qt.callLater(() => { altLoader.active = false })
        }
    }
}
