import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A post's words with links, hashtags and mentions coloured (rich text made by the card model), or the
// placeholder for a post without words.
PmText {
    property string html
    property bool placeholder: false
    property int lines: 0

    visible: html !== "" || placeholder
    text: html !== "" ? html : "Your words appear here"
    textFormat: html !== "" ? Text.StyledText : Text.PlainText
    color: html !== "" ? PmColors.ink : PmColors.inkFaint
    textStyle: PmThemeX.text.bodyMedium
    lineHeight: 1.45
    wrapMode: Text.Wrap
    maximumLineCount: lines > 0 ? lines : 100000
    elide: lines > 0 ? Text.ElideRight : Text.ElideNone
}
