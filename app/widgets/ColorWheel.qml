import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// A hue and saturation disc with a brightness slider under it, worked by pointer, keyboard and assistive
// technology. Reports every change it makes as an opaque colour; a colour passed in is not reported back.
Column {
    id: wheel
    property color color: "white"
    property real diameter: 180
    readonly property real radius: diameter / 2
    readonly property alias state: wheelState
    signal changed(color color)

    spacing: 8
    onColorChanged: wheelState.setColor(color)
    Component.onCompleted: wheelState.setColor(color)

    ColorWheelState {
        id: wheelState
        onChanged: color => wheel.changed(color)
    }

    Item {
        id: discArea
        objectName: "color-wheel-disc"
        width: wheel.diameter + 28
        height: width
        activeFocusOnTab: true
        Accessible.role: Accessible.Slider
        Accessible.focusable: true
        Accessible.focused: activeFocus
        Accessible.name: "Hue and saturation"
        Accessible.description: "Left and right arrows change the hue, up and down the saturation"
        Accessible.onIncreaseAction: wheelState.turnHue(5)
        Accessible.onDecreaseAction: wheelState.turnHue(-5)
        // The value read out, and what an increase or decrease would read.
        property string accessibleValue: wheelState.accessibleValue
        property string increasedValue: wheelState.describeHueStep(5)
        property string decreasedValue: wheelState.describeHueStep(-5)
        function moreSaturated() { wheelState.addSaturation(0.05) }
        function lessSaturated() { wheelState.addSaturation(-0.05) }

        Keys.onPressed: event => {
            if (wheelState.handleKey(event.key, (event.modifiers & Qt.ShiftModifier) !== 0))
                event.accepted = true
        }

        PmWheelDisc {
            anchors.fill: parent
            radius: wheel.radius
            hue: wheelState.hue
            saturation: wheelState.saturation
            value: wheelState.value
            borderColor: PmColors.border
            focusColor: discArea.activeFocus ? PmColors.accent : "transparent"
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.CrossCursor
            // The drag is the wheel's from the press on, not a surrounding scroll view's.
            preventStealing: true
            function pick(mouse) {
                wheelState.pointAt(mouse.x - wheel.radius - 14, mouse.y - wheel.radius - 14, wheel.radius)
            }
            onPressed: mouse => {
                discArea.forceActiveFocus()
                pick(mouse)
            }
            onPositionChanged: mouse => pick(mouse)
        }
    }

    T.Slider {
        id: brightness
        objectName: "color-wheel-brightness"
        width: discArea.width
        height: 28
        from: 0
        to: 1
        value: wheelState.value
        Accessible.name: "Brightness"
        Accessible.description: wheelState.brightnessText
        onMoved: wheelState.setBrightness(value)

        background: Item {
            width: brightness.width
            height: brightness.height
            Rectangle {
                id: track
                anchors.verticalCenter: parent.verticalCenter
                x: 11
                width: brightness.width - 22
                height: 12
                radius: PmThemeX.squareCorners ? 0 : 6
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "black" }
                    GradientStop { position: 1; color: wheelState.fullValue }
                }
                border.width: 0
            }
            Rectangle {
                anchors.fill: track
                anchors.margins: 0.5
                radius: track.radius
                color: "transparent"
                border.width: 1
                border.color: PmColors.border
            }
        }
        handle: Item {
            x: brightness.leftPadding + brightness.visualPosition * (brightness.availableWidth - width)
            y: (brightness.height - height) / 2
            width: 22
            height: 22
            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 32
                radius: 16
                visible: brightness.pressed
                color: Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.12)
            }
            Rectangle { anchors.centerIn: parent; width: 22; height: 22; radius: 11; color: "#66000000" }
            Rectangle { anchors.centerIn: parent; width: 20; height: 20; radius: 10; color: "white" }
            Rectangle { anchors.centerIn: parent; width: 14; height: 14; radius: 7; color: wheelState.current }
        }
    }
}
