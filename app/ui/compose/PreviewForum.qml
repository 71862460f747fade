import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A community post: the community and the account, the title, the media or the link, and the words.
Column {
    id: forum
    property var body
    property url mediaFolder
    leftPadding: 14
    rightPadding: 14
    topPadding: 14
    bottomPadding: 14
    spacing: 8

    Row {
        width: parent.width - 28
        spacing: 8
        Rectangle {
            width: 20
            height: 20
            radius: (PmThemeX.squareCorners ? 0 : 10)
            color: forum.body.brandColor
        }
        PmText {
            id: community
            objectName: "preview-community"
            width: Math.min(implicitWidth, parent.width - byline.width - 28)
            text: forum.body.community
            textStyle: PmThemeX.text.titleSmall
            elide: Text.ElideRight
        }
        PmText {
            id: byline
            text: forum.body.byline
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkFaint
        }
    }
    PmText {
        objectName: "preview-forum-title"
        width: parent.width - 28
        text: forum.body.title
        size: 16.5
        weight: Font.DemiBold
        color: forum.body.titleFaint ? PmColors.inkFaint : PmColors.ink
        wrapMode: Text.WordWrap
    }
    PreviewMedia {
        width: parent.width - 28
        block: forum.body.media
        maxHeight: 280
        mediaFolder: forum.mediaFolder
    }
    // The link card exists only for a post with a link.
    Loader {
        width: parent.width - 28
        active: forum.body.link !== undefined
        visible: active
        sourceComponent: Component {
            PreviewLinkCard { link: forum.body.link }
        }
    }
    PreviewText {
        width: parent.width - 28
        html: forum.body.html
        lines: 6
    }
}
