import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// Filled with the accent when checked, a white check mark, a 1.5 px strong border otherwise.
T.CheckBox {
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
        objectName: "checkBox"
        implicitWidth: 20
        implicitHeight: 20
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: PmThemeX.radiusCheckbox
        color: control.checkState !== Qt.Unchecked ? PmColors.accentFill : "transparent"
        border.width: control.checkState !== Qt.Unchecked ? 0 : 1.5
        border.color: PmColors.borderStrong
        opacity: control.enabled ? 1 : 0.5

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: control.checkState !== Qt.Unchecked
            text: control.checkState === Qt.PartiallyChecked ? "\u2013" : "\u2713"
            color: "white"
            font.pixelSize: 14
            font.weight: Font.Bold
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
