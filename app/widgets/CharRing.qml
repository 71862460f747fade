import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// How much of a network's text limit a post uses: a ring, and the characters left (or the parts of a
// thread) when they matter.
Row {
    id: ring
    property int used: 0
    // Negative: no limit.
    property int limit: -1
    property real size: 20
    property bool showCount: true
    property bool alwaysShowCount: false
    property int parts: 1
    readonly property var view: PmBadges.charRing(used, limit, showCount, alwaysShowCount, parts)

    spacing: view.hasRing && view.showNumber ? 6 : 0
    C.ToolTip.visible: view.hasRing && hover.hovered
    C.ToolTip.text: view.tooltip

    HoverHandler {
        id: hover
    }

    Item {
        id: numberBox
        visible: ring.view.showNumber
        width: number.implicitWidth
        height: Math.max(number.implicitHeight, shape.height)
        anchors.verticalCenter: parent.verticalCenter

        PmText {
            id: number
            objectName: "char-ring-number"
            anchors.centerIn: parent
            textStyle: PmThemeX.mono
            size: 12
            weight: ring.view.hasRing ? 600 : PmThemeX.mono.weight
            text: ring.view.number
            color: PmColors[ring.view.numberColor]
            // A new number fades in.
            property string key: ring.view.numberKey
            onKeyChanged: fade.restart()
            NumberAnimation on opacity {
                id: fade
                from: 0.3
                to: 1
                duration: (PmThemeX.reduceMotion ? 0 : 140)
                running: false
            }
        }
    }

    PmRingShape {
        id: shape
        objectName: "char-ring"
        visible: ring.view.hasRing
        width: ring.size * ring.view.sizeFactor
        height: width
        anchors.verticalCenter: parent.verticalCenter
        color: ring.view.hasRing ? PmColors[ring.view.ringColor] : "transparent"
        trackColor: PmColors.borderStrong
        dot: ring.view.over
        progress: ring.view.progress
        Behavior on progress {
            NumberAnimation {
                duration: (PmThemeX.reduceMotion ? 0 : 240)
                easing.type: Easing.OutCubic
            }
        }
    }
}
