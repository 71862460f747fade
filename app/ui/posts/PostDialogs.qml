import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.State
import Pelmora.Compose

// The questions of a post screen's controller: the confirmation (deleting, clearing, sign-in risks), the
// held-copies notice and the schedule sheet of a saved post; a screen that shows a post's target errors
// gives its dialog as `targetError`.
Item {
    id: dialogs
    property var controller: null
    property var router: AppState.router
    property bool compact: Window.width > 0 && Window.width < 720
    property var targetError: null

    function show(prompt) { host.show(prompt) }

    // Each dialog is made when its question is first asked: most screens never ask.
    PromptHost {
        id: host
        source: dialogs.controller
        confirm: confirmLoader
        heldCopies: heldCopiesLoader
        schedule: scheduleLoader
        targetError: dialogs.targetError
    }

    Loader {
        id: confirmLoader
        active: false
        sourceComponent: Component {
            ConfirmPromptDialog {
                objectName: "postConfirmDialog"
                okName: "postConfirmOk"
                cancelName: "postConfirmCancel"
                router: dialogs.router
                sheet: dialogs.compact
            }
        }
    }

    Loader {
        id: heldCopiesLoader
        active: false
        sourceComponent: Component {
            HeldCopiesDialog {
                objectName: "postHeldCopiesDialog"
                okName: "postHeldCopiesOk"
                router: dialogs.router
            }
        }
    }

    Loader {
        id: scheduleLoader
        active: false
        sourceComponent: Component {
            ScheduleSheet {
                router: dialogs.router
                compact: dialogs.compact
            }
        }
    }
}
