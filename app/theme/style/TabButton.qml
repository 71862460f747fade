import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.TabButton {
    id: control
    Accessible.name: text
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 12
    font: PmThemeX.text.labelLarge.font

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.checked ? PmColors.ink : PmColors.inkFaint
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Item {
        implicitHeight: 44
        // The keyboard focus.
        PmFocusRing { shown: control.visualFocus; cornerRadius: PmThemeX.radiusSmall }
    }
}
