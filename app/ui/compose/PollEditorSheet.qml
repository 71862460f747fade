import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Shell
import Pelmora.Compose

// Makes, changes or removes the post's poll: a poll, a quiz or an image poll. The post's text is the
// question. Every rule lives in PollEditorModel; "Done" stores the poll, "Remove poll" takes it off and
// Cancel changes nothing.
ShellDialog {
    id: sheet
    objectName: "poll-editor"
    property bool compact: false
    readonly property PollEditorModel model: PollEditorModel {
        id: editor
        composer: AppState.composer
        previews: AppState.composerPreviews
    }

    function openEditor() {
        editor.open()
        open()
    }

    maximumWidth: 560
    maximumHeight: 760
    sheet: compact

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

    Item {
        width: parent.width
        height: Math.max(pollTitle.implicitHeight, pollCharacters.height)
        PmText {
            id: pollTitle
            objectName: "poll-editor-title"
            anchors { left: parent.left; right: pollCharacters.left; verticalCenter: parent.verticalCenter }
            text: "Poll or quiz"
            textStyle: PmThemeX.text.titleLarge
        }
        EmojiButton { id: pollCharacters; objectName: "poll-characters"; anchors.right: parent.right; size: 38 }
    }
    PmText {
        objectName: "poll-editor-goes-to"
        width: parent.width
        text: editor.goesTo
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    // The kind: one segment always chosen.
    Row {
        objectName: "poll-editor-kinds"
        spacing: 0
        Repeater {
            model: editor.segments
            Rectangle {
                required property var modelData
                required property int index
                objectName: "poll-kind-" + modelData.kind
                width: segmentRow.implicitWidth + 28
                height: 36
                radius: 8
                color: modelData.selected ? PmColors.accentSoft : "transparent"
                border.color: PmColors.border
                opacity: modelData.enabled ? 1 : 0.45
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checked: modelData.selected
                Row {
                    id: segmentRow
                    anchors.centerIn: parent
                    spacing: 6
                    PmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        size: 14
                        color: modelData.selected ? PmColors.accent : PmColors.inkMuted
                    }
                    PmText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        textStyle: PmThemeX.text.labelLarge
                        color: modelData.selected ? PmColors.accent : PmColors.ink
                    }
                }
                MouseArea {
                    id: segmentMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: modelData.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    C.ToolTip.visible: containsMouse && modelData.tooltip !== ""
                    C.ToolTip.text: modelData.tooltip
                    C.ToolTip.delay: 500
                    onClicked: if (modelData.enabled) editor.setKind(modelData.kind)
                }
            }
        }
    }

    PmText {
        objectName: "poll-editor-hint"
        visible: editor.hint !== ""
        width: parent.width
        text: editor.hint
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    // One row per answer; the rows stay while the person types, so that a field keeps its cursor.
    Column {
        objectName: "poll-editor-answers"
        width: parent.width
        spacing: 8
        Repeater {
            model: editor.answerCount
            Item {
                id: answerRow
                required property int index
                readonly property var row: editor.answers[index] || ({})
                width: parent.width
                height: field.implicitHeight + (counter.visible ? counter.height : 0)
                C.RadioButton {
                    id: radio
                    objectName: "poll-correct-" + answerRow.index
                    visible: editor.quiz
                    width: visible ? implicitWidth : 0
                    anchors.verticalCenter: field.verticalCenter
                    checked: editor.correctIndex === answerRow.index
                    onClicked: editor.setCorrect(answerRow.index)
                }
                C.TextField {
                    id: field
                    objectName: "poll-answer-" + answerRow.index
                    anchors { left: radio.right; leftMargin: radio.visible ? 4 : 0; right: removeButton.left; rightMargin: removeButton.visible ? 4 : 0 }
                    placeholderText: answerRow.row.label || ""
                    Accessible.name: answerRow.row.label || ""
                    text: answerRow.row.text || ""
                    onTextEdited: editor.setAnswer(answerRow.index, text)
                    EmojiTargetField { field: field; onTextInserted: (text) => editor.setAnswer(answerRow.index, text) }
                }
                ToolButton {
                    id: removeButton
                    objectName: "poll-remove-" + answerRow.index
                    visible: answerRow.row.removable === true
                    width: visible ? 32 : 0
                    size: 32
                    anchors { right: parent.right; verticalCenter: field.verticalCenter }
                    icon: "close"
                    tooltip: "Remove answer"
                    onTapped: editor.removeAnswer(answerRow.index)
                }
                PmText {
                    id: counter
                    visible: (answerRow.row.counter || "") !== ""
                    anchors { right: removeButton.left; top: field.bottom }
                    text: answerRow.row.counter || ""
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkFaint
                }
            }
        }
    }

    Item {
        objectName: "poll-add-answer"
        visible: editor.addShown
        width: addRow.implicitWidth
        height: addRow.implicitHeight
        Accessible.role: Accessible.Button
        Accessible.name: "Add answer"
        Row {
            id: addRow
            spacing: 6
            PmIcon { anchors.verticalCenter: parent.verticalCenter; name: "add"; size: 14; color: PmColors.accent }
            PmText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Add answer"
                textStyle: PmThemeX.text.labelLarge
                color: PmColors.accent
                weight: 700
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: editor.addAnswer()
        }
    }

    Column {
        visible: editor.quiz
        width: parent.width
        spacing: 4
        PmText { text: "Explanation (optional, shown after answering)"; textStyle: PmThemeX.text.labelLarge }
        FontMetrics { id: lineMetrics; font: explanationField.font }
        C.TextArea {
            id: explanationField
            objectName: "poll-explanation"
            width: parent.width
            wrapMode: TextEdit.Wrap
            height: Math.min(Math.max(implicitHeight, 2 * lineMetrics.lineSpacing + topPadding + bottomPadding),
                             5 * lineMetrics.lineSpacing + topPadding + bottomPadding)
            text: editor.explanation
            onTextChanged: if (text !== editor.explanation) editor.setExplanation(text)
            EmojiTargetField { field: explanationField }
        }
        PmText {
            anchors.right: parent.right
            text: editor.explanationCounter
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkFaint
        }
    }

    PmText {
        objectName: "poll-editor-note"
        visible: editor.note !== ""
        width: parent.width
        text: editor.note
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkFaint
        wrapMode: Text.WordWrap
    }

    pinned: Column {
        width: sheet.availableWidth
        spacing: 8
        Rectangle { width: parent.width; height: 1; color: PmColors.divider }
        Item {
            width: parent.width
            height: buttons.height
            TextAction {
                objectName: "poll-editor-remove"
                visible: editor.removeShown
                anchors.verticalCenter: parent.verticalCenter
                text: "Remove poll"
                color: PmColors.danger
                onTapped: {
                    editor.remove()
                    sheet.close()
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                spacing: 8
                TextAction {
                    objectName: "poll-editor-cancel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Cancel"
                    onTapped: sheet.close()
                }
                PrimaryAction {
                    objectName: "poll-editor-done"
                    label: "Done"
                    compact: true
                    actionable: editor.valid
                    onTapped: if (editor.done()) sheet.close()
                }
            }
        }
    }
}
