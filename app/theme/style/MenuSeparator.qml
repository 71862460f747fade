import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.MenuSeparator {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    verticalPadding: 4
    contentItem: Rectangle {
        implicitWidth: 180
        implicitHeight: 1
        color: PmColors.divider
    }
}
