import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// An article teaser: the cover, the title, the byline with the reading time, the first lines and the tags.
Column {
    id: teaser
    property var body
    property url mediaFolder
    leftPadding: 14
    rightPadding: 14
    topPadding: 14
    bottomPadding: 14
    spacing: 6

    Loader {
        width: parent.width - 28
        active: teaser.body.cover !== undefined
        visible: active
        height: active ? width / 2.2 + 6 : 0
        sourceComponent: MediaThumb {
            size: (teaser.width - 28) / 2.2
            aspect: 2.2
            cornerRadius: 14
            fit: Image.PreserveAspectCrop
            view: teaser.body.cover.view
            mediaFolder: teaser.mediaFolder
        }
    }
    PreviewMedia {
        width: parent.width - 28
        visible: teaser.body.card !== undefined
        block: teaser.body.card !== undefined ? ({ kind: "card", words: teaser.body.card }) : null
    }
    PmText {
        objectName: "preview-blog-title"
        width: parent.width - 28
        text: teaser.body.title
        size: 19
        weight: Font.DemiBold
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    PmText {
        width: parent.width - 28
        visible: text !== ""
        text: teaser.body.subtitle
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    PmText {
        objectName: "preview-blog-byline"
        text: teaser.body.byline
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkFaint
    }
    PmText {
        width: parent.width - 28
        text: teaser.body.excerpt
        color: teaser.body.excerptBlank ? PmColors.inkFaint : PmColors.inkMuted
        wrapMode: Text.WordWrap
        maximumLineCount: 3
        elide: Text.ElideRight
    }
    Flow {
        width: parent.width - 28
        spacing: 6
        Repeater {
            model: teaser.body.tags
            delegate: StatusPill {
                required property string modelData
                label: "#" + modelData
                tone: "neutral"
                small: true
            }
        }
    }
}
