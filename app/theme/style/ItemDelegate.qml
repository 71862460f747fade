import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// The list tile: title body large weight 500 in ink, accent soft fill when selected (highlighted).
T.ItemDelegate {
    id: control
    Accessible.name: text
    readonly property var m: PmThemeX.measures
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: m.listTilePaddingH
    rightPadding: m.listTilePaddingH
    topPadding: m.listTilePaddingV + m.listTileMinVerticalPadding
    bottomPadding: topPadding
    spacing: 12
    font.family: PmThemeX.text.bodyLarge.family
    font.pixelSize: 15
    font.weight: 500
    icon.color: PmColors.inkMuted

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: !control.enabled ? PmColors.inkFaint : (control.highlighted ? PmColors.accent : PmColors.ink)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        // The keyboard focus.
        PmFocusRing { shown: control.visualFocus; cornerRadius: parent.radius }
        implicitHeight: 48
        radius: PmThemeX.radiusControl
        color: control.highlighted ? PmColors.accentSoft : (control.hovered || control.down ? PmColors.hover : "transparent")
    }
}
