import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// Describes one photo, GIF or video for screen readers. It holds its own copy of the text and answers the
// trimmed text on Save (empty clears the description); closing it any other way answers nothing.
ShellDialog {
    id: dialog
    objectName: "alt-text-dialog"
    property bool compact: false
    // Where relative media paths lie.
    property url mediaFolder
    readonly property AltTextDialogModel model: AltTextDialogModel { id: altModel }
    readonly property size previewSize: altModel.previewSize(compact)
    property bool answeredNow: false
    // The description field, which the character panel writes into.
    readonly property Item textField: field
    signal answered(string mediaId, string text)

    function save() {
        answeredNow = true
        answered(altModel.mediaId, altModel.answer())
        close()
    }

    maximumWidth: compact ? 420 : 720
    sheet: compact
    keepsOpen: altModel.holdsTyping
    onAboutToShow: answeredNow = false
    onOpened: field.forceActiveFocus()

    Connections {
        target: altModel
        // A refused keystroke or a new attachment: the field shows what the model keeps.
        function onTextChanged() {
            if (field.text !== altModel.text) {
                const cursor = Math.min(field.cursorPosition, altModel.text.length)
                field.text = altModel.text
                field.cursorPosition = cursor
            }
        }
    }

    // Wide windows put the preview left of the text, compact ones centre it above.
    Grid {
        id: layout
        width: parent.width
        columns: dialog.compact ? 1 : 2
        columnSpacing: 24
        rowSpacing: 16

        Item {
            width: dialog.compact ? layout.width : preview.width
            height: preview.height
            MediaThumb {
                id: preview
                objectName: "alt-text-preview"
                anchors.horizontalCenter: parent.horizontalCenter
                size: dialog.previewSize.height
                aspect: dialog.previewSize.width / dialog.previewSize.height
                fit: Image.PreserveAspectFit
                view: altModel.view
                mediaFolder: dialog.mediaFolder
            }
        }

        Column {
            width: dialog.compact ? layout.width : layout.width - preview.width - layout.columnSpacing
            spacing: 4
            PmText {
                objectName: "alt-text-title"
                width: parent.width
                text: altModel.title
                textStyle: PmThemeX.text.headlineSmall
            }
            PmText {
                width: parent.width
                text: altModel.explanation
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 12 }
            FontMetrics { id: lineMetrics; font: field.font }
            C.ScrollView {
                width: parent.width
                // Four lines high, growing to eight.
                height: Math.min(Math.max(field.implicitHeight, 4 * field.lineHeight + field.topPadding + field.bottomPadding),
                                 8 * field.lineHeight + field.topPadding + field.bottomPadding)
                C.TextArea {
                    id: field
                    readonly property real lineHeight: lineMetrics.lineSpacing
                    objectName: "alt-text-field"
                    wrapMode: TextEdit.Wrap
                    placeholderText: altModel.hint
                    onTextChanged: if (text !== altModel.text) altModel.text = text
                    EmojiTargetField { field: dialog.textField; defaultTarget: true }
                }
            }
            Item {
                width: parent.width
                height: Math.max(counter.implicitHeight, altEmoji.height)
                EmojiButton { id: altEmoji; objectName: "alt-text-characters"; size: 32 }
                PmText {
                    id: counter
                    objectName: "alt-text-counter"
                    anchors.right: parent.right
                    text: altModel.counter
                    textStyle: PmThemeX.mono
                    color: altModel.counterWarns ? PmColors.warning : PmColors.inkFaint
                }
            }
        }
    }

    Row {
        anchors.right: parent.right
        spacing: 8
        PmText {
            objectName: "alt-text-cancel"
            anchors.verticalCenter: parent.verticalCenter
            text: "Cancel"
            textStyle: PmThemeX.text.labelLarge
            weight: 700
            color: PmColors.inkMuted
            padding: 8
            Accessible.role: Accessible.Button
            Accessible.name: text
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.close()
            }
        }
        PrimaryAction {
            objectName: "alt-text-save"
            label: "Save"
            compact: true
            onTapped: dialog.save()
        }
    }
}
