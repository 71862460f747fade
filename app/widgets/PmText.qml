import QtQuick
import Pelmora.Theme

// Text in a style of the type scale; size, weight and spacing may be set apart from the style.
Text {
    property var textStyle: PmThemeX.text.bodyMedium
    property real size: textStyle.size
    property int weight: textStyle.weight
    property real spacing: textStyle.letterSpacing
    property bool tabular: textStyle.tabularFigures

    color: PmColors.ink
    font.family: textStyle.family
    // The text-size setting enlarges text only; the layout's measures stay.
    font.pixelSize: size * PmThemeX.textFactor
    font.weight: weight
    font.letterSpacing: spacing
    lineHeight: textStyle.lineHeight > 0 ? textStyle.lineHeight : 1
    lineHeightMode: Text.ProportionalHeight
    elide: Text.ElideRight
    // Texts from servers and people are drawn as written: markup in them is never loaded or followed.
    textFormat: Text.PlainText
}
