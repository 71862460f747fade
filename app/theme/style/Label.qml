import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.Label {
    color: PmColors.ink
    linkColor: PmColors.accent
    font: PmThemeX.text.bodyMedium.font
}
