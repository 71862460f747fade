import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Compose

// A borderless field over one block's markup. The markup the editor holds comes back on every change; the
// field takes it only when it differs (a split, a mark, a change made elsewhere), so the caret stays put
// while the person types.
C.TextArea {
    id: field
    required property ArticleEditorState editorState
    required property string blockId
    required property string markup
    property string blockName
    property string hint
    property bool singleLine: false
    /// A code block's field: its text is code, painted plainly.
    property bool plain: false
    /// Called with this field once it exists, so that the editor can put the caret in it.
    property var registerField: null

    wrapMode: TextEdit.Wrap
    background: null
    topPadding: 8
    bottomPadding: 8
    leftPadding: 0
    rightPadding: 0
    placeholderTextColor: PmColors.inkFaint
    color: PmColors.ink
    text: markup
    Accessible.name: blockName + (hint !== "" && hint !== blockName ? ", " + hint : "")
    onTextChanged: if (text !== markup) editorState.typed(blockId, text, cursorPosition)
    onCursorPositionChanged: editorState.selected(blockId, selectionStart, selectionEnd)
    onSelectionStartChanged: editorState.selected(blockId, selectionStart, selectionEnd)
    onSelectionEndChanged: editorState.selected(blockId, selectionStart, selectionEnd)
    onActiveFocusChanged: if (activeFocus) editorState.activated(blockId)
    // The character panel writes into the block through this field's own editing, which reaches `typed`.
    EmojiTargetField { field: field }
    onMarkupChanged: {
        if (text !== markup) {
            text = markup
            cursorPosition = markup.length
        }
    }
    // Tab leaves the field for the next control, as everywhere else; Backspace in an empty field removes
    // the block, at the start of a paragraph it joins it to the one before; Return in a heading starts a
    // paragraph after it.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Tab && !(event.modifiers & Qt.ControlModifier)) {
            event.accepted = true
            const next = field.nextItemInFocusChain(true)
            if (next)
                next.forceActiveFocus(Qt.TabFocusReason)
        } else if (event.key === Qt.Key_Backtab) {
            event.accepted = true
            const previous = field.nextItemInFocusChain(false)
            if (previous)
                previous.forceActiveFocus(Qt.BacktabFocusReason)
        } else if (event.key === Qt.Key_Backspace && event.modifiers === Qt.NoModifier) {
            editorState.selected(blockId, selectionStart, selectionEnd)
            if (editorState.backspace(blockId))
                event.accepted = true
        } else if (singleLine && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            // A heading is one line: Return starts the paragraph after it.
            event.accepted = true
            editorState.selected(blockId, selectionStart, selectionEnd)
            editorState.returnKey(blockId)
        }
    }
    Component.onCompleted: if (registerField) registerField(blockId, field)

    ArticleMarkupHighlighter {
        textDocument: field.textDocument
        plain: field.plain
        composing: field.preeditText !== ""
        faintColor: PmColors.inkFaint
        linkColor: PmColors.info
        codeColor: PmColors.accent
        codeFontFamily: PmThemeX.mono.family
    }
}
