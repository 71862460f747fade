import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

T.TextArea {
    id: control
    readonly property var m: PmThemeX.measures
    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding, implicitBackgroundWidth + leftInset + rightInset)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset)
    leftPadding: m.inputPaddingH
    rightPadding: m.inputPaddingH
    topPadding: m.inputPaddingV
    bottomPadding: m.inputPaddingV
    font: PmThemeX.text.bodyMedium.font
    color: enabled ? PmColors.ink : PmColors.inkFaint
    placeholderTextColor: PmColors.inkFaint
    selectionColor: Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.25)
    selectedTextColor: PmColors.ink
    wrapMode: TextEdit.Wrap

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 80
        radius: PmThemeX.radiusControl
        color: PmColors.well
        border.width: control.activeFocus ? 1.6 : 1
        border.color: control.activeFocus ? PmColors.accent : PmColors.divider
    }
}
