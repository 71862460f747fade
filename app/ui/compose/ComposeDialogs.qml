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

    // Each is loaded from its file when its question is first asked, so that its type, and the modules it
    // imports, load then and not with the page. Once it has closed the host makes its Loader inactive and the
    // Loader lets go of the file too: a question asked again loads it anew, with the bindings given here.
    Loader {
        id: confirmLoader
        active: false
        onActiveChanged: {
            if (!active) {
                source = ""
            } else if (!item) {
                setSource(Qt.resolvedUrl("../Shell/ConfirmPromptDialog.qml"), {
                    objectName: "composeConfirmDialog",
                    okName: "composeConfirmOk",
                    cancelName: "composeConfirmCancel",
                    router: Qt.binding(function() { return dialogs.router }),
                    sheet: Qt.binding(function() { return dialogs.compact })
                })
            }
        }
    }

    Loader {
        id: heldCopiesLoader
        active: false
        onActiveChanged: {
            if (!active) {
                source = ""
            } else if (!item) {
                setSource(Qt.resolvedUrl("../Shell/HeldCopiesDialog.qml"), {
                    objectName: "heldCopiesDialog",
                    router: Qt.binding(function() { return dialogs.router })
                })
            }
        }
    }

    Loader {
        id: scheduleLoader
        active: false
        onActiveChanged: {
            if (!active) {
                source = ""
            } else if (!item) {
                setSource(Qt.resolvedUrl("ScheduleSheet.qml"), {
                    router: Qt.binding(function() { return dialogs.router }),
                    compact: Qt.binding(function() { return dialogs.compact })
                })
            }
        }
    }

    Loader {
        id: publishingOrderLoader
        active: false
        onActiveChanged: {
            if (!active) {
                source = ""
            } else if (!item) {
                setSource(Qt.resolvedUrl("PublishingOrderSheet.qml"), {
                    router: Qt.binding(function() { return dialogs.router }),
                    compact: Qt.binding(function() { return dialogs.compact })
                })
            }
        }
    }
}
