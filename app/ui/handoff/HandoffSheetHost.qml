import QtQuick
import Pelmora.Handoff

// Shows each hand-off sheet asked for with HandoffSheets over the window.
Item {
    id: host
    objectName: "handoffSheetHost"

    Component.onCompleted: HandoffSheets.attachHost()
    Component.onDestruction: HandoffSheets.detachHost()

    Connections {
        target: HandoffSheets
        function onShowRequested(state) {
            const sheet = sheetComponent.createObject(host, { facts: state })
            if (!sheet) {
                state.dismiss()
                return
            }
            sheet.open()
        }
    }

    Component {
        id: sheetComponent
        HandoffSheet {}
    }
}
