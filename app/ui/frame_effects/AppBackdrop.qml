import QtQuick
import Pelmora.Theme
import Pelmora.FrameEffects

// The person's background picture behind the shell, with a scrim of the page colour that keeps the ink
// legible over it. Nothing is drawn behind the content while no path is set.
//   AppBackdrop { path: settings.backgroundImagePath; blur: settings.backgroundBlur; dim: settings.backgroundDim; ... }
AppBackdropBase {
    id: root

    default property alias content: holder.data

    pageColor: PmColors.page
    inkColor: PmColors.ink
    inkMutedColor: PmColors.inkMuted
    highContrast: PmThemeX.highContrast

    Item {
        id: pictureLayer
        objectName: "backdropLayer"
        anchors.fill: parent
        visible: root.active
        // Its own layer: repaints of the content above do not repaint the picture.
        layer.enabled: root.shown

        Rectangle {
            anchors.fill: parent
            color: root.pageColor
        }
        BackdropPicture {
            objectName: "backdropPicture"
            anchors.fill: parent
            backdrop: root
            opacity: root.shown ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: PmThemeX.motion(420); easing.type: Easing.OutCubic }
            }
        }
        Rectangle {
            objectName: "backdropScrim"
            anchors.fill: parent
            color: root.pageColor
            opacity: root.scrimOpacity
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
