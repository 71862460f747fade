import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// The card surface: fill and border by selection and hover, square corners when asked, a press scale
// and a check badge on selected cards.
Item {
    id: card
    default property alias content: inner.data
    property real padding: 16
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    property bool tappable: false
    property bool selected: false
    property bool showCheck: true
    // Transparent: the palette's border.
    property color borderColor: "transparent"
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property real density: PmThemeX.denseLayout ? 0.75 : 1
    /// What assistive technology reads for a tappable card.
    property string accessibleName
    signal tapped()

    implicitWidth: inner.childrenRect.width + (leftPadding + rightPadding) * density
    implicitHeight: inner.childrenRect.height + (topPadding + bottomPadding) * density
    scale: tappable && pressed && !PmThemeX.reduceMotion ? 0.985 : 1
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: card.tappable
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (card.tappable)
            card.tapped()
    }
    PmFocusRing { shown: card.activeFocus; cornerRadius: PmThemeX.squareCorners ? 0 : 20 }
    Accessible.role: tappable ? Accessible.Button : Accessible.Pane
    Accessible.name: accessibleName
    Accessible.onPressAction: if (tappable) card.tapped()

    Behavior on scale {
        NumberAnimation {
            duration: (PmThemeX.reduceMotion ? 0 : 140)
            easing.type: Easing.OutCubic
        }
    }

    Rectangle {
        id: surface
        objectName: "card-surface"
        anchors.fill: parent
        radius: (PmThemeX.squareCorners ? 0 : 20)
        color: card.selected ? PmColors.accentSoft : (card.tappable && card.hovered ? PmColors.hover : PmColors.surface)
        border.width: card.selected ? 2 : 1
        border.color: card.selected ? PmColors.accent
            : card.borderColor.a > 0 ? card.borderColor
            : card.tappable && card.hovered ? (PmColors.seamless ? PmColors.border : PmColors.borderStrong)
            : PmColors.border
        clip: true

        Behavior on color {
            ColorAnimation {
                duration: (PmThemeX.reduceMotion ? 0 : 140)
                easing.type: Easing.OutCubic
            }
        }
        Behavior on border.color {
            ColorAnimation {
                duration: (PmThemeX.reduceMotion ? 0 : 140)
                easing.type: Easing.OutCubic
            }
        }

        Item {
            id: inner
            anchors.fill: parent
            anchors.leftMargin: card.leftPadding * card.density
            anchors.rightMargin: card.rightPadding * card.density
            anchors.topMargin: card.topPadding * card.density
            anchors.bottomMargin: card.bottomPadding * card.density
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: card.tappable
        hoverEnabled: card.tappable
        cursorShape: card.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.tapped()
        z: -1
    }

    // Made only on a selected card: most cards never are.
    Loader {
        objectName: "selection-check-badge"
        active: card.selected && card.showCheck
        visible: active
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        sourceComponent: SelectionCheckBadge {
            size: 18
        }
    }
}
