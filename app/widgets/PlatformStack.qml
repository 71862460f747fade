import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Overlapping network tiles in display order, each in a ring that shows a failed or waiting target, and a
// "+N" chip for those left over.
Item {
    id: stack
    property var platformIds: []
    property real size: 22
    property int maxShown: 4
    // Status names by index; shorter or empty: no status.
    property var statuses: []
    readonly property int shown: PmAccounts.stackShown(platformIds.length, maxShown)
    readonly property int leftOver: platformIds.length - shown
    readonly property real overlap: 0.28 * size

    width: PmAccounts.stackWidth(platformIds.length, size, maxShown)
    height: size + 4
    clip: true

    Repeater {
        model: stack.shown
        delegate: Rectangle {
            required property int index
            objectName: "platform-stack-tile-" + index
            x: index * (stack.size - stack.overlap)
            width: stack.size + 4
            height: stack.size + 4
            radius: (PmThemeX.squareCorners ? 0 : 0.34 * stack.size)
            color: PmColors[PmAccounts.stackRing(index < stack.statuses.length ? stack.statuses[index] : "")]

            PlatformTile {
                anchors.centerIn: parent
                size: stack.size
                platformId: stack.platformIds[parent.index]
                radius: stack.overlap
            }
        }
    }
    // The "+N" chip, made only when tiles are left over.
    Loader {
        active: stack.leftOver > 0
        visible: active
        x: stack.shown * (stack.size - stack.overlap) + 2
        width: stack.size + 2
        height: stack.size + 4
        sourceComponent: Rectangle {
            objectName: "platform-stack-overflow"
            radius: (PmThemeX.squareCorners ? 0 : 0.34 * stack.size)
            color: PmColors.well
            border.width: 2
            border.color: PmColors.surface

            PmText {
                anchors.centerIn: parent
                textStyle: PmThemeX.mono
                size: 0.42 * stack.size
                weight: 600
                color: PmColors.inkMuted
                text: "+" + stack.leftOver
            }
        }
    }
}
