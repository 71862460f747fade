import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// The card: surface fill and a hairline border (hidden on seamless surfaces).
T.Frame {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: 16
    background: Rectangle {
        radius: PmThemeX.radiusCard
        color: PmColors.surface
        border.width: 1
        border.color: PmColors.border
    }
}
