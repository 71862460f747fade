import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// Asks for the address of a link in an article. Only web, mail and relative addresses are taken; a host
// without a scheme gets "https://" in front. Answers the address, or nothing when it is cancelled.
ShellDialog {
    id: dialog
    objectName: "article-link-dialog"
    required property ArticleEditorState editorState
    property bool compact: false
    property string problem
    property bool answeredNow: false
    signal answered(string url)
    signal dismissed()

    function submit() {
        const check = editorState.linkAddress(field.text)
        problem = check.problem
        if (check.url === "")
            return
        answeredNow = true
        answered(check.url)
        close()
    }

    maximumWidth: 460
    sheet: compact
    onAboutToShow: {
        answeredNow = false
        problem = ""
        field.text = ""
    }
    onOpened: field.forceActiveFocus()
    onClosed: if (!answeredNow) dismissed()

    PmText {
        width: parent.width
        text: "Link"
        textStyle: PmThemeX.text.titleLarge
    }
    C.TextField {
        id: field
        objectName: "article-link-field"
        width: Math.min(420, parent.width)
        placeholderText: "https://"
        Accessible.name: "Address"
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        onTextChanged: dialog.problem = ""
        onAccepted: dialog.submit()
    }
    PmText {
        objectName: "article-link-problem"
        visible: dialog.problem !== ""
        width: parent.width
        text: dialog.problem
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.danger
        wrapMode: Text.WordWrap
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        PillButton {
            objectName: "article-link-cancel"
            label: "Cancel"
            onPressed: dialog.close()
        }
        PrimaryAction {
            objectName: "article-link-add"
            label: "Add link"
            compact: true
            onTapped: dialog.submit()
        }
    }
}
