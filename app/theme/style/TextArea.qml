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
    // A field without a label of its own is read by what it asks for.
    Accessible.name: placeholderText

    // Tab and Shift+Tab move the focus on, as everywhere else: a text takes no tab character, so the
    // keyboard never stays caught in it.
    Keys.onPressed: (event) => {
        const step = PmKeys.focusStep(event.key, event.modifiers)
        if (step === 0)
            return
        event.accepted = true
        const next = control.nextItemInFocusChain(step > 0)
        if (next && next !== control)
            next.forceActiveFocus(step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    Text {
        textFormat: Text.PlainText
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 80
        radius: PmThemeX.radiusControl
        color: PmColors.well
        border.width: control.activeFocus ? 1.6 : 1
        border.color: control.activeFocus ? PmColors.accent : PmColors.divider
    }
}
