import QtQuick
import Pelmora.Widgets

// A dialog of the shell that answers one prompt; closing it any other way dismisses the prompt. While it
// is open the router knows it, so that Back closes it (when it may be closed) and Forward waits.
PmSheet {
    id: dialog
    property var prompt: null
    /// The bottom-sheet form; most dialogs of the shell stay dialogs on every window.
    property alias sheet: dialog.compact

    function respond(value) {
        const asked = prompt
        prompt = null
        if (asked)
            asked.respond(value)
        close()
    }

    compact: false
    scrollBar: true

    onClosed: {
        const asked = prompt
        prompt = null
        if (asked)
            asked.dismiss()
    }
}
