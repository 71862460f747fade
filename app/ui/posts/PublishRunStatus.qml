import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts
import Pelmora.Compose

// Where a post's run stands: its progress figure, "Getting your post ready…", the background-run note,
// or nothing.
Column {
    id: status
    property string postId
    // A `RunStatusView`.
    property var view

    spacing: 6
    visible: view ? view.mode !== "" : false

    PostProgressFigure {
        visible: status.view ? status.view.mode === "figure" : false
        width: parent.width
        permille: status.view ? status.view.permille : 0
        percentText: status.view ? status.view.percentText : ""
        postedText: status.view ? status.view.postedText : ""
    }
    PmText {
        visible: status.view ? status.view.mode === "gettingReady" : false
        text: "Getting your post ready…"
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
    }
    PublishGettingReady {
        visible: status.view ? status.view.mode === "gettingReady" : false
        width: parent.width
    }
    // The note watches the run journal on a timer: made only for a post another process publishes.
    Loader {
        active: status.view ? status.view.mode === "background" : false
        visible: active
        width: parent.width
        sourceComponent: BackgroundRunNote {
            postId: status.postId
            topPadding: 0
        }
    }
}
