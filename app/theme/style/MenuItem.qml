import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.MenuItem {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 10
    leftPadding: 12
    rightPadding: 12
    font: PmThemeX.text.bodyMedium.font

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: !control.enabled ? PmColors.inkFaint : (control.checked ? "white" : PmColors.ink)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 180
        implicitHeight: PmThemeX.denseLayout ? 36 : 40
        radius: PmThemeX.radiusSmall
        color: control.checked ? PmColors.selectedFill
             : (control.highlighted || control.hovered) ? PmColors.hover : "transparent"
    }
}
