import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// A form row for an opaque colour: nine swatches, "Custom colour" (the wheel in a dialog) and a hex field.
// It reports through `changed` only; the owner passes the new value back in.
Flow {
    id: field
    property color value: "white"
    property string label
    property var swatches: PmColorField.swatches
    signal changed(color value)

    spacing: 8
    onValueChanged: hex.text = PmColorField.textFor(hex.text, value)
    Component.onCompleted: hex.text = PmColorField.textFor("", value)

    Repeater {
        model: field.swatches
        delegate: Rectangle {
            id: swatch
            required property color modelData
            required property int index
            readonly property bool chosen: PmColorField.sameRgb(modelData, field.value)
            objectName: "color-swatch-" + PmColorField.hex(modelData)
            width: 26
            height: 26
            radius: PmThemeX.squareCorners ? 0 : 13
            color: modelData
            border.width: chosen ? 3 : 1
            border.color: chosen ? PmColors.accent : PmColors.borderStrong
            Accessible.role: Accessible.Button
            Accessible.name: field.label + " #" + PmColorField.hex(modelData)
            Accessible.selected: chosen
            Accessible.onPressAction: field.changed(PmColorField.opaque(modelData))

            SwatchCheck {
                visible: swatch.chosen
                anchors.centerIn: parent
                swatch: swatch.modelData
                size: 12
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: field.changed(PmColorField.opaque(swatch.modelData))
            }
        }
    }

    Rectangle {
        id: custom
        objectName: "color-swatch-field-wheel"
        height: 32
        width: customRow.implicitWidth + 16
        radius: (PmThemeX.squareCorners ? 0 : 16)
        color: customMouse.containsMouse ? PmColors.hover : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "Custom colour"
        Accessible.onPressAction: dialog.openOn(field.value)

        Row {
            id: customRow
            anchors.centerIn: parent
            spacing: 6
            PmIcon {
                name: "palette"
                size: 18
                color: PmColors.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            PmText {
                textStyle: PmThemeX.text.labelLarge
                text: "Custom colour"
                color: PmColors.accent
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            id: customMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: dialog.openOn(field.value)
        }
    }

    Rectangle {
        width: 112
        height: 32
        radius: (PmThemeX.squareCorners ? 0 : 10)
        color: PmColors.surface
        border.width: 1
        border.color: hex.activeFocus ? PmColors.accent : PmColors.borderStrong

        Rectangle {
            id: preview
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: PmThemeX.squareCorners ? 0 : 8
            color: PmColorField.opaque(field.value)
            border.width: 1
            border.color: PmColors.borderStrong
        }
        PmText {
            id: prefix
            anchors.left: preview.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            textStyle: PmThemeX.mono
            color: PmColors.inkMuted
            text: "#"
        }
        T.TextField {
            id: hex
            objectName: "color-swatch-field-hex"
            anchors.left: prefix.right
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            verticalAlignment: TextInput.AlignVCenter
            color: PmColors.ink
            font.family: PmThemeX.mono.family
            font.pixelSize: PmThemeX.mono.size
            selectByMouse: true
            Accessible.name: field.label + " hex"
            onTextEdited: {
                const kept = PmColorField.sanitize(text)
                if (kept !== text)
                    text = kept
                const picked = PmColorField.report(text)
                if (picked.valid)
                    field.changed(picked)
            }
        }
    }

    PmColorWheelDialog {
        id: dialog
        title: field.label
        onPicked: color => field.changed(PmColorField.opaque(color))
    }
}
