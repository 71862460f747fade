import QtQuick
import Pelmora.Theme

// A small Markdown view for help texts.
Text {
    property string data
    property bool small: false
    property bool selectable: false

    text: data
    textFormat: Text.MarkdownText
    wrapMode: Text.WordWrap
    color: PmColors.ink
    font.pixelSize: small ? 13 : 15
    onLinkActivated: (link) => Qt.openUrlExternally(link)
}
