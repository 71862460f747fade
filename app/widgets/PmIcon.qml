import QtQuick
import Pelmora.Widgets

// An icon of the bundled solid icon font, by name, in a square of the given size.
Text {
    textFormat: Text.PlainText
    property string name
    property real size: 18

    width: size
    height: size
    text: PmIcons.glyph(name)
    font.family: PmIcons.family
    font.styleName: "Solid"
    font.weight: Font.Black
    font.pixelSize: Math.round(size * 0.86)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
