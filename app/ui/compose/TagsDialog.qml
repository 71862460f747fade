import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// Edits the post's hashtags on a copy; Save answers the list (with what is still typed), closing it any
// other way answers nothing.
ShellDialog {
    id: dialog
    objectName: "tags-dialog"
    // The post's tags when the dialog opens (without "#").
    property var tags: []
    property bool compact: false
    // The copy being edited.
    property var working: []
    property bool answeredNow: false
    signal answered(var tags)
    signal dismissed()

    function commit() {
        working = EditorText.commitTags(working, field.text)
        field.text = ""
    }
    function removeAt(index) {
        working = working.filter((tag, i) => i !== index)
    }
    function save() {
        commit()
        answeredNow = true
        answered(working)
        close()
    }

    maximumWidth: 460
    sheet: compact
    keepsOpen: SheetRules.holdsTyping((tags ? Array.from(tags) : []).concat([""]), working.concat([field.text]))
    onAboutToShow: {
        answeredNow = false
        working = tags ? Array.from(tags) : []
        field.text = ""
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
        text: "Hashtags"
        textStyle: PmThemeX.text.titleLarge
    }
    PmText {
        width: parent.width
        text: "Added to the end of the post, or sent as tags where the platform has a tags field."
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    Column {
        width: parent.width
        spacing: 12
        Item {
            width: parent.width
            height: field.implicitHeight
            PmIcon {
                id: tagIcon
                anchors.verticalCenter: parent.verticalCenter
                name: "tag"
                size: 18
                color: PmColors.inkMuted
            }
            C.TextField {
                id: field
                objectName: "tags-dialog-field"
                anchors { left: tagIcon.right; leftMargin: 10; right: parent.right }
                placeholderText: "Type a tag and press Enter"
                inputMethodHints: Qt.ImhNoAutoUppercase
                onTextChanged: if (text.endsWith(" ") || text.endsWith(",")) dialog.commit()
                onAccepted: dialog.commit()
            }
        }
        Flow {
            objectName: "tags-dialog-chips"
            visible: dialog.working.length > 0
            width: parent.width
            spacing: 6
            Repeater {
                model: dialog.working
                Rectangle {
                    id: tagChip
                    required property var modelData
                    required property int index
                    objectName: "tags-dialog-chip-" + index
                    height: 30
                    width: chipRow.implicitWidth
                    radius: PmThemeX.squareCorners ? 0 : height / 2
                    color: PmColors.accentSoft
                    Row {
                        id: chipRow
                        height: parent.height
                        leftPadding: 10
                        spacing: 2
                        PmText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "#" + tagChip.modelData
                            textStyle: PmThemeX.text.labelLarge
                            color: PmColors.accent
                        }
                        ToolButton {
                            objectName: "tags-dialog-chip-remove-" + tagChip.index
                            anchors.verticalCenter: parent.verticalCenter
                            size: 26
                            icon: "close"
                            tooltip: "Remove"
                            onTapped: dialog.removeAt(tagChip.index)
                        }
                    }
                }
            }
        }
        PmText {
            objectName: "tags-dialog-empty"
            visible: dialog.working.length === 0
            text: "No hashtags yet"
            color: PmColors.inkFaint
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        TextAction {
            objectName: "tags-dialog-cancel"
            anchors.verticalCenter: parent.verticalCenter
            text: "Cancel"
            onTapped: dialog.close()
        }
        PrimaryAction {
            objectName: "tags-dialog-save"
            label: "Save"
            compact: true
            onTapped: dialog.save()
        }
    }
}
