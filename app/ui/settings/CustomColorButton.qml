import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// "Custom color…" with a small disc whose colour sweeps round the hues.
C.Button {
    id: button
    text: "Custom color\u2026"
    leftPadding: 40
    Canvas {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        onPaint: {
            const ctx = getContext("2d")
            const g = ctx.createConicalGradient(width / 2, height / 2, 0)
            const hues = ["#ff0000", "#ff00ff", "#0000ff", "#00ffff", "#00ff00", "#ffff00", "#ff0000"]
            for (let i = 0; i < hues.length; ++i)
                g.addColorStop(i / (hues.length - 1), hues[i])
            ctx.fillStyle = g
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
            ctx.fill()
        }
    }
}
