import QtQuick
import Pelmora.Theme
import Pelmora.FrameEffects

// The navigation bar, rail or sidebar drawn translucent over the background picture; with a blur, the
// picture beneath it is blurred first.
//   SeeThroughChrome { placement: "side"; extent: 88; minimumOpacity: ...; blur: ...; Rail {} }
SeeThroughChromeBase {
    id: root

    default property alias content: holder.data
    // Off while the navigation chrome is not the transparent style: the child paints its own chrome.
    property bool seeThrough: true

    chromeColor: PmColors.chrome
    chromeInk: PmColors.chromeInk
    chromeInkMuted: PmColors.chromeInkMuted
    highContrast: PmThemeX.highContrast
    clip: true

    BackdropBlurBehind {
        id: behind
        objectName: "chromeBlurBehind"
        anchors.fill: parent
        sigma: root.seeThrough && root.hasSampling ? root.blur : 0
        visible: root.seeThrough && ready
    }
    // The backdrop's own scrim over the blurred picture, as it lies over the picture elsewhere.
    Rectangle {
        anchors.fill: parent
        visible: root.seeThrough && behind.ready && root.backdrop !== null
        color: root.backdrop ? root.backdrop.pageColor : "transparent"
        opacity: root.backdrop ? root.backdrop.scrimOpacity : 0
    }
    Rectangle {
        objectName: "chromeTint"
        anchors.fill: parent
        visible: root.seeThrough
        color: Qt.rgba(root.chromeColor.r, root.chromeColor.g, root.chromeColor.b, root.tintOpacity)
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
