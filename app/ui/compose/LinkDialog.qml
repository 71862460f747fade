import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// Sets or removes the post's link. It works on its own copy and answers the normalised link, or the
// empty text (no link); closing it any other way answers nothing.
ShellDialog {
    id: dialog
    objectName: "link-dialog"
    // The post's link when the dialog opens; empty when it has none.
    property string link
    property bool compact: false
    readonly property var check: EditorText.normalizedLink(field.text)
    property bool answeredNow: false
    signal answered(string link)
    signal dismissed()

    function answer(value) {
        answeredNow = true
        answered(value)
        close()
    }

    maximumWidth: 460
    sheet: compact
    keepsOpen: SheetRules.holdsTyping([link], [field.text])
    onAboutToShow: {
        answeredNow = false
        field.text = link
    }
    onOpened: field.forceActiveFocus()
    onClosed: if (!answeredNow) dismissed()

    component TextAction: PmText {
        id: action
        signal tapped()
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: PmColors.inkMuted
        padding: 8
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    PmText {
        width: parent.width
        text: "Add a link"
        textStyle: PmThemeX.text.titleLarge
    }
    PmText {
        width: parent.width
        text: "Lemmy, Facebook and LinkedIn use it as the post's link. Everywhere else it is added to the text if it is not there yet."
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    Column {
        width: parent.width
        spacing: 6
        Item {
            width: parent.width
            height: field.implicitHeight
            PmIcon {
                id: linkIcon
                anchors.verticalCenter: parent.verticalCenter
                name: "link"
                size: 18
                color: PmColors.inkMuted
            }
            C.TextField {
                id: field
                objectName: "link-dialog-field"
                anchors { left: linkIcon.right; leftMargin: 10; right: parent.right }
                placeholderText: "https://example.com/articles/a-story-worth-reading"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                onAccepted: if (dialog.check.ok) dialog.answer(dialog.check.link)
            }
        }
        PmText {
            objectName: "link-dialog-error"
            visible: !dialog.check.ok
            width: parent.width
            text: "That does not look like a web address"
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.danger
        }
        Row {
            objectName: "link-dialog-host"
            visible: dialog.check.ok && dialog.check.link !== ""
            spacing: 6
            PmIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "globe"
                size: 14
                color: PmColors.inkMuted
            }
            PmText {
                objectName: "link-dialog-host-text"
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.check.host
                textStyle: PmThemeX.mono
                color: PmColors.inkMuted
            }
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        TextAction {
            objectName: "link-dialog-remove"
            visible: dialog.link !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: "Remove"
            color: PmColors.danger
            onTapped: dialog.answer("")
        }
        TextAction {
            objectName: "link-dialog-cancel"
            anchors.verticalCenter: parent.verticalCenter
            text: "Cancel"
            onTapped: dialog.close()
        }
        PrimaryAction {
            objectName: "link-dialog-save"
            label: "Save"
            compact: true
            actionable: dialog.check.ok
            onTapped: if (dialog.check.ok) dialog.answer(dialog.check.link)
        }
    }
}
