import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// "Posting in the background" while another process of the application posts this post; nothing else.
Item {
    id: note
    property string postId
    property real topPadding: 12
    property real leftPadding: 0
    property real rightPadding: 0
    property real bottomPadding: 0
    readonly property bool shown: watch.shown

    implicitWidth: shown ? label.implicitWidth + leftPadding + rightPadding : 0
    implicitHeight: shown ? label.implicitHeight + topPadding + bottomPadding : 0
    visible: shown

    BackgroundRunWatch {
        id: watch
        postId: note.postId
    }
    PmText {
        id: label
        x: note.leftPadding
        y: note.topPadding
        width: note.width - note.leftPadding - note.rightPadding
        textStyle: PmThemeX.text.bodySmall
        text: "Posting in the background"
    }
}
