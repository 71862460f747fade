import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.Popup {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: 12
    background: Rectangle {
        radius: PmThemeX.radiusControl
        color: PmColors.surfaceRaised
        border.width: 1
        border.color: PmColors.border
    }
    T.Overlay.modal: Rectangle { color: PmColors.scrim }
}
