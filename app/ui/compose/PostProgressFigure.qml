import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// A whole post's progress once the run knows its targets: the percentage, "Posted to <n> of <total>"
// and a thin bar. Only the bar is announced.
Column {
    id: figure
    property int permille: 0
    property string percentText
    property string postedText

    spacing: 4

    Item {
        width: parent.width
        height: percent.implicitHeight
        PmText {
            id: percent
            text: figure.percentText
            textStyle: PmThemeX.text.titleSmall
            tabular: true
            Accessible.ignored: true
        }
        PmText {
            anchors { left: percent.right; leftMargin: 8; right: parent.right; baseline: percent.baseline }
            horizontalAlignment: Text.AlignRight
            text: figure.postedText
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            maximumLineCount: 2
            elide: Text.ElideRight
            wrapMode: Text.WordWrap
            Accessible.ignored: true
        }
    }
    C.ProgressBar {
        objectName: "post-progress-bar"
        width: parent.width
        height: 5
        from: 0
        to: 1000
        value: figure.permille
        Accessible.name: "Post progress, " + figure.postedText.toLowerCase()
        Accessible.description: String(Math.floor(figure.permille / 10))
    }
}
