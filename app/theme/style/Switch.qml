import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// Thumb white when on and muted when off, on a track of the accent fill or the well.
T.Switch {
    id: control
    Accessible.name: text
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 10
    font: PmThemeX.text.bodyMedium.font

    indicator: Rectangle {
        // The keyboard focus.
        PmFocusRing { shown: control.visualFocus; cornerRadius: parent.radius }
        objectName: "switchTrack"
        implicitWidth: 48
        implicitHeight: 28
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: PmThemeX.radius(height / 2)
        color: control.checked ? PmColors.accentFill : PmColors.well
        border.width: 1
        border.color: control.checked ? PmColors.accentFill : PmColors.borderStrong
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            objectName: "switchThumb"
            width: control.checked ? 20 : 16
            height: width
            radius: PmThemeX.radius(width / 2)
            y: (parent.height - height) / 2
            x: control.checked ? parent.width - width - 4 : 6
            color: control.checked ? "white" : PmColors.inkMuted
            Behavior on x { NumberAnimation { duration: PmThemeX.motion(140); easing.type: Easing.OutCubic } }
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? PmColors.ink : PmColors.inkFaint
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
