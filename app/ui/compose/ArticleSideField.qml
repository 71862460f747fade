import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Compose

// A side field of a block (a quote's citation, a code block's language): one dense line with its label.
C.TextField {
    id: side
    required property ArticleEditorState editorState
    required property string blockId
    required property string fieldName
    required property string value
    property string label

    text: value
    placeholderText: label
    Accessible.name: label
    onTextChanged: if (text !== value) editorState.setSideField(blockId, fieldName, text)
    onValueChanged: if (text !== value) text = value
    onActiveFocusChanged: if (activeFocus) editorState.activated(blockId)
}
