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

    height: kind === "grid" ? grid.height : kind === "poll" ? poll.height : kind === "card" ? cardPreview.height : 0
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
    // The text card the network gets, with its pills.
    Loader {
        id: cardPreview
        width: media.width
        // No height of its own: the Loader takes the card's, which a set height would force to its own.
        active: media.kind === "card"
        visible: active
        sourceComponent: TextCardPreview {
            width: media.width
            accountId: media.block.accountId !== undefined ? media.block.accountId : ""
        }
    }
}
