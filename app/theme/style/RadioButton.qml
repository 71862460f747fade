import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.RadioButton {
    id: control
    Accessible.name: text
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 10
    font: PmThemeX.text.bodyMedium.font

    indicator: Rectangle {
        // The keyboard focus.
        PmFocusRing { shown: control.visualFocus; cornerRadius: parent.radius }
        objectName: "radioRing"
        implicitWidth: 20
        implicitHeight: 20
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        // A radio mark stays round: it is a mark, not a corner.
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: control.checked ? PmColors.accent : PmColors.borderStrong
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: PmColors.accent
            visible: control.checked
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
