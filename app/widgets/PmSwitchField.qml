import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// A label and a switch inside a text field's frame, as tall as a one-line field; a tap anywhere on the
// frame toggles it once.
Column {
    id: field
    property string label
    property bool value: false
    property string errorText
    signal changed(bool value)

    spacing: 4
    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.onToggleAction: field.changed(!field.value)
    // The keyboard reaches the field with Tab and turns it with Space or Enter; its switch takes no focus.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        field.changed(!field.value)
    }

    Rectangle {
        id: frame
        width: field.width
        // As tall as a one-line text field of the style, and taller only for a label that wraps.
        readonly property var m: PmThemeX.measures
        height: Math.max(m.inputDense ? 40 : 48, labelText.lineCount > 1 ? labelText.implicitHeight + 2 * m.inputPaddingV : 0)
        radius: (PmThemeX.squareCorners ? 0 : 14)
        color: PmColors.surface
        border.width: 1
        border.color: field.errorText !== "" ? PmColors.danger : PmColors.borderStrong
        PmFocusRing { shown: field.activeFocus; cornerRadius: frame.radius }

        PmText {
            id: labelText
            objectName: "switch-field-label"
            x: 16
            width: parent.width - 16 - 12 - toggle.width - 12
            anchors.verticalCenter: parent.verticalCenter
            textStyle: PmThemeX.text.bodyMedium
            text: field.label
            wrapMode: Text.WordWrap
            // One line sits in the middle of the frame, beside the switch: the style's extra leading, which
            // goes under the line, is kept for a label that wraps.
            lineHeight: lineCount > 1 && textStyle.lineHeight > 0 ? textStyle.lineHeight : 1
            Accessible.ignored: true
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: field.changed(!field.value)
        }
        T.Switch {
            id: toggle
            objectName: "switch-field-switch"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            checked: field.value
            implicitWidth: 40
            implicitHeight: 24
            Accessible.ignored: true
            focusPolicy: Qt.NoFocus
            // The field owns the value; the switch only asks for the change.
            onToggled: {
                checked = Qt.binding(() => field.value)
                field.changed(!field.value)
            }
            indicator: Rectangle {
                width: 40
                height: 24
                radius: PmThemeX.squareCorners ? 0 : 12
                color: toggle.checked ? PmColors.selectedFill : PmColors.well
                border.width: 1
                border.color: toggle.checked ? PmColors.selectedFill : PmColors.borderStrong
                Rectangle {
                    x: toggle.checked ? parent.width - width - 3 : 3
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: PmThemeX.squareCorners ? 0 : 9
                    color: toggle.checked ? "white" : PmColors.inkMuted
                    Behavior on x { NumberAnimation { duration: (PmThemeX.reduceMotion ? 0 : 140); easing.type: Easing.OutCubic } }
                }
            }
        }
    }
    PmText {
        visible: field.errorText !== ""
        x: 16
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.danger
        text: field.errorText
    }
}
