import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// A button of the control style with an icon of the bundled icon font before its words. The style's
// buttons draw words only, and Qt's `icon.name` would ask the desktop's icon theme, which knows none of
// the font's names. Everything else stays the style's: its families (`highlighted`, `flat`), paddings,
// focus ring and accessible name; the icon takes the style's `icon.width` and, like the words, its
// `icon.color`, which follows the enabled, highlighted and flat states.
C.Button {
    id: button
    /// A name of the icon font's table (PmIcons); "" shows the words alone.
    property string iconName
    // The style's ink for icons and words; a style that leaves icons uncoloured (Qt's Basic, where
    // `icon.color` is transparent) gives its words' colour instead.
    readonly property color ink: icon.color.a > 0 ? icon.color : palette.buttonText

    contentItem: Item {
        id: content
        readonly property bool hasIcon: button.iconName !== ""
        // The icon and the words as one line, centred in the button as the style centres its words.
        readonly property real lineWidth: (hasIcon ? glyph.width + button.spacing : 0) + words.implicitWidth
        implicitWidth: lineWidth
        implicitHeight: Math.max(hasIcon ? glyph.height : 0, words.implicitHeight)

        PmIcon {
            id: glyph
            objectName: "button-icon"
            visible: content.hasIcon
            x: Math.max(0, (content.width - content.lineWidth) / 2)
            anchors.verticalCenter: parent.verticalCenter
            name: button.iconName
            size: button.icon.width
            color: button.ink
        }
        Text {
            id: words
            objectName: "button-words"
            textFormat: Text.PlainText
            x: content.hasIcon ? glyph.x + glyph.width + button.spacing : Math.max(0, (content.width - implicitWidth) / 2)
            width: Math.min(implicitWidth, content.width - x)
            // The whole height, centred by the text itself, so the words stand where the style's would.
            height: content.height
            verticalAlignment: Text.AlignVCenter
            text: button.text
            font: button.font
            lineHeight: PmThemeX.text.labelLarge.lineHeight
            elide: Text.ElideRight
            color: button.ink
        }
    }
}
