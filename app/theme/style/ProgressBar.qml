import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.ProgressBar {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 6
        Rectangle {
            id: fill
            objectName: "progressFill"
            property real sweep: 0
            width: control.indeterminate ? parent.width / 3 : control.visualPosition * parent.width
            height: parent.height
            radius: PmThemeX.radius(3)
            color: PmColors.accent
            x: control.indeterminate ? sweep * (parent.width - width) : 0
            SequentialAnimation {
                running: control.indeterminate && control.visible && !PmThemeX.reduceMotion
                loops: Animation.Infinite
                NumberAnimation { target: fill; property: "sweep"; from: 0; to: 1; duration: 900; easing.type: Easing.InOutCubic }
                NumberAnimation { target: fill; property: "sweep"; from: 1; to: 0; duration: 900; easing.type: Easing.InOutCubic }
            }
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 6
        y: (control.height - height) / 2
        height: 6
        radius: PmThemeX.radius(3)
        color: PmColors.well
    }
}
