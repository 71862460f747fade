import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A feed post or thread: one block per part with the account's picture, its name, the part counter, the
// words and the part's media; a line joins the pictures of a thread.
Column {
    id: blog
    property var body
    property url mediaFolder
    readonly property var parts: body ? body.parts : []

    topPadding: 14
    bottomPadding: 14

    Repeater {
        model: blog.parts.length
        delegate: Item {
            id: block
            required property int index
            readonly property var part: blog.parts[index]
            readonly property bool last: index === blog.parts.length - 1
            x: 14
            width: blog.width - 28
            height: column.height + (last ? 0 : 16)

            AccountAvatar {
                id: avatar
                platformId: blog.body.platformId
                displayName: blog.body.displayName
                pictureUrl: blog.body.avatarUrl
                size: 36
            }
            Rectangle {
                objectName: "preview-thread-line"
                visible: !block.last
                x: 17
                y: 40
                width: 2
                height: block.height - 44
                color: PmColors.divider
            }
            Column {
                id: column
                x: 46
                width: block.width - 46
                spacing: 6
                Row {
                    width: parent.width
                    spacing: 4
                    PmText {
                        id: name
                        width: Math.min(implicitWidth, parent.width - now.width - counter.width - 12)
                        text: blog.body.displayName
                        textStyle: PmThemeX.text.titleSmall
                        elide: Text.ElideRight
                    }
                    PmText {
                        id: now
                        text: "· now"
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkFaint
                    }
                    Item { width: Math.max(0, parent.width - name.width - now.width - counter.width - 12); height: 1 }
                    PmText {
                        id: counter
                        objectName: "preview-part-counter"
                        visible: text !== ""
                        text: block.part.counter
                        font.family: "JetBrainsMono"
                        size: 11
                        tabular: true
                        color: PmColors.inkFaint
                    }
                }
                // The warning and the link card exist only for a part that has them.
                Loader {
                    width: parent.width
                    active: block.part.contentWarning !== ""
                    visible: active
                    sourceComponent: Component {
                        PreviewWarningBar { warning: block.part.contentWarning }
                    }
                }
                PreviewText {
                    objectName: "preview-part-text"
                    width: parent.width
                    html: block.part.html
                    placeholder: block.part.placeholder
                }
                PreviewMedia {
                    width: parent.width
                    block: block.part.media
                    maxHeight: 280
                    mediaFolder: blog.mediaFolder
                }
                Loader {
                    width: parent.width
                    active: block.part.link !== undefined
                    visible: active
                    sourceComponent: Component {
                        PreviewLinkCard {
                            objectName: "preview-link-card"
                            link: block.part.link
                        }
                    }
                }
            }
        }
    }
}
