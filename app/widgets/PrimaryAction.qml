import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// The main call-to-action: a gradient button with a glow, a spinner while busy, disabled without an action.
Item {
    id: action
    property string label
    property string icon
    property bool busy: false
    property bool expand: false
    property bool compact: false
    property bool onChrome: false
    // Whether a tap does something; without it the button is disabled.
    property bool actionable: true
    readonly property bool active: actionable && !busy
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed && active
    readonly property color foreground: !active ? PmColors.inkFaint : onChrome ? PmColors.onChromeAccent : "white"
    readonly property real buttonHeight: compact ? 40 : 50
    readonly property real padding: compact ? 16 : 24
    signal tapped()

    implicitHeight: buttonHeight
    implicitWidth: content.implicitWidth + 2 * padding
    scale: pressed ? 0.97 : 1
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: action.active
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (action.active)
            action.tapped()
    }
    PmFocusRing { shown: action.activeFocus; cornerRadius: action.cornerRadius }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (active) action.tapped()

    Behavior on scale {
        NumberAnimation {
            duration: (PmThemeX.reduceMotion ? 0 : 140)
            easing.type: Easing.OutCubic
        }
    }
    Behavior on implicitHeight {
        NumberAnimation {
            duration: (PmThemeX.reduceMotion ? 0 : 240)
            easing.type: Easing.OutCubic
        }
    }

    readonly property real cornerRadius: PmThemeX.squareCorners ? 0 : height / 2.6

    PmGlow {
        objectName: "primary-action-glow"
        visible: action.active
        margin: 40
        anchors.fill: parent
        anchors.margins: -margin
        radius: action.cornerRadius
        property real intensity: (action.hovered ? 1.35 : 1) * (action.onChrome ? 0.6 : 1)
        color: {
            const c = action.onChrome ? PmColors.chromeAccent : PmColors.accentFill
            return Qt.rgba(c.r, c.g, c.b, (PmColors.isDark ? 0.45 : 0.3) * intensity)
        }
        blur: 24 * intensity
        offsetY: 8
        spread: -6
    }

    Rectangle {
        objectName: "primary-action-disabled-fill"
        anchors.fill: parent
        visible: !action.active
        radius: action.cornerRadius
        color: PmColors.well
        border.width: 1
        border.color: PmColors.divider
    }

    PmGradientRect {
        objectName: "primary-action-fill"
        anchors.fill: parent
        visible: action.active
        radius: action.cornerRadius
        gradient: action.onChrome ? PmColors.actionGradient : PmColors.accentGradient
    }

    Rectangle {
        // The hover highlight.
        anchors.fill: parent
        radius: action.cornerRadius
        opacity: action.hovered && action.active ? 1 : 0
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.18) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
        }
        Behavior on opacity {
            NumberAnimation { duration: (PmThemeX.reduceMotion ? 0 : 240) }
        }
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 10
        width: action.expand ? Math.min(implicitWidth, action.width - 2 * action.padding) : implicitWidth

        Item {
            width: 19
            height: 19
            anchors.verticalCenter: parent.verticalCenter
            visible: action.busy || action.icon !== ""

            PmSpinner {
                objectName: "primary-action-spinner"
                visible: action.busy
                anchors.centerIn: parent
                size: 18
                stroke: 2.2
                color: action.foreground
            }
            PmIcon {
                visible: !action.busy
                anchors.centerIn: parent
                name: action.icon
                size: 19
                color: action.foreground
            }
        }
        PmText {
            objectName: "primary-action-label"
            anchors.verticalCenter: parent.verticalCenter
            textStyle: PmThemeX.text.labelLarge
            weight: 700
            spacing: 0.1
            size: action.compact ? 13.5 : 15
            maximumLineCount: 1
            text: action.label
            color: action.foreground
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: action.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (action.active) action.tapped()
    }
}
