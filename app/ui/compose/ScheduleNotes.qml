import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// The notes under the schedule sheet's pickers, one line each: the icon in the note's tone, then its words.
Column {
    id: notesView
    property var notes: null
    objectName: "schedule-notes"

    Repeater {
        model: notesView.notes
        delegate: Item {
            id: note
            required property string key
            required property string tone
            required property string icon
            required property string text
            readonly property color tint: tone === "danger" ? PmColors.danger : tone === "warning" ? PmColors.warning : PmColors.inkFaint
            objectName: "schedule-note-" + key
            width: notesView.width
            height: Math.max(noteIcon.height, noteText.implicitHeight) + 8
            PmIcon {
                id: noteIcon
                objectName: "schedule-note-icon"
                name: note.icon
                size: 16
                color: note.tint
            }
            PmText {
                id: noteText
                objectName: "schedule-note-text"
                anchors.left: noteIcon.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                text: note.text
                textStyle: PmThemeX.text.bodySmall
                wrapMode: Text.WordWrap
            }
        }
    }
}
