import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// An accent arc on a well-coloured ring; it stands still when motion is reduced.
T.BusyIndicator {
    id: control
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 4

    contentItem: Canvas {
        id: ring
        implicitWidth: 32
        implicitHeight: 32
        opacity: control.running ? 1 : 0
        property color arc: PmColors.accent
        property color track: PmColors.well
        onArcChanged: requestPaint()
        onTrackChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - 3
            ctx.lineWidth = 4
            ctx.strokeStyle = track
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI); ctx.stroke()
            ctx.strokeStyle = arc
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, Math.PI / 2); ctx.stroke()
        }
        RotationAnimator on rotation {
            running: control.running && control.visible && !PmThemeX.reduceMotion
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
    }
}
