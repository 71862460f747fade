import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// A square icon button with a tooltip, an optional badge and the active and chrome styles.
Item {
    id: button
    property string icon
    property string tooltip
    property bool actionable: true
    property bool active: false
    property real size: 36
    property string badge
    property bool onChrome: false
    property string accessibilityLabel
    readonly property bool hovered: mouse.containsMouse
    signal tapped()

    implicitWidth: size
    implicitHeight: size
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: button.actionable
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (button.actionable)
            button.tapped()
    }
    PmFocusRing { shown: button.activeFocus; cornerRadius: PmThemeX.squareCorners ? 0 : 10; inside: true }
    Accessible.role: Accessible.Button
    Accessible.name: accessibilityLabel !== "" ? accessibilityLabel : tooltip
    Accessible.onPressAction: if (actionable) button.tapped()
    C.ToolTip.visible: hovered && tooltip !== ""
    C.ToolTip.text: tooltip

    Rectangle {
        id: background
        anchors.fill: parent
        radius: (PmThemeX.squareCorners ? 0 : 10)
        color: button.onChrome ? (button.hovered && button.actionable ? Qt.rgba(PmColors.chromeInk.r, PmColors.chromeInk.g, PmColors.chromeInk.b, 0.05) : "transparent")
            : button.active ? PmColors.accentSoft
            : button.hovered && button.actionable ? PmColors.hover : "transparent"
        Behavior on color {
            ColorAnimation { duration: (PmThemeX.reduceMotion ? 0 : 140) }
        }
    }

    PmIcon {
        anchors.centerIn: parent
        name: button.icon
        size: button.size / 2
        color: {
            if (button.onChrome) {
                if (!button.actionable)
                    return Qt.rgba(PmColors.chromeInkMuted.r, PmColors.chromeInkMuted.g, PmColors.chromeInkMuted.b, 0.4)
                return button.hovered ? PmColors.chromeInk : PmColors.chromeInkMuted
            }
            if (button.active)
                return button.actionable ? PmColors.accent : PmColors.inkFaint
            if (!button.actionable)
                return PmColors.inkFaint
            return button.hovered ? PmColors.ink : PmColors.inkMuted
        }
    }

    // The badge is made only while there is one to show.
    Loader {
        active: button.badge !== ""
        visible: active
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 3
        sourceComponent: Rectangle {
            height: badgeText.implicitHeight + 2
            width: Math.max(height, badgeText.implicitWidth + 6)
            radius: PmThemeX.squareCorners ? 0 : height / 2
            color: PmColors.accentFill

            PmText {
                id: badgeText
                anchors.centerIn: parent
                text: button.badge
                color: "white"
                size: 9.5
                weight: 700
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.actionable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (button.actionable) button.tapped()
    }
}
