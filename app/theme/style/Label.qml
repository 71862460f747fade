import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.Label {
    textFormat: Text.PlainText
    color: PmColors.ink
    linkColor: PmColors.accent
    font: PmThemeX.text.bodyMedium.font
}
