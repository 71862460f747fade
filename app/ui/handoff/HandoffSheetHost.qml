import QtQuick
import Pelmora.Handoff

// Shows each hand-off sheet asked for with HandoffSheets over the window. The sheet's type is loaded when
// the first sheet is asked for, not with the window.
Item {
    id: host
    objectName: "handoffSheetHost"
    property Component sheetComponent: null

    function sheetType() {
        if (!sheetComponent)
            sheetComponent = Qt.createComponent("HandoffSheet.qml", host)
        if (sheetComponent.status !== Component.Ready)
            console.warn("The hand-off sheet could not be loaded: " + sheetComponent.errorString())
        return sheetComponent
    }

    Component.onCompleted: HandoffSheets.attachHost()
    Component.onDestruction: HandoffSheets.detachHost()

    Connections {
        target: HandoffSheets
        function onShowRequested(state) {
            const type = host.sheetType()
            const sheet = type.status === Component.Ready ? type.createObject(host, { facts: state }) : null
            if (!sheet) {
                state.dismiss()
                return
            }
            sheet.open()
        }
    }
}
