import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.State
import Pelmora.Compose

// The questions of a post screen's controller: the confirmation (deleting, clearing, sign-in risks), the
// held-copies notice and the schedule sheet of a saved post. Other kinds go to `fallback`, a function that
// shows them or answers false when it does not know them.
Item {
    id: dialogs
    property var controller: null
    property var router: AppState.router
    property bool compact: Window.width > 0 && Window.width < 720
    property var fallback: null

    function show(prompt) {
        const dialog = prompt.kind === "confirm" ? confirm
                     : prompt.kind === "heldCopies" ? heldCopies
                     : prompt.kind === "schedule" ? schedule : null
        if (!dialog) {
            if (!fallback || !fallback(prompt))
                prompt.dismiss()
            return
        }
        dialog.prompt = prompt
        dialog.open()
    }

    Connections {
        target: dialogs.controller
        function onPromptRequested(prompt) { dialogs.show(prompt) }
    }

    ConfirmPromptDialog {
        id: confirm
        objectName: "postConfirmDialog"
        okName: "postConfirmOk"
        cancelName: "postConfirmCancel"
        router: dialogs.router
        sheet: dialogs.compact
    }

    HeldCopiesDialog {
        id: heldCopies
        objectName: "postHeldCopiesDialog"
        okName: "postHeldCopiesOk"
        router: dialogs.router
    }

    ScheduleSheet {
        id: schedule
        router: dialogs.router
        compact: dialogs.compact
    }
}
