import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The media of a post inside a preview: a grid of up to four thumbnails, a poll, a text card's words, or
// nothing. `block` is the card model's media block.
Item {
    id: media
    property var block
    property real maxHeight: 280
    property url mediaFolder
    readonly property string kind: block ? block.kind : "none"

    height: kind === "grid" ? grid.height : kind === "poll" ? poll.height : kind === "card" ? cardWell.height : 0
    visible: kind !== "none"

    PreviewMediaGrid {
        id: grid
        width: media.width
        visible: media.kind === "grid"
        block: media.kind === "grid" ? media.block : null
        maxHeight: media.maxHeight
        mediaFolder: media.mediaFolder
    }
    PreviewPoll {
        id: poll
        width: media.width
        visible: media.kind === "poll"
        poll: media.kind === "poll" ? media.block.poll : null
        mediaFolder: media.mediaFolder
    }
    // A text card's words on a plain card until its own picture is drawn.
    PmWell {
        id: cardWell
        width: media.width
        height: visible ? width : 0
        visible: media.kind === "card"
        cornerRadius: 14
        PmText {
            anchors.centerIn: parent
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 8
            elide: Text.ElideRight
            text: media.kind === "card" ? media.block.words : ""
            textStyle: PmThemeX.text.titleMedium
        }
    }
}
