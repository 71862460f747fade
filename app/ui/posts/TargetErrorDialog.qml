import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts
import Pelmora.Shell

// Answers a "targetError" prompt: which network did not take the post, its message and raw answer, the
// advice, and Retry (or Reconnect and retry when the sign-in is the cause), with "It's there" beside it
// when the network may hold the post already. Close answers nothing.
ShellDialog {
    id: dialog
    readonly property var payload: prompt ? prompt.payload : ({})

    objectName: "target-error-dialog"
    maximumWidth: 480

    PmText {
        objectName: "target-error-title"
        width: parent.width
        text: dialog.payload.title || ""
        textStyle: PmThemeX.text.titleLarge
        wrapMode: Text.WordWrap
    }
    PmText {
        width: parent.width
        text: dialog.payload.message || ""
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
    }
    PmText {
        objectName: "target-error-advice"
        width: parent.width
        text: dialog.payload.advice || ""
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    PmWell {
        visible: (dialog.payload.raw || "") !== ""
        width: parent.width
        height: Math.min(160, rawText.implicitHeight + 2 * padding)
        padding: 10
        Flickable {
            width: parent.width
            height: Math.min(160 - 20, rawText.implicitHeight)
            contentHeight: rawText.implicitHeight
            clip: true
            TextEdit {
                id: rawText
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: PmThemeX.mono.family
                font.pixelSize: 11.5 * PmThemeX.textFactor
                color: PmColors.ink
                text: dialog.payload.raw || ""
            }
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        TextButton {
            objectName: "target-error-close"
            label: "Close"
            color: PmColors.inkMuted
            anchors.verticalCenter: parent.verticalCenter
            onTapped: dialog.close()
        }
        TextButton {
            objectName: "target-error-its-there"
            visible: dialog.payload.itsThere === true
            label: "It's there"
            anchors.verticalCenter: parent.verticalCenter
            onTapped: dialog.respond("itsThere")
        }
        TextButton {
            objectName: "target-error-retry-text"
            visible: dialog.payload.reconnect === true
            label: "Retry"
            anchors.verticalCenter: parent.verticalCenter
            onTapped: dialog.respond("retry")
        }
        PrimaryAction {
            objectName: dialog.payload.reconnect === true ? "target-error-reconnect" : "target-error-retry"
            label: dialog.payload.reconnect === true ? "Reconnect and retry" : "Retry"
            icon: dialog.payload.reconnect === true ? "link" : "refresh"
            compact: true
            onTapped: dialog.respond(dialog.payload.reconnect === true ? "reconnect" : "retry")
        }
    }
}
