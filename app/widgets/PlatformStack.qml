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

    // Every tile and its ring in one drawing.
    PlatformTiles {
        objectName: "platform-stack-tiles"
        width: stack.width
        height: stack.height
        platformIds: stack.platformIds
        statuses: stack.statuses
        size: stack.size
        maxShown: stack.maxShown
        ringRadius: (PmThemeX.squareCorners ? 0 : 0.34 * stack.size)
        failedRing: PmColors.danger
        waitingRing: PmColors.warning
        plainRing: PmColors.surface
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
