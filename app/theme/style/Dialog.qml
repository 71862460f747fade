import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// Raised surface with a hairline border; title headline small, body in muted ink; scrim behind.
T.Dialog {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 24
    topPadding: 12
    margins: 24
    font: PmThemeX.text.bodyMedium.font

    background: Rectangle {
        objectName: "dialogBackground"
        radius: PmThemeX.radiusDialog
        color: PmColors.surfaceRaised
        border.width: 1
        border.color: PmColors.border
    }

    header: Text {
        text: control.title
        visible: control.title
        elide: Text.ElideRight
        font: PmThemeX.text.headlineSmall.font
        color: PmThemeX.text.headlineSmall.color
        padding: 24
        bottomPadding: 0
    }

    T.Overlay.modal: Rectangle { color: PmColors.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
