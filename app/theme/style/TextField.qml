import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// A filled input field in the well, outlined: 1 px divider, 1.6 px accent when focused.
T.TextField {
    id: control
    // A field without a label of its own is read by what it asks for.
    Accessible.name: placeholderText
    readonly property var m: PmThemeX.measures
    // Shows the field in its error colours.
    property bool error: false

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    leftPadding: m.inputPaddingH
    rightPadding: m.inputPaddingH
    topPadding: m.inputPaddingV
    bottomPadding: m.inputPaddingV
    font: PmThemeX.text.bodyMedium.font
    color: enabled ? PmColors.ink : PmColors.inkFaint
    selectionColor: Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.25)
    selectedTextColor: PmColors.ink
    placeholderTextColor: PmColors.inkFaint
    verticalAlignment: TextInput.AlignVCenter
    cursorDelegate: Rectangle { width: 1.5; color: PmColors.accent; visible: control.activeFocus }

    Text {
        textFormat: Text.PlainText
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "fieldBackground"
        implicitWidth: 200
        implicitHeight: control.m.inputDense ? 40 : 48
        radius: PmThemeX.radiusControl
        color: PmColors.well
        border.width: control.activeFocus ? 1.6 : 1
        border.color: !control.enabled ? Qt.rgba(PmColors.divider.r, PmColors.divider.g, PmColors.divider.b, 0.5)
                    : control.error ? PmColors.danger
                    : control.activeFocus ? PmColors.accent : PmColors.divider
    }
}
