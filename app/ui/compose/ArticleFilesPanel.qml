import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// Every file of the post under the article editor, dimmed where the article does not use it; a close button
// takes a file out of the whole post. `ops` are the editor's operations: {composer, mediaFolder, ...}.
Column {
    id: panel
    objectName: "article-files"
    property var ops: null
    /// Asks the screen to run its media picker for the post (the new files join the post, not the article).
    signal addFilesAsked()
    readonly property ArticleFilesModel model: ArticleFilesModel {
        id: files
        composer: panel.ops ? panel.ops.composer : null
    }

    width: parent ? parent.width : 600
    spacing: 8

    Item {
        width: parent.width
        height: addButton.height
        PmText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Files in this post"
            textStyle: PmThemeX.text.labelLarge
        }
        PillButton {
            id: addButton
            objectName: "article-files-add"
            anchors.right: parent.right
            label: "Add files"
            icon: "add"
            onPressed: panel.addFilesAsked()
        }
    }
    PmText {
        objectName: "article-files-line"
        width: parent.width
        text: files.line
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    Flow {
        width: parent.width
        spacing: 10
        Repeater {
            model: files.files
            delegate: Column {
                id: file
                required property var modelData
                spacing: 2
                Item {
                    width: 72
                    height: 72
                    opacity: file.modelData.inArticle ? 1 : 0.55
                    MediaThumb {
                        anchors.fill: parent
                        size: 72
                        view: PmPostCards.thumb(file.modelData.json, 72, false)
                        mediaFolder: (panel.ops && panel.ops.mediaFolder) ? panel.ops.mediaFolder : ""
                    }
                    ToolButton {
                        anchors { top: parent.top; right: parent.right; margins: 2 }
                        size: 24
                        icon: "close"
                        tooltip: file.modelData.removeTooltip
                        onTapped: files.remove(file.modelData.id)
                    }
                }
                PmText {
                    text: file.modelData.caption
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                }
            }
        }
    }
}
