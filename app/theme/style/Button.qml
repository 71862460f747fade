import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// Three button families: `highlighted` is the filled button, `flat` the text button, the rest outlined.
T.Button {
    id: control
    Accessible.name: text

    readonly property bool filled: control.highlighted
    readonly property bool textOnly: control.flat && !control.highlighted
    readonly property var m: PmThemeX.measures
    // The words' and the icon's colour, also where a button lays out its own content.
    readonly property color inkColor: !control.enabled ? PmColors.inkFaint
        : control.filled ? PmColors.onAccent
        : control.textOnly ? PmColors.accent : PmColors.ink

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: filled ? m.filledButtonPaddingH : (textOnly ? m.textButtonPaddingH : m.outlinedButtonPaddingH)
    rightPadding: leftPadding
    topPadding: filled ? m.filledButtonPaddingV : (textOnly ? m.textButtonPaddingV : m.outlinedButtonPaddingV)
    bottomPadding: topPadding
    spacing: 8
    font: PmThemeX.text.labelLarge.font

    icon.width: 18
    icon.height: 18
    icon.color: inkColor

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        lineHeight: PmThemeX.text.labelLarge.lineHeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.inkColor
    }

    background: Rectangle {
        // The keyboard focus.
        PmFocusRing { shown: control.visualFocus; cornerRadius: parent.radius }
        objectName: "buttonBackground"
        implicitWidth: control.filled ? m.filledButtonMinWidth : (control.textOnly ? 48 : m.outlinedButtonMinWidth)
        implicitHeight: control.filled ? m.filledButtonMinHeight : (control.textOnly ? 36 : m.outlinedButtonMinHeight)
        radius: control.textOnly ? PmThemeX.radiusSmall : PmThemeX.radiusControl
        color: control.filled ? (control.enabled ? PmColors.accentFill : PmColors.well)
             : control.textOnly ? "transparent"
             : (control.hovered ? PmColors.hover : PmColors.surface)
        border.width: control.filled || control.textOnly ? 0 : 1
        border.color: control.hovered ? PmColors.borderStrong : PmColors.divider

        // Press overlay: white 10 % on filled buttons, ink 4 % on outlined ones, accent 8 % on text ones.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: control.down
            color: control.filled ? Qt.rgba(1, 1, 1, 0.10)
                 : control.textOnly ? Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.08)
                 : Qt.rgba(PmColors.ink.r, PmColors.ink.g, PmColors.ink.b, 0.04)
        }
    }
}
