import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// The bottom sheet (and side drawers): raised surface, rounded top corners only, a drag handle.
T.Drawer {
    id: control
    parent: T.Overlay.overlay
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    topPadding: edge === Qt.BottomEdge ? 24 : 0
    enter: Transition { SmoothedAnimation { velocity: 5; duration: PmThemeX.motion(240) } }
    exit: Transition { SmoothedAnimation { velocity: 5; duration: PmThemeX.motion(240) } }

    background: Item {
        Rectangle {
            objectName: "sheetBackground"
            anchors.fill: parent
            // Only the two top corners are rounded: the lower half is squared off below.
            anchors.bottomMargin: control.edge === Qt.BottomEdge ? -PmThemeX.radiusSheetTop : 0
            radius: control.edge === Qt.BottomEdge ? PmThemeX.radiusSheetTop : 0
            color: PmColors.surfaceRaised
        }
        Rectangle {
            visible: control.edge === Qt.BottomEdge
            width: 40
            height: 4
            radius: PmThemeX.radius(2)
            color: PmColors.borderStrong
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
        }
    }

    T.Overlay.modal: Rectangle { color: PmColors.scrim }
}
