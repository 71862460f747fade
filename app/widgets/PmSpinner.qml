import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A circular progress indicator without a value: an arc that turns (still with reduced motion).
PmRingShape {
    id: spinner
    property real size: 18
    property real stroke: 2

    width: size
    height: size
    progress: 0.28
    trackColor: "transparent"
    Accessible.ignored: true

    RotationAnimation on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: !PmThemeX.reduceMotion && spinner.visible
    }
}
