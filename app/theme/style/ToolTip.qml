import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// Ink box, page-coloured label small text, shown after 450 ms.
T.ToolTip {
    id: control
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    delay: 450
    // The shared tool tip belongs to the engine and outlives its QML singletons: the type scale is read
    // from the application's theme object, which lasts as long as the application.
    font: PmThemeBase.text.labelSmall.font
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: PmColors.page
    }

    background: Rectangle {
        radius: PmThemeX.radiusSmall
        color: PmColors.ink
    }
}
