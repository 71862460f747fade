import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// Track 4 high: accent up to the thumb, the well after it.
T.Slider {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitHandleHeight + topPadding + bottomPadding)
    padding: 6

    handle: Rectangle {
        // The keyboard focus.
        PmFocusRing { shown: control.visualFocus; cornerRadius: parent.radius }
        x: control.leftPadding + (control.horizontal ? control.visualPosition * (control.availableWidth - width)
                                                      : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2
                                                     : control.visualPosition * (control.availableHeight - height))
        implicitWidth: 20
        implicitHeight: 20
        radius: 10
        color: PmColors.accent
        Rectangle {
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            visible: control.pressed || control.hovered
            color: Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.12)
        }
    }

    background: Rectangle {
        x: control.leftPadding + (control.horizontal ? 0 : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2 : 0)
        implicitWidth: control.horizontal ? 200 : 4
        implicitHeight: control.horizontal ? 4 : 200
        width: control.horizontal ? control.availableWidth : implicitWidth
        height: control.horizontal ? implicitHeight : control.availableHeight
        radius: PmThemeX.radius(2)
        color: PmColors.well
        scale: control.horizontal && control.mirrored ? -1 : 1

        Rectangle {
            y: control.horizontal ? 0 : control.visualPosition * parent.height
            width: control.horizontal ? control.position * parent.width : 4
            height: control.horizontal ? 4 : control.position * parent.height
            radius: PmThemeX.radius(2)
            color: PmColors.accent
        }
    }
}
