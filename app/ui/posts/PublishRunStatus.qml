import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts
import Pelmora.Compose

// Where a post's run stands: its progress figure, "Getting your post ready…", the background-run note,
// or nothing.
Column {
    id: runStatus
    property string postId
    // A `RunStatusView`.
    property var view

    spacing: 6
    visible: view ? view.mode !== "" : false

    // Each form is made only while it shows.
    Loader {
        active: runStatus.view ? runStatus.view.mode === "figure" : false
        visible: active
        width: parent.width
        sourceComponent: PostProgressFigure {
            permille: runStatus.view ? runStatus.view.permille : 0
            percentText: runStatus.view ? runStatus.view.percentText : ""
            postedText: runStatus.view ? runStatus.view.postedText : ""
        }
    }
    PmText {
        visible: runStatus.view ? runStatus.view.mode === "gettingReady" : false
        text: "Getting your post ready…"
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
    }
    Loader {
        active: runStatus.view ? runStatus.view.mode === "gettingReady" : false
        visible: active
        width: parent.width
        sourceComponent: PublishGettingReady {}
    }
    // The note watches the run journal on a timer: made only for a post another process publishes.
    Loader {
        active: runStatus.view ? runStatus.view.mode === "background" : false
        visible: active
        width: parent.width
        sourceComponent: BackgroundRunNote {
            postId: runStatus.postId
            topPadding: 0
        }
    }
}
