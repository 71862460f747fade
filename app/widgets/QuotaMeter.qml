import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// How much of a posting limit an account has used in its window.
Column {
    id: meter
    property int used: 0
    property int limit: 0
    // The rule's window in seconds.
    property real windowSeconds: 86400
    readonly property real fraction: limit <= 0 ? 1 : Math.max(0, Math.min(1, used / limit))
    readonly property color meterColor: PmColors[PmAccounts.meterColor(fraction)]

    spacing: 6

    Item {
        width: meter.width
        height: Math.max(windowLabel.implicitHeight, count.implicitHeight)

        PmText {
            id: windowLabel
            objectName: "quota-window"
            width: parent.width - count.implicitWidth - 8
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.inkMuted
            text: PmAccounts.windowLabel(meter.windowSeconds)
        }
        PmText {
            id: count
            objectName: "quota-count"
            anchors.right: parent.right
            textStyle: PmThemeX.mono
            size: 11
            color: meter.fraction < 0.8 ? PmColors.inkMuted : meter.meterColor
            text: meter.used + " / " + meter.limit
        }
    }
    Rectangle {
        objectName: "quota-track"
        width: meter.width
        height: 4
        radius: PmThemeX.squareCorners ? 0 : 2
        color: PmColors.well

        Rectangle {
            id: fill
            objectName: "quota-fill"
            height: parent.height
            radius: parent.radius
            color: meter.meterColor
            property real shown: meter.fraction
            width: parent.width * shown
            // The first showing draws the value at once; changes move over 420 ms.
            Behavior on shown {
                enabled: fill.ready
                NumberAnimation { duration: (PmThemeX.reduceMotion ? 0 : 420); easing.type: Easing.OutCubic }
            }
            property bool ready: false
            Component.onCompleted: ready = true
        }
    }
}
