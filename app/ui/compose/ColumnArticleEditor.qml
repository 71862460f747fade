import QtQuick
import QtQuick.Controls as C
import Pelmora.Compose

// The article editor as the write column holds it: media and embed blocks with their bodies, and the files a
// new photo, gallery, video or sound block asks for first. Its own file, so that the column loads the
// article's types when it first writes an article, not with the page.
ArticleEditor {
    id: columnEditor
    panelOps: articleOps

    /// What the article's panels, media bodies and chooser work with ({composer, mediaImport, mediaFolder,
    /// pickerFolder, compact}).
    property var articleOps: null

    mediaBody: Component {
        Item {
            id: mediaSlot
            property var block: null
            property string blockId
            property var ops: null
            implicitHeight: mediaBody.implicitHeight
            ArticleMediaBody {
                id: mediaBody
                width: mediaSlot.width
                block: mediaSlot.blockId
                ops: columnEditor.articleOps
            }
        }
    }

    // A new photo, gallery, video or sound block asks for its files first; the block is made with the ones
    // chosen, and none is made when the chooser is dismissed.
    Connections {
        target: columnEditor.editorState
        function onMediaRequested(kind, chooserKind, after) {
            articleChooser.ask(kind, chooserKind, after)
        }
    }
    Loader {
        id: articleChooser
        property string blockKind
        property string after
        active: false
        function ask(kind, chooserKind, afterId) {
            blockKind = kind
            after = afterId
            active = true
            item.kind = chooserKind === "video" ? 1 : chooserKind === "sound" ? 2 : 0
            item.multiple = chooserKind === "photos"
            item.selected = []
            item.open()
        }
        sourceComponent: ArticleMediaChooser {
            parent: C.Overlay.overlay
            ops: columnEditor.articleOps
            onChosen: (ids) => {
                if (ids.length > 0)
                    columnEditor.editorState.addMediaBlock(articleChooser.blockKind, articleChooser.after, ids)
            }
            onClosed: Qt.callLater(() => { articleChooser.active = false })
        }
    }
}
