import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// "Join the sync file?": what joining would do, and the choice to join, to use the other side's setup
// instead, or to cancel. Any other way of closing it counts as cancel.
PmSheet {
    id: dialog
    objectName: "sync-join-dialog"
    contentName: "SyncJoinDialog"
    title: "Join the sync file?"
    maximumWidth: 480 + 48
    /// headline, lines, swapLabel.
    property var question: ({})
    property bool answeredOnce: false
    signal answered(string choice)

    function answer(choice) {
        if (answeredOnce)
            return
        answeredOnce = true
        answered(choice)
        close()
    }

    onOpened: answeredOnce = false
    onClosed: answer("cancel")

    PmText {
        objectName: "sync-join-headline"
        width: dialog.availableWidth
        text: dialog.question.headline || ""
        textStyle: PmThemeX.text.bodyLarge
        color: PmColors.ink
        wrapMode: Text.WordWrap
    }
    Repeater {
        model: dialog.question.lines || []
        delegate: PmText {
            required property string modelData
            objectName: "sync-join-line"
            width: dialog.availableWidth
            text: modelData
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }

    pinned: Row {
        spacing: 8
        layoutDirection: Qt.RightToLeft
        width: dialog.availableWidth
        C.Button {
            objectName: "sync-join"
            text: "Join"
            highlighted: true
            onClicked: dialog.answer("join")
        }
        C.Button {
            objectName: "sync-join-swap"
            text: dialog.question.swapLabel || ""
            flat: true
            onClicked: dialog.answer("swap")
        }
        C.Button {
            objectName: "sync-join-cancel"
            text: "Cancel"
            flat: true
            onClicked: dialog.answer("cancel")
        }
    }
}
