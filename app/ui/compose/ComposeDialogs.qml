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

    PromptHost {
        id: host
        confirm: confirm
        heldCopies: heldCopies
        schedule: schedule
        publishingOrder: publishingOrder
    }

    ConfirmPromptDialog {
        id: confirm
        objectName: "composeConfirmDialog"
        okName: "composeConfirmOk"
        cancelName: "composeConfirmCancel"
        router: dialogs.router
        sheet: dialogs.compact
    }

    HeldCopiesDialog {
        id: heldCopies
        objectName: "heldCopiesDialog"
        router: dialogs.router
    }

    ScheduleSheet {
        id: schedule
        router: dialogs.router
        compact: dialogs.compact
    }

    PublishingOrderSheet {
        id: publishingOrder
        router: dialogs.router
        compact: dialogs.compact
    }
}
