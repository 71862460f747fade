import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// The icon button: muted icon, accent when checked, faint when disabled.
T.ToolButton {
    id: control
    Accessible.name: text
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    icon.width: 22
    icon.height: 22
    icon.color: !enabled ? PmColors.inkFaint : (checked ? PmColors.accent : PmColors.inkMuted)
    font: PmThemeX.text.labelLarge.font

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.icon.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        // The keyboard focus.
        PmFocusRing { shown: control.visualFocus; cornerRadius: parent.radius }
        implicitWidth: 40
        implicitHeight: 40
        radius: PmThemeX.radiusSmall
        color: control.down || control.hovered
               ? Qt.rgba(PmColors.ink.r, PmColors.ink.g, PmColors.ink.b, 0.06) : "transparent"
    }
}
