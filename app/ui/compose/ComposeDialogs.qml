import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// The compose screen's questions: the confirmation before posting, the held-copies notice, the schedule
// sheet the schedule button opens and the publishing-order editor.
Item {
    id: dialogs
    property var router: null
    property bool compact: false

    function show(prompt) { host.show(prompt) }

    // Each dialog is made when its question is first asked: most posts never ask one of them.
    PromptHost {
        id: host
        confirm: confirmLoader
        heldCopies: heldCopiesLoader
        schedule: scheduleLoader
        publishingOrder: publishingOrderLoader
    }

    Loader {
        id: confirmLoader
        active: false
        sourceComponent: Component {
            ConfirmPromptDialog {
                objectName: "composeConfirmDialog"
                okName: "composeConfirmOk"
                cancelName: "composeConfirmCancel"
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
                objectName: "heldCopiesDialog"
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

    Loader {
        id: publishingOrderLoader
        active: false
        sourceComponent: Component {
            PublishingOrderSheet {
                router: dialogs.router
                compact: dialogs.compact
            }
        }
    }
}
