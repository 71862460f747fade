import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.ScrollBar {
    id: control
    Accessible.name: orientation === Qt.Vertical ? "Vertical scroll bar" : "Horizontal scroll bar"
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    visible: policy !== T.ScrollBar.AlwaysOff
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: PmThemeX.radiusScrollbar
        color: PmColors.borderStrong
        opacity: control.policy === T.ScrollBar.AlwaysOn || (control.active && control.size < 1.0) ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: PmThemeX.motion(240) } }
    }
}
