import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// One target of a run: its sentence (with a spinner while the network works) and its bar and percentage.
// The words come from the run's progress view, whose owner builds them again while their times move.
Column {
    id: line
    property string accountId
    property string networkName
    property string sentence
    property string percentText
    // Negative: no bar.
    property real fraction: -1
    property bool busy: false

    spacing: 4

    Row {
        width: line.width
        spacing: line.busy ? 6 : 0

        Item {
            visible: line.busy
            width: 12
            height: 15
            PmSpinner {
                y: 3
                size: 12
                stroke: 1.6
                color: PmColors.accent
            }
        }
        PmText {
            objectName: "target-progress-sentence"
            width: parent.width - (line.busy ? 18 : 0)
            textStyle: PmThemeX.text.bodySmall
            tabular: true
            color: PmColors.inkMuted
            text: line.sentence
            wrapMode: Text.Wrap
            maximumLineCount: 3
        }
    }

    Row {
        visible: line.fraction >= 0
        width: line.width
        spacing: line.percentText !== "" ? 8 : 0

        T.ProgressBar {
            id: bar
            objectName: "target-progress-bar-" + line.accountId
            width: parent.width - (percent.visible ? percent.implicitWidth + 8 : 0)
            height: 3
            anchors.verticalCenter: parent.verticalCenter
            from: 0
            to: 1
            value: Math.max(0, line.fraction)
            Accessible.name: line.networkName + " progress"
            Accessible.ignored: line.percentText === ""
            Accessible.description: line.percentText.replace("%", "")
            background: Rectangle {
                implicitHeight: 3
                radius: PmThemeX.squareCorners ? 0 : 1.5
                color: PmColors.well
            }
            contentItem: Item {
                Rectangle {
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: PmThemeX.squareCorners ? 0 : 1.5
                    color: PmColors.accent
                }
            }
        }
        PmText {
            id: percent
            visible: line.percentText !== ""
            textStyle: PmThemeX.text.bodySmall
            tabular: true
            color: PmColors.inkMuted
            text: line.percentText
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
